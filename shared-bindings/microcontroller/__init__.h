// The microcontroller module's functions that the rest of the firmware calls directly.
#pragma once

// The nestable critical section shared by every context (main thread, other threads, interrupt
// context). The outermost disable locks the scheduler (outside interrupts) and masks ordinary
// interrupts; inner levels only count. An enable without a matching disable resets into safe
// mode SAFE_MODE_INTERRUPT_ERROR. Never block or sleep inside.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
