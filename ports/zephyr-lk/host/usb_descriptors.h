// The USB descriptors of the board's device, built as the bytes a host reads.
//
// The layout is fixed by what the firmware registered, never by registration order: the device
// descriptor (USB 2.0, the class triple, packet size 64 on the control endpoint), one full-speed
// configuration holding the functions in class order (serial 0, serial 1, mass storage, HID),
// and the string descriptors (0: the language; then manufacturer, product and serial number, in
// that order, as far as they were given).
//
// Interfaces are numbered in layout order. Endpoint numbers are handed out in layout order too,
// one number per pipe: a serial function takes one for its notification endpoint (IN) and one for
// its bulk data pair (IN and OUT share it), mass storage one for its bulk pair, HID one for its
// interrupt pair. So the largest layout (two serial functions, mass storage, HID) uses endpoints
// 1 to 6 of the 15 the controller has.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lk_usb {

enum Function : uint8_t { CDC_ACM_0, CDC_ACM_1, MSC, HID, FUNCTION_COUNT };

// What the firmware registered.
struct DeviceSpec {
    uint16_t langid = 0x0409;
    bool has_manufacturer = false, has_product = false, has_serial = false;
    std::string manufacturer, product, serial;  // UTF-8
    uint8_t device_class = 0, device_subclass = 0, device_protocol = 0;
    uint16_t vendor = 0, product_id = 0, release_bcd = 0;
    bool self_powered = false;
    uint16_t max_power_ma = 100;
    bool functions[FUNCTION_COUNT] = {};
    uint16_t hid_report_length = 0;
    uint8_t hid_boot_device = 0;  // 0 none, 1 keyboard, 2 mouse
};

// Where each function landed, for the parts of the stack that serve it.
struct FunctionLayout {
    bool present = false;
    uint8_t first_interface = 0;
    uint8_t notify_in = 0;  // serial: the notification endpoint's address
    uint8_t data_in = 0;    // bulk (serial data, mass storage) or interrupt (HID) IN address
    uint8_t data_out = 0;   // the matching OUT address
};

struct Descriptors {
    std::vector<uint8_t> device;
    std::vector<uint8_t> configuration;  // the whole configuration, wTotalLength bytes
    std::vector<std::vector<uint8_t>> strings;  // by index; [0] the language list
    FunctionLayout layout[FUNCTION_COUNT];
};

constexpr uint8_t CONFIGURATION_VALUE = 1;
constexpr uint16_t BULK_PACKET_SIZE = 64;   // the largest full-speed bulk packet
constexpr uint16_t HID_PACKET_SIZE = 64;    // the largest full-speed interrupt packet
constexpr uint16_t NOTIFY_PACKET_SIZE = 16;  // a serial-state notification is 10 bytes
// The longest string a descriptor holds: its length byte counts 2 header bytes and 2 per unit.
constexpr size_t MAX_STRING_UNITS = 126;

Descriptors build_descriptors(const DeviceSpec &spec);

// A string descriptor: `text` (UTF-8; invalid sequences become U+FFFD) as UTF-16LE, cut at
// MAX_STRING_UNITS units without splitting a surrogate pair.
std::vector<uint8_t> string_descriptor(const std::string &text);

}  // namespace lk_usb
