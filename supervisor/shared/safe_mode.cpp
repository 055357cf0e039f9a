// The safe-mode reason: kept for the present start, carried to the next one through the saved
// word, and explained on the console.
//
// A failure while already in a failure safe mode must not reset again (the same failure would
// recur at every start and the board would never reach the console), so reset_into_safe_mode
// stops the board instead.
//
// The start-up window is the one way a user asks for safe mode without a program: while it is
// open the saved word already says SAFE_MODE_USER, so the reset the user presses meanwhile
// carries that request into the next start; when it closes without a reset the word gets its
// previous contents back, and the next reset is an ordinary one.
#include "supervisor/shared/safe_mode_control.h"

#include <atomic>

#include "py/vnhal.h"
#include "rtos/log.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/version.h"

LOG_MODULE_REGISTER(safe_mode);

static std::atomic<uint8_t> _safe_mode{SAFE_MODE_NONE};

safe_mode_t get_safe_mode(void) {
    return (safe_mode_t)_safe_mode.load();
}

void set_safe_mode(safe_mode_t reason) {
    _safe_mode.store(reason);
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_GUARD | ((uint32_t)reason << 8));
}

uint64_t safe_mode_window_ms(settings_err_t err, float seconds) {
    // Written so that NaN fails the range test. In 64 bits: the top of the range is 2^32 s,
    // which is far more milliseconds than 32 bits hold.
    if (err != SETTINGS_OK || !(seconds >= 0.0f && seconds <= 4294967296.0f)) {
        return SAFE_MODE_DEFAULT_WINDOW_MS;
    }
    return (uint64_t)((double)seconds * 1000.0 + 0.5);
}

// How often the safe-mode button is looked at during the window. Between looks the main thread
// sleeps instead of spinning: nothing else may run on it now (no background work, no idling
// that work could end early), but a spinning wait would cost a whole core for the length of the
// window, which on a host is a core for a second at every start.
static constexpr int32_t BUTTON_POLL_MS = 10;

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t saved = port_get_saved_word();
    safe_mode_t stored = (safe_mode_t)((saved >> 8) & 0xFF);
    if ((saved & SAFE_MODE_GUARD_MASK) == SAFE_MODE_GUARD && stored != SAFE_MODE_NONE) {
        // Taken for this start only.
        port_set_saved_word(SAFE_MODE_GUARD);
        set_safe_mode(stored);
        return stored;
    }
    set_safe_mode(SAFE_MODE_NONE);

    // After these the board is not in a user's hands: a window would only delay the start.
    mcu_reset_reason_t cause = common_hal_mcu_processor_get_reset_reason();
    if (cause == MCU_RESET_REASON_BROWNOUT || cause == MCU_RESET_REASON_WATCHDOG ||
        cause == MCU_RESET_REASON_RESCUE_DEBUG) {
        return SAFE_MODE_NONE;
    }

    float seconds = 0.0f;
    settings_err_t err = settings_get_float("LARKSPIN_SAFE_MODE_DELAY", &seconds);
    uint64_t window = safe_mode_window_ms(err, seconds);
    if (window == 0) {
        LOG_INF("no safe-mode window");
        return SAFE_MODE_NONE;
    }

    // A reset from now until the window closes finds SAFE_MODE_USER in the saved word.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    LOG_INF("safe-mode window open for %llu ms", (unsigned long long)window);
    bool pressed = false;
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        uint64_t now = supervisor_ticks_ms64();
        if (port_boot_button_pressed()) {
            // Held down, the button keeps the window open; it closes a second after release.
            pressed = true;
            start = now;
            window = SAFE_MODE_DEFAULT_WINDOW_MS;
        }
        uint64_t elapsed = now - start;
        if (elapsed >= window) {
            break;
        }
        uint64_t left = window - elapsed;
        port_task_sleep_ms(left < (uint64_t)BUTTON_POLL_MS ? (int32_t)left : BUTTON_POLL_MS);
    }
    LOG_INF("safe-mode window closed");
    if (pressed) {
        set_safe_mode(SAFE_MODE_USER);
        return SAFE_MODE_USER;
    }
    port_set_saved_word(saved);
    return SAFE_MODE_NONE;
}

[[noreturn]] void reset_into_safe_mode(safe_mode_t reason) {
    safe_mode_t current = get_safe_mode();
    if (current == SAFE_MODE_NONE || current == SAFE_MODE_BROWNOUT || reason == SAFE_MODE_NONE ||
        reason == SAFE_MODE_BROWNOUT) {
        safe_mode_on_next_reset(reason);
        reset_cpu();
    }
    LOG_ERR("Already in safe mode\n");
    LOG_ERR("Reason: %d\n", reason);
    LOG_ERR("Current safe mode: %d\n", current);
    for (;;) {
        port_idle_until_interrupt();
    }
}

// The collector found an allocation while no interpreter instance exists: a firmware fault that
// would recur at once, so the board restarts in safe mode instead of running on. (Defined here,
// with the rest of safe mode, so that it is linked wherever safe mode is.)
void vn_hal_gc_alloc_outside_vm() {
    reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
}

// Reasons a user can act on, one sentence each; null for the internal failures.
static const char *user_reason_text(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            return "The supply voltage dropped too low. Use a power source that can deliver "
                   "more current.\n";
        case SAFE_MODE_NO_LARKSPIN:
            return "The LARKSPIN drive could not be mounted or created.\n";
        case SAFE_MODE_PROGRAMMATIC:
            return "A program asked for safe mode with microcontroller.on_next_reset().\n";
        case SAFE_MODE_STACK_OVERFLOW:
            return "The native stack overflowed.\n";
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            return "The USB boot device must be interface 0.\n";
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            return "The USB devices chosen in boot.py need more endpoints than the board has.\n";
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            return "The USB devices chosen in boot.py name more interfaces than the board can "
                   "describe.\n";
        case SAFE_MODE_USER:
            return "The board was reset during the start-up window.\n";
        case SAFE_MODE_WATCHDOG:
            return "The watchdog timer expired.\n";
        default:
            return nullptr;
    }
}

static constexpr char generic_crash_text[] = "The cause was not recorded.\n";

// Internal failures, indexed by reason - SAFE_MODE_FLASH_WRITE_FAIL. Reasons 8 and 10 are
// explained above and never looked up here.
static const char *const crash_texts[] = {
    "Writing the internal flash failed.\n",                       // 2 FLASH_WRITE_FAIL
    "The heap was used while no program was running.\n",          // 3 GC_ALLOC_OUTSIDE_VM
    "The processor stopped on a hard fault.\n",                   // 4 HARD_FAULT
    "Interrupts were enabled more often than they were disabled.\n",  // 5 INTERRUPT_ERROR
    generic_crash_text,                                           // 6 MANUAL
    "An exception was raised with no handler to catch it.\n",     // 7 NLR_JUMP_FAIL
    generic_crash_text,                                           // 8 (NO_LARKSPIN)
    "There was not enough memory for the heap or the Python stack.\n",  // 9 NO_HEAP
    generic_crash_text,                                           // 10 (PROGRAMMATIC)
    generic_crash_text,                                           // 11 SAFEMODE_PY_ERROR
    "The platform reported a fatal error.\n",                     // 12 SDK_FATAL_ERROR
};
static_assert(sizeof(crash_texts) / sizeof(crash_texts[0]) ==
                  SAFE_MODE_SDK_FATAL_ERROR - SAFE_MODE_FLASH_WRITE_FAIL + 1,
              "one crash text per internal reason from 2 to 12");

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write("\nYou are in safe mode because:\n");
    const char *text = user_reason_text(reason);
    if (text != nullptr) {
        serial_write(text);
    } else {
        serial_write("Larkspin core code crashed hard. Whoops!\n");
        if (reason >= SAFE_MODE_FLASH_WRITE_FAIL && reason <= SAFE_MODE_SDK_FATAL_ERROR) {
            text = crash_texts[reason - SAFE_MODE_FLASH_WRITE_FAIL];
        } else {
            text = generic_crash_text;
        }
        serial_write(text);
        serial_write("\nPlease file an issue with your program at " LARKSPIN_ISSUE_TRACKER_URL ".");
    }
    serial_write("\nPress reset to exit safe mode.\n");
}
