// How the Raspberry Pi Pico 2 W introduces itself over USB. Each value is a build setting: a
// build for another product overrides it on the compiler's command line.
#pragma once

// Vendor and product: the open vendor id and its test product id, until the board has its own.
#ifndef LARKSPIN_USB_VID
#define LARKSPIN_USB_VID 0x1209
#endif
#ifndef LARKSPIN_USB_PID
#define LARKSPIN_USB_PID 0x0001
#endif
// Binary-coded decimal: 1.00.
#ifndef LARKSPIN_USB_DEVICE_RELEASE
#define LARKSPIN_USB_DEVICE_RELEASE 0x0100
#endif
#ifndef LARKSPIN_USB_MANUFACTURER
#define LARKSPIN_USB_MANUFACTURER "Raspberry Pi Foundation"
#endif
#ifndef LARKSPIN_USB_PRODUCT
#define LARKSPIN_USB_PRODUCT "Raspberry Pi Pico 2"
#endif
// What the board asks of the bus, in mA (bus-powered).
#ifndef LARKSPIN_USB_MAX_POWER_MA
#define LARKSPIN_USB_MAX_POWER_MA 100
#endif
