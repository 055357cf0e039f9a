// Safe-mode reasons: why the board starts without running user code.
//
// The reason is one byte; it is stored in the saved word across a warm reset, so the numbers are
// part of the firmware's persistent state and must not change. The list is an X-macro so that
// message tables and names can be generated from it in the same order.
#pragma once

#include <stdint.h>

#define SAFE_MODE_REASONS(X)                          \
    X(SAFE_MODE_NONE, 0)                              \
    X(SAFE_MODE_BROWNOUT, 1)                          \
    X(SAFE_MODE_FLASH_WRITE_FAIL, 2)                  \
    X(SAFE_MODE_GC_ALLOC_OUTSIDE_VM, 3)               \
    X(SAFE_MODE_HARD_FAULT, 4)                        \
    X(SAFE_MODE_INTERRUPT_ERROR, 5)                   \
    X(SAFE_MODE_MANUAL, 6)                            \
    X(SAFE_MODE_NLR_JUMP_FAIL, 7)                     \
    X(SAFE_MODE_NO_LARKSPIN, 8)                       \
    X(SAFE_MODE_NO_HEAP, 9)                           \
    X(SAFE_MODE_PROGRAMMATIC, 10)                     \
    X(SAFE_MODE_SAFEMODE_PY_ERROR, 11)                \
    X(SAFE_MODE_SDK_FATAL_ERROR, 12)                  \
    X(SAFE_MODE_STACK_OVERFLOW, 13)                   \
    X(SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, 14) \
    X(SAFE_MODE_USB_TOO_MANY_ENDPOINTS, 15)           \
    X(SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES, 16)     \
    X(SAFE_MODE_USER, 17)                             \
    X(SAFE_MODE_WATCHDOG, 18)

typedef enum : uint8_t {
#define LK_SAFE_MODE_ENUM(name, value) name = value,
    SAFE_MODE_REASONS(LK_SAFE_MODE_ENUM)
#undef LK_SAFE_MODE_ENUM
} safe_mode_t;

static_assert(sizeof(safe_mode_t) == 1, "safe_mode_t is one byte");

// Stores the reason for the next start and resets the processor; when already in a failure
// safe mode it stops the board instead, so that a failing start cannot loop. Does not return.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);
