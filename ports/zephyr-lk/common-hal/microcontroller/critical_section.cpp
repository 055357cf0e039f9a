// The nestable critical section shared by every context.
//
// The outermost level locks the scheduler (not in interrupt context, where there is no thread to
// keep) and raises the interrupt-priority mask so that ordinary interrupts are held off, saving
// the mask that was in force; inner levels only count. `nesting_count` and `_irq_key` are only
// touched with the mask raised, so they belong to whichever context holds the section: every
// entry and exit raises the mask first (a no-op when it is already raised), which also keeps
// the count consistent on hosts where the "interrupts" are threads of their own.
#include "rtos/kernel.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/shared/safe_mode.h"

namespace {

// Holds off every interrupt of lower urgency than the kernel's own.
constexpr uint32_t kMaskLevel = 0x10;

uint32_t nesting_count = 0;
uint32_t _irq_key = 0;

}  // namespace

void common_hal_mcu_disable_interrupts(void) {
    uint32_t key = arch_irq_mask_raise(kMaskLevel);
    if (nesting_count == 0) {
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        _irq_key = key;
    }
    nesting_count++;
}

void common_hal_mcu_enable_interrupts(void) {
    arch_irq_mask_raise(kMaskLevel);
    if (nesting_count == 0) {
        // More enables than disables: the firmware's own bookkeeping is broken.
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count--;
    if (nesting_count == 0) {
        arch_irq_mask_restore(_irq_key);
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
}
