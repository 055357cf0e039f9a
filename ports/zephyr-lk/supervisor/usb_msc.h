// The mass-storage function of the USB device: the internal drive's disk image as the USB host
// sees it (sector 0 the generated boot record), with the drive's write-protection rules and
// automatic reload. Offered to the USB stack as the RTOS disk USBD_MSC_DISK_NAME; its operations
// run on the USB stack's thread only, one host at a time.
#pragma once

#include <stdint.h>

// On the main thread, after the drive was mounted (or found missing): registers the disk
// (once) and publishes the drive's state to the USB thread. 0, or a negative errno value from
// the disk layer.
int usb_msc_disk_register(void);

enum usb_msc_status_t {
    USB_MSC_NO_MEDIA,
    USB_MSC_WRITE_PROTECTED,
    USB_MSC_OK,
};

// The disk's state for the host. The first time the host may write it takes the drive's lock;
// while someone else holds it (the web workflow) the disk is write protected.
usb_msc_status_t usb_msc_status(void);
// 512-byte sectors, counting the boot record; 0 without a drive.
uint32_t usb_msc_sector_count(void);
// 0 on success, else a negative errno value (-EIO; -EPERM when the host may not write).
int usb_msc_read(uint8_t *dest, uint32_t sector, uint32_t count);
int usb_msc_write(const uint8_t *src, uint32_t sector, uint32_t count);
// The host's synchronise request: the drive's cache reaches the flash, auto-reload is resumed,
// and when file-system data changed, auto-reload is triggered.
int usb_msc_sync(void);
// The host let go of the disk (ejected it, went away): pending writes are synchronised as
// above and the drive's lock is released.
void usb_msc_eject(void);
