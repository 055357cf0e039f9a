// The device controller (see usb_device.h).
//
// One record, `controller`, holds the registrations under its mutex. Registration is closed by
// usbd_init, which builds the descriptors once; from then on they never change until a test
// resets the stack, so the USB/IP listing and the stand-ins may copy them at any time.
//
// Bus events reach the firmware on the stack's own thread, in the order they were raised: a
// queue of messages drained by one thread that calls the message callback with no lock held, so
// the callback may call back into the stack (usbd_disable, the HID and serial functions).
#include "host/usb_device.h"

#include <errno.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/host_files.h"
#include "host/usb_functions.h"
#include "host/usbip_server.h"
#include "rtos/disk.h"
#include "rtos/log.h"
#include "rtos/usb.h"

LOG_MODULE_REGISTER(usb);

struct usbd_context {
    std::mutex mutex;
    // Filled by the registration calls, except the two HID fields, which usbd_init copies in from
    // the HID interface.
    lk_usb::DeviceSpec spec;
    // Needed beside the spec, whose defaults (bus powered, 100 mA) look the same as a real
    // configuration.
    bool has_configuration = false;
    usbd_msg_cb_t callback = nullptr;
    bool initialized = false;
    lk_usb::Descriptors descriptors;
    // Written under the mutex, read without it by the disk's server thread.
    std::atomic<bool> enabled{false};
};

namespace {

// Allocated once and never destroyed, so the detached message thread can still use it while the
// program's static objects are being torn down.
usbd_context &controller() {
    static usbd_context &c = *new usbd_context;
    return c;
}

// Indexed by lk_usb::Function, so the order must match that enum: "hid_0" is found at index 3,
// which is HID.
constexpr const char *kClassNames[lk_usb::FUNCTION_COUNT] = {"cdc_acm_0", "cdc_acm_1", "msc_0", "hid_0"};

// ---- the stack's thread -------------------------------------------------------------------------

struct MessageQueue {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    std::deque<usbd_msg> queue;
    // True while a message is out of the queue but its callback has not returned; an empty queue
    // alone does not mean that everything was delivered.
    bool delivering = false;
    bool started = false;
};

MessageQueue &messages() {
    static MessageQueue &q = *new MessageQueue;
    return q;
}

// Takes one message at a time and drops the queue's mutex before touching the controller's, so the
// two are never held together and a callback may post further messages.
void deliver_messages() {
    MessageQueue &q = messages();
    std::unique_lock<std::mutex> lock(q.mutex);
    for (;;) {
        q.work.wait(lock, [&] { return !q.queue.empty(); });
        usbd_msg msg = q.queue.front();
        q.queue.pop_front();
        q.delivering = true;
        lock.unlock();
        usbd_context &c = controller();
        usbd_msg_cb_t cb;
        {
            // Read afresh for each message, so a callback registered later gets the messages still
            // queued. With none registered, the message is dropped.
            std::lock_guard<std::mutex> g(c.mutex);
            cb = c.callback;
        }
        if (cb != nullptr) {
            cb(&c, &msg);
        }
        lock.lock();
        q.delivering = false;
        // The callback may have posted more meanwhile, so waiters are woken only when nothing is
        // left.
        if (q.queue.empty()) {
            q.idle.notify_all();
        }
    }
}

void post(usbd_msg_type type, int status) {
    MessageQueue &q = messages();
    std::lock_guard<std::mutex> g(q.mutex);
    // The thread starts with the first message and then runs for the rest of the program; the
    // flag, under the mutex, keeps it to one.
    if (!q.started) {
        q.started = true;
        std::thread(deliver_messages).detach();
    }
    q.queue.push_back(usbd_msg{type, status});
    q.work.notify_one();
}

// ---- the mass-storage function over NBD --------------------------------------------------------

int nbd_listener = -1;
bool nbd_serving = false;
std::mutex nbd_mutex;

// The disk the current NBD client attached to; that server's thread alone uses it.
disk_info *attached_disk = nullptr;

// The disk as a USB host would see it: null unless the device is enabled and mass storage was
// registered.
disk_info *msc_disk() {
    usbd_context &c = controller();
    if (!c.enabled.load()) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(c.mutex);
        if (!c.spec.functions[lk_usb::MSC]) {
            return nullptr;
        }
    }
    return disk_access_find(USBD_MSC_DISK_NAME);
}

// Both outputs are written only on success. Either status bit, no medium or uninitialised, is
// enough to refuse the client.
bool nbd_attach(uint32_t *sector_count, bool *writable) {
    disk_info *d = msc_disk();
    if (d == nullptr) {
        return false;
    }
    int status = d->ops->status(d);
    if ((status & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT)) != 0) {
        return false;
    }
    uint32_t count = 0;
    uint32_t size = 0;
    if (d->ops->ioctl(d, DISK_IOCTL_GET_SECTOR_COUNT, &count) != 0 ||
        d->ops->ioctl(d, DISK_IOCTL_GET_SECTOR_SIZE, &size) != 0) {
        return false;
    }
    // Sector numbers and counts go to the disk unconverted, so both sides must mean 512 bytes:
    // sector 8 is byte 4096.
    if (size != 512) {
        LOG_ERR("disk %s has %u-byte sectors; only 512 are served", d->name, (unsigned)size);
        return false;
    }
    // Set only after the checks have passed, so refusing a client does not change which disk
    // nbd_detach will release.
    attached_disk = d;
    *sector_count = count;
    *writable = (status & DISK_STATUS_WR_PROTECT) == 0;
    return true;
}

// Does not look at the enabled flag, so a client that leaves after usbd_disable still releases its
// disk. Without an attached disk it does nothing.
void nbd_detach() {
    disk_info *d = attached_disk;
    attached_disk = nullptr;
    if (d != nullptr) {
        d->ops->ioctl(d, DISK_IOCTL_CTRL_DEINIT, nullptr);
    }
}

// The disk's negative errno values to the positive ones of the protocol. Unplugged: EIO.
int nbd_read(uint8_t *dest, uint32_t sector, uint32_t count) {
    disk_info *d = attached_disk;
    // Checked on each request, since the device can be disabled while a client stays connected.
    if (d == nullptr || !controller().enabled.load()) {
        return EIO;
    }
    // Success stays 0, and a disk's -EIO becomes EIO.
    return -d->ops->read(d, dest, sector, count);
}

int nbd_write(const uint8_t *src, uint32_t sector, uint32_t count) {
    disk_info *d = attached_disk;
    if (d == nullptr || !controller().enabled.load()) {
        return EIO;
    }
    return -d->ops->write(d, src, sector, count);
}

int nbd_flush() {
    disk_info *d = attached_disk;
    if (d == nullptr || !controller().enabled.load()) {
        return EIO;
    }
    return -d->ops->ioctl(d, DISK_IOCTL_CTRL_SYNC, nullptr);
}

// Filled by position, so the order must follow the members of nbd_disk_ops.
const nbd_disk_ops msc_nbd_ops = {nbd_attach, nbd_detach, nbd_read, nbd_write, nbd_flush};

// Runs at each usbd_enable with mass storage. It does nothing without a listener or once serving;
// if the server could not be started, the flag stays false and the next enable tries again.
void start_serving_drive() {
    std::lock_guard<std::mutex> g(nbd_mutex);
    if (nbd_listener >= 0 && !nbd_serving) {
        nbd_serving = nbd_server_serve_listener(nbd_listener, &msc_nbd_ops);
    }
}

bool set_drive_listener(int fd) {
    if (fd < 0) {
        return false;
    }
    std::lock_guard<std::mutex> g(nbd_mutex);
    if (nbd_listener >= 0) {
        LOG_ERR("the drive is already served");
        return false;
    }
    nbd_listener = fd;
    return true;
}

// ---- the stand-ins ------------------------------------------------------------------------------

void open_stand_ins(const lk_usb::DeviceSpec &spec) {
    if (spec.functions[lk_usb::MSC]) {
        start_serving_drive();
    }
    if (spec.functions[lk_usb::CDC_ACM_1]) {
        std::string link = lk_host_files::board_path("data");
        if (!link.empty()) {
            lk_usb::cdc_data_open(link);
        }
    }
    if (spec.functions[lk_usb::HID]) {
        std::string path = lk_host_files::board_path("hid.sock");
        if (!path.empty()) {
            lk_usb::hid_open(path);
        }
    }
}

// Needs no spec: hid_close returns at once when nothing is open. The drive's listener is left
// alone and keeps serving across a disable.
void close_stand_ins() {
    lk_usb::cdc_data_close();
    lk_usb::hid_close();
}

// The caller holds the mutex, because this reads `initialized`. A wrong speed is reported before a
// closed registration.
int registration_check(usbd_context *ctx, enum usbd_speed speed) {
    if (ctx != &controller()) {
        return -EINVAL;
    }
    if (speed != USBD_SPEED_FS) {
        return -ENOTSUP;
    }
    return ctx->initialized ? -EALREADY : 0;
}

}  // namespace

// ---- rtos/usb.h ---------------------------------------------------------------------------------

struct usbd_context *usbd_device_get(void) {
    return &controller();
}

int usbd_add_string(struct usbd_context *ctx, enum usbd_string_kind kind, const char *text, uint16_t langid) {
    if (ctx != &controller()) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(ctx->mutex);
    if (ctx->initialized) {
        return -EALREADY;
    }
    lk_usb::DeviceSpec &s = ctx->spec;
    // Handled before the null check because the language carries no text. It may be set
    // repeatedly; the last value wins, unlike the other strings.
    if (kind == USBD_STRING_LANG) {
        s.langid = langid;
        return 0;
    }
    if (text == nullptr) {
        return -EINVAL;
    }
    bool *present;
    std::string *slot;
    switch (kind) {
        case USBD_STRING_MANUFACTURER:
            present = &s.has_manufacturer, slot = &s.manufacturer;
            break;
        case USBD_STRING_PRODUCT:
            present = &s.has_product, slot = &s.product;
            break;
        case USBD_STRING_SERIAL_NUMBER:
            present = &s.has_serial, slot = &s.serial;
            break;
        default:
            return -EINVAL;
    }
    // Presence is a flag of its own, so an empty string counts as given and a second one is still
    // refused.
    if (*present) {
        return -EALREADY;
    }
    *present = true;
    *slot = text;
    return 0;
}

int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, bool self_powered,
                           uint16_t max_power_ma) {
    if (ctx != &controller()) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(ctx->mutex);
    int err = registration_check(ctx, speed);
    if (err != 0) {
        return err;
    }
    if (ctx->has_configuration) {
        return -EALREADY;  // one configuration per speed
    }
    // The limit is inclusive: 500 is accepted, 501 refused.
    if (max_power_ma > 500) {
        return -EINVAL;  // more than a USB 2.0 port gives
    }
    ctx->has_configuration = true;
    ctx->spec.self_powered = self_powered;
    ctx->spec.max_power_ma = max_power_ma;
    return 0;
}

int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed) {
    if (ctx != &controller() || name == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(ctx->mutex);
    int err = registration_check(ctx, speed);
    if (err != 0) {
        return err;
    }
    for (int f = 0; f < lk_usb::FUNCTION_COUNT; f++) {
        if (strcmp(name, kClassNames[f]) == 0) {
            if (ctx->spec.functions[f]) {
                return -EALREADY;
            }
            ctx->spec.functions[f] = true;
            return 0;
        }
    }
    return -ENOENT;
}

// May be called again before usbd_init; the last triple replaces the earlier one.
int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t cls, uint8_t subclass,
                                uint8_t protocol) {
    if (ctx != &controller()) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(ctx->mutex);
    int err = registration_check(ctx, speed);
    if (err != 0) {
        return err;
    }
    ctx->spec.device_class = cls;
    ctx->spec.device_subclass = subclass;
    ctx->spec.device_protocol = protocol;
    return 0;
}

int usbd_device_set_ids(struct usbd_context *ctx, uint16_t vendor, uint16_t product, uint16_t release_bcd) {
    if (ctx != &controller()) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(ctx->mutex);
    // This call has no speed argument, so full speed is passed to get past that part of the shared
    // check.
    int err = registration_check(ctx, USBD_SPEED_FS);
    if (err != 0) {
        return err;
    }
    ctx->spec.vendor = vendor;
    ctx->spec.product_id = product;
    ctx->spec.release_bcd = release_bcd;
    return 0;
}

// Allowed after usbd_init too, as the callback is no part of the descriptors. Null turns delivery
// off.
int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb) {
    if (ctx != &controller()) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(ctx->mutex);
    ctx->callback = cb;
    return 0;
}

int usbd_init(struct usbd_context *ctx) {
    if (ctx != &controller()) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(ctx->mutex);
    if (ctx->initialized) {
        return -EALREADY;
    }
    if (!ctx->has_configuration) {
        LOG_ERR("usbd_init: no configuration");
        return -EINVAL;
    }
    lk_usb::DeviceSpec &s = ctx->spec;
    // The HID getters take the HID mutex while the controller's is held. Code holding the HID
    // mutex must therefore not call into the controller, or the two could deadlock.
    if (s.functions[lk_usb::HID]) {
        s.hid_report_length = lk_usb::hid_report_length();
        s.hid_boot_device = lk_usb::hid_boot_device();
        // Returns before `initialized` is set, so registration stays open and usbd_init can be
        // called again once a report descriptor exists.
        if (s.hid_report_length == 0) {
            LOG_ERR("usbd_init: hid_0 has no report descriptor");
            return -EINVAL;
        }
    }
    ctx->descriptors = lk_usb::build_descriptors(s);
    ctx->initialized = true;
    // The report length is now part of the descriptors; a later HID registration could make them
    // disagree.
    lk_usb::hid_freeze(true);
    return 0;
}

bool usbd_can_detect_vbus(struct usbd_context *) {
    return false;  // the simulated host computer is always plugged in
}

int usbd_enable(struct usbd_context *ctx) {
    if (ctx != &controller()) {
        return -EINVAL;
    }
    lk_usb::DeviceSpec spec;
    {
        std::lock_guard<std::mutex> g(ctx->mutex);
        if (!ctx->initialized) {
            return -EPERM;
        }
        if (ctx->enabled.load()) {
            return -EALREADY;
        }
        // Set in the same locked section as the check, so of two simultaneous callers only one
        // goes on to post and open.
        ctx->enabled.store(true);
        spec = ctx->spec;
    }
    // The order is what the firmware sees: reset first, then configuration 1.
    post(USBD_MSG_RESET, 0);
    post(USBD_MSG_CONFIGURATION, lk_usb::CONFIGURATION_VALUE);
    open_stand_ins(spec);
    return 0;
}

int usbd_disable(struct usbd_context *ctx) {
    if (ctx != &controller()) {
        return -EINVAL;
    }
    {
        std::lock_guard<std::mutex> g(ctx->mutex);
        if (!ctx->enabled.load()) {
            return -EALREADY;
        }
        ctx->enabled.store(false);
    }
    // Must stay outside the mutex: hid_close waits for its server thread, which may be inside a
    // firmware callback that needs the controller.
    close_stand_ins();
    post(USBD_MSG_CONFIGURATION, 0);
    return 0;
}

// ---- host layer ---------------------------------------------------------------------------------

bool lk_host_usb_serve_drive_unix(const char *path) {
    return set_drive_listener(nbd_server_listen_unix(path));
}

bool lk_host_usb_serve_drive_tcp(uint16_t port) {
    return set_drive_listener(nbd_server_listen_tcp(port));
}

bool lk_host_usb_serve_usbip(uint16_t port) {
    return usbip_server_start_tcp(port, lk_host_usb_enabled_descriptors);
}

bool lk_host_usb_enabled_descriptors(lk_usb::Descriptors *out) {
    usbd_context &c = controller();
    std::lock_guard<std::mutex> g(c.mutex);
    if (!c.enabled.load()) {
        return false;
    }
    *out = c.descriptors;
    return true;
}

// Unlike the enabled variant, this still answers after usbd_disable; only a reset empties it.
lk_usb::Descriptors lk_host_usb_descriptors(void) {
    usbd_context &c = controller();
    std::lock_guard<std::mutex> g(c.mutex);
    return c.descriptors;
}

const nbd_disk_ops *lk_host_usb_msc_nbd_ops(void) {
    return &msc_nbd_ops;
}

void lk_host_usb_shutdown(void) {
    close_stand_ins();
}

void lk_host_usb_drain(void) {
    MessageQueue &q = messages();
    std::unique_lock<std::mutex> lock(q.mutex);
    // Returns at once if nothing was ever posted. Must not be called from the message callback,
    // where `delivering` stays true until the callback returns.
    q.idle.wait(lock, [&] { return q.queue.empty() && !q.delivering; });
}

void lk_host_usb_reset(void) {
    usbd_context &c = controller();
    // When the device is already disabled this returns -EALREADY, which is fine here.
    usbd_disable(&c);
    // Lets the callback receive configuration 0 before it is cleared below. It must precede the
    // lock, since the message thread needs the controller's mutex to finish.
    lk_host_usb_drain();
    std::lock_guard<std::mutex> g(c.mutex);
    c.spec = lk_usb::DeviceSpec();
    c.has_configuration = false;
    c.callback = nullptr;
    c.initialized = false;
    c.descriptors = lk_usb::Descriptors();
    lk_usb::cdc_data_forget();
    lk_usb::hid_forget();
    // Reopens HID registration, which usbd_init had closed.
    lk_usb::hid_freeze(false);
}
