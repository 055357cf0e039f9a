// The os module's implementation: the board's identity, settings values, random bytes and the
// synchronisation of mounted volumes. The path functions belong to the virtual filesystem
// (extmod/vfs.cpp), which the bindings call directly.
#include "shared-bindings/os/__init__.h"

#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "rtos/random.h"
#include "py/objnamedtuple.h"
#include "py/runtime.h"
#include "py/vnstate.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/version.h"

static constexpr qstr os_uname_fields[] = {VN_QSTR_sysname, VN_QSTR_nodename, VN_QSTR_release, VN_QSTR_version,
                                           VN_QSTR_machine};
extern const vn_rom_namedtuple_type_t<5> os_uname_type;
constexpr vn_rom_namedtuple_type_t<5> os_uname_type = vn_rom_namedtuple_type(VN_QSTR_uname_result, os_uname_fields);

static VN_DEFINE_STR_OBJ(os_uname_sysname_obj, LARKSPIN_MCU_NAME);
static VN_DEFINE_STR_OBJ(os_uname_release_obj, LARKSPIN_VERSION);
static VN_DEFINE_STR_OBJ(os_uname_version_obj, LARKSPIN_VERSION " on " LARKSPIN_BUILD_DATE);
static VN_DEFINE_STR_OBJ(os_uname_machine_obj, LARKSPIN_BOARD_NAME " with " LARKSPIN_MCU_NAME);

vn_obj_t common_hal_os_uname(void) {
    const vn_obj_t items[5] = {VN_OBJ_FROM_PTR(&os_uname_sysname_obj), VN_OBJ_FROM_PTR(&os_uname_sysname_obj),
                               VN_OBJ_FROM_PTR(&os_uname_release_obj), VN_OBJ_FROM_PTR(&os_uname_version_obj),
                               VN_OBJ_FROM_PTR(&os_uname_machine_obj)};
    return vn_obj_new_namedtuple(vn_namedtuple_type(&os_uname_type), items);
}

vn_obj_t common_hal_os_getenv(vn_obj_t key, vn_obj_t default_value) {
    size_t len;
    const char *text = vn_obj_str_get_data(key, &len);
    // The settings reader compares NUL-terminated keys: a key with a NUL inside would match
    // the key made of its first part, so it names nothing.
    if (memchr(text, '\0', len) != nullptr) {
        return default_value;
    }
    return settings_getenv(text, default_value);
}

bool common_hal_os_urandom(uint8_t *buffer, size_t length) {
    return sys_csrand_get(buffer, length) == 0;
}

void common_hal_os_sync(void) {
    for (vn_vfs_mount_t *m = VN_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 0 || !vn_obj_is_type(m->obj, &vn_type_vfs_fat)) {
            continue;
        }
        fs_user_mount_t *vol = static_cast<fs_user_mount_t *>(VN_OBJ_TO_PTR(m->obj));
        vn_vfs_blockdev_ioctl(&vol->blockdev, BLOCKDEV_IOCTL_SYNC, 0);
        vn_vfs_blockdev_raise_pending(&vol->blockdev);
    }
}
