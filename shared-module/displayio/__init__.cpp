// PLACEHOLDER for the display system: this build has no display. The display engineer replaces
// the bodies.
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/background.h"

#include "py/runtime.h"

void common_hal_displayio_auto_primary_display(void) {}
void reset_displays(void) {}
uint32_t maybe_refresh_epaperdisplay(void) {
    return 0;
}
void displayio_gc_collect(void) {}

void displayio_background(void) {}

// Without displays there is never a primary one: only None can be set.
vn_obj_t common_hal_displayio_get_primary_display(void) {
    return vn_const_none;
}
void common_hal_displayio_set_primary_display(vn_obj_t display) {
    if (display != vn_const_none) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q or %q, not %q"), VN_QSTR_Display,
                                VN_QSTR_AnyDisplay, VN_QSTR_None, vn_obj_get_type_qstr(display));
    }
}
