// Hardware information: the chip's unique identifier and the cause of the last reset.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Reset-cause flags (several may be set).
#define RESET_PIN (1u << 0)       // the reset pin
#define RESET_SOFTWARE (1u << 1)  // a software reset (sys_reboot)
#define RESET_BROWNOUT (1u << 2)  // supply brown-out
#define RESET_POR (1u << 3)       // power-on
#define RESET_WATCHDOG (1u << 4)  // watchdog
#define RESET_DEBUG (1u << 5)     // debugger / rescue-debug

// Copies up to `length` bytes of the device identifier; returns the number copied or a negative
// error number.
int hwinfo_get_device_id(uint8_t *buffer, size_t length);
// 0 and the flags of the last reset, or a negative error number.
int hwinfo_get_reset_cause(uint32_t *cause);
int hwinfo_clear_reset_cause(void);
