// Port services on the RTOS: start-up, the time base, idling until work arrives, the saved word,
// the stack bounds, the console channel and the hooks.
//
// Idling. The main thread sleeps on the event object `main_needed` (bit 0: work is waiting),
// with an absolute deadline. port_interrupt_after_ticks only ever brings the deadline forward
// (the earliest request wins) and each idle consumes it, so a caller that asks for "0 ticks"
// gets an idle that returns at once, and one that asks for nothing sleeps until woken. The wait
// clears the bit as it returns, atomically, so a wake-up posted after the wait returned is kept
// for the next idle rather than lost.
//
// Time. Kernel ticks (10,000 per second) become subticks (32,768 per second) as
// k * 32768 / 10000 in 64 bits; ticks are subticks >> 5. Going the other way, a tick count t is
// (t * 10000) >> 10 kernel ticks, computed in 64 bits so that long delays (above about seven
// minutes, where a 32-bit product wraps) do not turn into short ones.
#include <atomic>

#include "rtos/console.h"
#include "rtos/kernel.h"
#include "rtos/log.h"
#include "rtos/reboot.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/usb_console.h"

LOG_MODULE_REGISTER(port);

// Kept across a warm reset: the safe-mode request of the previous run (see safe_mode.h).
LK_NOINIT static uint32_t lk_saved_word;

namespace {

struct k_timer tick_timer;
struct k_event main_needed;
k_timepoint_t next_timepoint = LK_TIMEPOINT_FOREVER;
k_timeout_t next_timeout = K_FOREVER;

// The console channel: replaced from the USB stack's thread when the USB console comes and
// goes, so it is read and written atomically.
std::atomic<const lk_console_channel_t *> serial_channel{nullptr};

constexpr uint32_t kMainNeeded = 1u << 0;
constexpr int kMainThreadPriority = LK_NUM_PREEMPT_PRIORITIES - 1;

void tick_function(struct k_timer *timer) {
    (void)timer;
    supervisor_tick();
}

}  // namespace

safe_mode_t port_init(void) {
    k_thread_priority_set(k_current_get(), kMainThreadPriority);
    k_timer_init(&tick_timer, tick_function, nullptr);
    k_event_init(&main_needed);
    next_timepoint = LK_TIMEPOINT_FOREVER;
    next_timeout = K_FOREVER;
    return SAFE_MODE_NONE;
}

void reset_port(void) {}

void reset_cpu(void) { sys_reboot(SYS_REBOOT_WARM); }

// ---- time -------------------------------------------------------------------------------------

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    int64_t k = k_uptime_ticks();
    int64_t sub = k * 32768 / LK_KERNEL_TICKS_PER_SEC;
    if (subticks != nullptr) {
        *subticks = (uint8_t)(sub & 0x1f);
    }
    return (uint64_t)(sub >> 5);
}

void port_enable_tick(void) {
    // 10 kernel ticks: 1 ms.
    k_timer_start(&tick_timer, K_TICKS(10), K_TICKS(10));
}

void port_disable_tick(void) { k_timer_stop(&tick_timer); }

void port_interrupt_after_ticks(uint32_t ticks) {
    int64_t k = (int64_t)(((uint64_t)ticks * LK_KERNEL_TICKS_PER_SEC) >> 10);
    int64_t now = k_uptime_ticks();
    int64_t target = now > K_ABS_TICKS_MAX - k ? K_ABS_TICKS_MAX : now + k;
    // K_TIMEOUT_ABS_TICKS turns a target below 1 into tick 0.
    k_timeout_t timeout = K_TIMEOUT_ABS_TICKS(target);
    k_timepoint_t tp = sys_timepoint_calc(timeout);
    if (sys_timepoint_cmp(tp, next_timepoint) < 0) {
        next_timepoint = tp;
        next_timeout = timeout;
    }
}

void port_idle_until_interrupt(void) {
    k_event_wait_safe(&main_needed, kMainNeeded, false, next_timeout);
    next_timeout = K_FOREVER;
    next_timepoint = LK_TIMEPOINT_FOREVER;
}

void port_wake_main_task(void) { k_event_post(&main_needed, kMainNeeded); }

void port_task_sleep_ms(int32_t ms) {
    if (ms < 0) {
        ms = 0;
    }
    k_sleep(K_TICKS((int64_t)ms * (LK_KERNEL_TICKS_PER_SEC / 1000)));
}

// ---- memory and reset state -------------------------------------------------------------------

char *port_stack_get_limit(void) { return (char *)k_current_get()->stack_info.start; }

char *port_stack_get_top(void) {
    const struct k_thread_stack_info &s = k_current_get()->stack_info;
    return (char *)(s.start + s.size - s.delta);
}

void port_set_saved_word(uint32_t value) { lk_saved_word = value; }

uint32_t port_get_saved_word(void) { return lk_saved_word; }

void port_boot_info(void) {}

// ---- console channel --------------------------------------------------------------------------

void port_serial_early_init(void) {}

void port_serial_init(void) {
    // The USB console's channel, or none when boot.py turned the console function off.
    serial_channel.store(usb_console_channel(), std::memory_order_release);
}

bool port_serial_connected(void) {
    const lk_console_channel_t *ch = serial_channel.load(std::memory_order_acquire);
    return ch != nullptr && ch->connected(ch->context);
}

char port_serial_read(void) {
    const lk_console_channel_t *ch = serial_channel.load(std::memory_order_acquire);
    if (ch == nullptr) {
        return (char)0xFF;
    }
    int b = ch->read(ch->context);
    return (char)(b < 0 ? 0xFF : b);
}

uint32_t port_serial_bytes_available(void) {
    const lk_console_channel_t *ch = serial_channel.load(std::memory_order_acquire);
    return ch != nullptr ? ch->bytes_available(ch->context) : 0;
}

void port_serial_write_substring(const char *text, uint32_t length) {
    const lk_console_channel_t *ch = serial_channel.load(std::memory_order_acquire);
    if (ch != nullptr) {
        ch->write(ch->context, (const uint8_t *)text, length);
    }
}

// ---- hooks (no port work on this board) -------------------------------------------------------

void port_start_background_tick(void) {}
void port_finish_background_tick(void) {}
void port_background_tick(void) {}
void port_background_task(void) {}
void port_gc_collect(void) {}
bool port_boot_button_pressed(void) { return false; }

// ---- objects on either heap -------------------------------------------------------------------

// Provided by the garbage-collected heap.
bool gc_alloc_possible(void);
bool gc_ptr_on_heap(const void *ptr);
void gc_free(void *ptr);

void larkspin_free_obj(vn_obj_t obj) {
    // The null word and None (the immediate word 0xe) are not objects.
    constexpr vn_obj_t kNone = 0xe;
    if (obj == 0 || obj == kNone) {
        return;
    }
    void *ptr = (void *)obj;
    if (gc_alloc_possible() && gc_ptr_on_heap(ptr)) {
        gc_free(ptr);
    } else {
        port_free(ptr);
    }
}
