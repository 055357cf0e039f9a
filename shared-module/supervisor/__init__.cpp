// The supervisor module's state: the next-code record (kept in the port heap, so that it
// outlives the interpreter instance that stored it), the traceback text and the module's clock.
#include "shared-bindings/supervisor/__init__.h"

#include <string.h>

#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/tick.h"

void common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory,
                                              uint8_t options) {
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
    if (options == 0 && filename[0] == '\0') {
        return;
    }
    // One block: the record, the name, the working directory; one port_free releases it all.
    size_t name_size = strlen(filename) + 1;
    size_t dir_size = working_directory != nullptr ? strlen(working_directory) + 1 : 0;
    size_t size = sizeof(supervisor_next_code_info_t) + name_size + dir_size;
    supervisor_next_code_info_t *info = (supervisor_next_code_info_t *)port_malloc(size, false);
    if (info == nullptr) {
        vn_raise_MemoryError();
    }
    char *text = (char *)(info + 1);
    memcpy(text, filename, name_size);
    info->filename = text;
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        memcpy(text + name_size, working_directory, dir_size);
        info->working_directory = text + name_size;
    }
    info->options = (uint8_t)(options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
    next_code_configuration = info;
}

vn_obj_t common_hal_supervisor_get_previous_traceback(void) {
    const char *text = prev_traceback_string;
    if (text == nullptr || text[0] == '\0') {
        return vn_const_none;
    }
    // The str points at the stored text instead of copying it. That is safe for as long as the
    // str can exist: the text is replaced or freed only while an instance is torn down, and the
    // str goes with that instance's heap.
    vn_obj_str_t *str = m_new_obj<vn_obj_str_t>();
    str->base.type = &vn_type_str;
    str->hash = 0;
    str->len = strlen(text);
    str->data = (const uint8_t *)text;
    return VN_OBJ_FROM_PTR(str);
}

uint32_t common_hal_supervisor_ticks_ms(void) {
    // In 64-bit two's complement the modulo is a mask, also while the difference is negative.
    return (uint32_t)((supervisor_ticks_ms64() - 65536u) & ((1u << 29) - 1));
}

vn_obj_t common_hal_supervisor_runtime_get_display(void) {
    return common_hal_displayio_get_primary_display();
}

void common_hal_supervisor_runtime_set_display(vn_obj_t display) {
    common_hal_displayio_set_primary_display(display);
}
