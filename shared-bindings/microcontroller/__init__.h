// The microcontroller module's functions that the rest of the firmware calls directly.
#pragma once

// The nestable critical section shared by every context (main thread, other threads, interrupt
// context). The outermost disable locks the scheduler (outside interrupts) and masks ordinary
// interrupts; inner levels only count. An enable without a matching disable resets into safe
// mode SAFE_MODE_INTERRUPT_ERROR. Never block or sleep inside.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);

// ---- the rest of the module ---------------------------------------------------------------------

#include <stdint.h>

#include "py/obj.h"
#include "shared-bindings/microcontroller/RunMode.h"

extern const vn_obj_module_t microcontroller_module;
// microcontroller.pin: every pin of the chip under its controller name.
extern const vn_obj_module_t mcu_pin_module;
extern const vn_obj_dict_t mcu_pin_globals;

// Waits at least `us` microseconds (busy; background work does not run meanwhile).
void common_hal_mcu_delay_us(uint32_t us);
// What the next start does; only RUNMODE_SAFE_MODE has an effect on this board.
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Writes back the drive and resets the processor.
[[noreturn]] void common_hal_mcu_reset(void);
