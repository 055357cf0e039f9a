// The disk registry (rtos/disk.h): registered disks by name. The records belong to their
// owners, who keep them for the program's life; the registry only points at them.
#include <errno.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "host/usb_device.h"
#include "rtos/disk.h"

namespace {

std::mutex registry_mutex;

std::vector<disk_info *> &registry() {
    static std::vector<disk_info *> &disks = *new std::vector<disk_info *>;
    return disks;
}

disk_info *find_locked(const char *name) {
    for (disk_info *d : registry()) {
        if (strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

}  // namespace

int disk_access_register(struct disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(registry_mutex);
    if (find_locked(disk->name) != nullptr) {
        return -EALREADY;
    }
    registry().push_back(disk);
    return 0;
}

struct disk_info *disk_access_find(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> g(registry_mutex);
    return find_locked(name);
}

void lk_host_disk_unregister_all(void) {
    std::lock_guard<std::mutex> g(registry_mutex);
    registry().clear();
}
