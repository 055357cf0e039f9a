// The device controller as the firmware drives it: the registration rules, the bus messages
// after enable and disable (on the stack's own thread), and the stand-ins of the functions: the
// drive's disk behind the NBD operations, the data channel's pseudo-terminal and the HID socket
// with its message round trip.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.h"
#include "host/usb_device.h"
#include "rtos/disk.h"
#include "rtos/usb.h"

namespace {

// Equality leaves out the thread, so expected lists can write {} for it and the delivering thread
// is checked separately.
struct Message {
    usbd_msg_type type;
    int status;
    std::thread::id thread;
    bool operator==(const Message &o) const { return type == o.type && status == o.status; }
};

// Guards seen, which the stack's thread fills through record() while the test thread empties it.
std::mutex seen_mutex;
std::vector<Message> seen;

void record(usbd_context *, const usbd_msg *msg) {
    std::lock_guard<std::mutex> g(seen_mutex);
    seen.push_back({msg->type, msg->status, std::this_thread::get_id()});
}

// Returns what was delivered since the previous call. The drain has to come before the lock:
// record() takes the same mutex, so draining while holding it could leave both threads waiting.
// The swap leaves seen empty for the next call.
std::vector<Message> take_messages() {
    lk_host_usb_drain();
    std::lock_guard<std::mutex> g(seen_mutex);
    std::vector<Message> out;
    out.swap(seen);
    return out;
}

// The device, the disk registry and the message log are shared by the whole process, so the
// fixture clears them both before and after a test. Each test gets its own board directory, where
// the data link and the HID socket appear.
struct UsbDevice : testing::Test {
    TempDir dir;
    usbd_context *ctx = usbd_device_get();

    void SetUp() override {
        ASSERT_TRUE(lk_host_set_board_dir(dir.path.c_str()));
        lk_host_usb_reset();
        lk_host_disk_unregister_all();
        // Throws away messages left over from the reset or from an earlier test, so that exact
        // comparisons start from an empty log.
        take_messages();
    }
    void TearDown() override {
        lk_host_usb_reset();
        lk_host_disk_unregister_all();
        take_messages();
    }

    // Configuration, the given classes, the message callback, init.
    void build(std::initializer_list<const char *> classes) {
        // The order matters: usbd_init() refuses a device without a configuration and closes
        // registration once it succeeds, so classes and the callback have to be in place before
        // it.
        ASSERT_EQ(usbd_add_configuration(ctx, USBD_SPEED_FS, false, 100), 0);
        for (const char *c : classes) {
            ASSERT_EQ(usbd_register_class(ctx, c, USBD_SPEED_FS), 0) << c;
        }
        ASSERT_EQ(usbd_msg_register_cb(ctx, record), 0);
        ASSERT_EQ(usbd_init(ctx), 0);
    }
    std::string board_file(const char *name) const { return dir.path + "/" + name; }
};

// One walk through the device's life, in which the expected results depend on the calls before
// them. A failed usbd_init() leaves registration open, which is what lets the test add the missing
// piece and try again.
TEST_F(UsbDevice, RegistrationRules) {
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(usbd_enable(ctx), -EPERM) << "not initialised";
    EXPECT_EQ(usbd_init(ctx), -EINVAL) << "no configuration";
    EXPECT_EQ(usbd_register_class(ctx, "cdc_acm_2", USBD_SPEED_FS), -ENOENT);
    // One above 500 mA, the most that a USB 2.0 device may ask for. The refusal records nothing,
    // as the next line still adds the first configuration.
    EXPECT_EQ(usbd_add_configuration(ctx, USBD_SPEED_FS, false, 501), -EINVAL);
    ASSERT_EQ(usbd_add_configuration(ctx, USBD_SPEED_FS, false, 100), 0);
    EXPECT_EQ(usbd_add_configuration(ctx, USBD_SPEED_FS, false, 100), -EALREADY);
    ASSERT_EQ(usbd_register_class(ctx, "msc_0", USBD_SPEED_FS), 0);
    EXPECT_EQ(usbd_register_class(ctx, "msc_0", USBD_SPEED_FS), -EALREADY);
    ASSERT_EQ(usbd_add_string(ctx, USBD_STRING_PRODUCT, "Board", 0), 0);
    EXPECT_EQ(usbd_add_string(ctx, USBD_STRING_PRODUCT, "Board", 0), -EALREADY);
    ASSERT_EQ(usbd_register_class(ctx, "hid_0", USBD_SPEED_FS), 0);
    EXPECT_EQ(usbd_init(ctx), -EINVAL) << "HID without a report descriptor";

    // Static storage keeps the descriptor and the operations valid for the rest of the process,
    // however long the stack refers to them.
    static const uint8_t report[] = {0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0xc0};
    static const usbd_hid_ops ops = {};
    // An empty report descriptor is refused and does not count as a registration: the valid one
    // below still succeeds rather than returning -EALREADY.
    EXPECT_EQ(usbd_hid_register(usbd_hid_get(), report, 0, &ops), -EINVAL);
    EXPECT_EQ(usbd_hid_set_boot_device(usbd_hid_get(), 3), -EINVAL);
    ASSERT_EQ(usbd_hid_register(usbd_hid_get(), report, sizeof report, &ops), 0);
    ASSERT_EQ(usbd_init(ctx), 0);

    // Closed once initialised.
    EXPECT_EQ(usbd_init(ctx), -EALREADY);
    // This class and the manufacturer string were not registered before, so -EALREADY here comes
    // from the initialised state and not from a duplicate.
    EXPECT_EQ(usbd_register_class(ctx, "cdc_acm_0", USBD_SPEED_FS), -EALREADY);
    EXPECT_EQ(usbd_add_string(ctx, USBD_STRING_MANUFACTURER, "Maker", 0), -EALREADY);
    EXPECT_EQ(usbd_device_set_ids(ctx, 1, 2, 3), -EALREADY);
    EXPECT_EQ(usbd_hid_register(usbd_hid_get(), report, sizeof report, &ops), -EALREADY);
    EXPECT_EQ(usbd_hid_set_boot_device(usbd_hid_get(), 1), -EALREADY);

    // Descriptors can be read after init, before any enable. Byte 4 of the configuration is the
    // interface count. The two strings are the language list and the product, so the product takes
    // index 1.
    lk_usb::Descriptors d = lk_host_usb_descriptors();
    ASSERT_GE(d.configuration.size(), 9u);
    EXPECT_EQ(d.configuration[4], 2) << "mass storage and HID";
    EXPECT_EQ(d.strings.size(), 2u);
    EXPECT_EQ(d.device[15], 1) << "the product string";
}

TEST_F(UsbDevice, EnableConnectsToTheAlwaysPresentHost) {
    build({"cdc_acm_0", "msc_0"});
    EXPECT_FALSE(usbd_can_detect_vbus(ctx));
    lk_usb::Descriptors d;
    EXPECT_FALSE(lk_host_usb_enabled_descriptors(&d)) << "nothing listed before enable";

    ASSERT_EQ(usbd_enable(ctx), 0);
    EXPECT_EQ(usbd_enable(ctx), -EALREADY);
    std::vector<Message> m = take_messages();
    // Enabling alone brings a bus reset followed by configuration 1, with no cable event in
    // between. Disabling later reports configuration 0, meaning deconfigured.
    ASSERT_EQ(m, (std::vector<Message>{{USBD_MSG_RESET, 0, {}}, {USBD_MSG_CONFIGURATION, 1, {}}}));
    EXPECT_NE(m[0].thread, std::this_thread::get_id()) << "delivered on the stack's thread";
    ASSERT_TRUE(lk_host_usb_enabled_descriptors(&d));
    // What is listed while enabled must be the same bytes that were built at init. The listing is
    // withdrawn again on disable.
    EXPECT_EQ(d.configuration, lk_host_usb_descriptors().configuration);

    ASSERT_EQ(usbd_disable(ctx), 0);
    EXPECT_EQ(usbd_disable(ctx), -EALREADY);
    EXPECT_EQ(take_messages(), (std::vector<Message>{{USBD_MSG_CONFIGURATION, 0, {}}}));
    EXPECT_FALSE(lk_host_usb_enabled_descriptors(&d));
}

// ---- the drive's disk --------------------------------------------------------------------------

struct FakeDisk {
    int status = DISK_STATUS_OK;
    uint32_t sectors = 16;
    uint32_t sector_size = 512;
    int read_result = 0;
    std::vector<uint8_t> ioctls;
};
// State behind the fake disk's callbacks. They are plain function pointers and can't capture
// anything, so a test sets its scenario here and starts over by assigning FakeDisk().
FakeDisk fake;

int fake_status(disk_info *) { return fake.status; }
// Fills the whole request with the low byte of the first sector's number, so a read from sector 3
// gives bytes of value 3 and shows that the sector was passed on. The buffer is filled even when
// read_result is an error.
int fake_read(disk_info *, uint8_t *dest, uint32_t sector, uint32_t count) {
    memset(dest, (int)sector, (size_t)count * 512);
    return fake.read_result;
}
int fake_write(disk_info *, const uint8_t *, uint32_t, uint32_t) { return -EPERM; }
// Logs a command before looking at it, so the tests also see commands that the fake otherwise
// ignores with a 0.
int fake_ioctl(disk_info *, uint8_t cmd, void *buf) {
    fake.ioctls.push_back(cmd);
    if (cmd == DISK_IOCTL_GET_SECTOR_COUNT) {
        *static_cast<uint32_t *>(buf) = fake.sectors;
    } else if (cmd == DISK_IOCTL_GET_SECTOR_SIZE) {
        *static_cast<uint32_t *>(buf) = fake.sector_size;
    }
    return 0;
}
const disk_operations fake_ops = {nullptr, fake_status, fake_read, fake_write, fake_ioctl};
disk_info fake_disk = {USBD_MSC_DISK_NAME, &fake_ops};

TEST_F(UsbDevice, DiskRegistry) {
    EXPECT_EQ(disk_access_find(USBD_MSC_DISK_NAME), nullptr);
    ASSERT_EQ(disk_access_register(&fake_disk), 0);
    // A different object under the same name: the name is what must be unique, and the refused
    // twin must not replace the first entry.
    disk_info twin = {USBD_MSC_DISK_NAME, &fake_ops};
    EXPECT_EQ(disk_access_register(&twin), -EALREADY);
    EXPECT_EQ(disk_access_find(USBD_MSC_DISK_NAME), &fake_disk);
    EXPECT_EQ(disk_access_find("SD"), nullptr);
}

TEST_F(UsbDevice, TheNbdClientUsesTheDiskAsTheUsbHostWould) {
    ASSERT_EQ(disk_access_register(&fake_disk), 0);
    build({"msc_0"});
    const nbd_disk_ops *nbd = lk_host_usb_msc_nbd_ops();
    uint32_t sectors = 0;
    bool writable = false;
    EXPECT_FALSE(nbd->attach(&sectors, &writable)) << "not plugged in before enable";
    ASSERT_EQ(usbd_enable(ctx), 0);

    struct Case {
        int status;
        uint32_t sector_size;
        bool attaches, writable;
    };
    // Attaching needs a status of OK or write-protected and 512-byte sectors. Write protection
    // only clears writable, while missing or uninitialised media and 4096-byte sectors refuse the
    // client altogether.
    const Case cases[] = {
        {DISK_STATUS_OK, 512, true, true},
        {DISK_STATUS_WR_PROTECT, 512, true, false},
        {DISK_STATUS_NOMEDIA, 512, false, false},
        {DISK_STATUS_UNINIT, 512, false, false},
        {DISK_STATUS_OK, 4096, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " sector " << c.sector_size);
        fake = FakeDisk();
        fake.status = c.status;
        fake.sector_size = c.sector_size;
        // Starts from the opposite of the expected value, so the check below passes only if
        // attach() really stored its answer.
        writable = !c.writable;
        ASSERT_EQ(nbd->attach(&sectors, &writable), c.attaches);
        if (c.attaches) {
            EXPECT_EQ(sectors, 16u);
            EXPECT_EQ(writable, c.writable);
            nbd->detach();
            // Looks at the last command because attach() issues its own queries first; releasing
            // the disk has to be the final thing it hears.
            EXPECT_EQ(fake.ioctls.back(), DISK_IOCTL_CTRL_DEINIT) << "the client left: the host let go";
        }
    }

    fake = FakeDisk();
    // The loop detached its clients and its last case refused to attach, so the transfers below
    // need a fresh one.
    ASSERT_TRUE(nbd->attach(&sectors, &writable));
    std::vector<uint8_t> buf(1024);
    EXPECT_EQ(nbd->read(buf.data(), 3, 2), 0);
    EXPECT_EQ(buf[0], 3);
    fake.read_result = -EIO;
    // The disk reports failures as negative errno values and the NBD side expects them positive:
    // -EIO becomes EIO, and the fake's fixed -EPERM on write becomes EPERM.
    EXPECT_EQ(nbd->read(buf.data(), 3, 1), EIO) << "errors go out as positive values";
    EXPECT_EQ(nbd->write(buf.data(), 3, 1), EPERM);
    // Forgets the commands logged since attaching, so the comparison shows that a flush sends one
    // sync and nothing else.
    fake.ioctls.clear();
    EXPECT_EQ(nbd->flush(), 0);
    EXPECT_EQ(fake.ioctls, (std::vector<uint8_t>{DISK_IOCTL_CTRL_SYNC}));

    ASSERT_EQ(usbd_disable(ctx), 0);
    EXPECT_EQ(nbd->read(buf.data(), 3, 1), EIO) << "unplugged";
    EXPECT_FALSE(nbd->attach(&sectors, &writable));
    nbd->detach();
}

// The disk is registered and the device enabled, yet attaching fails. Together with the previous
// test this shows that the drive needs the msc_0 class as well as a disk and an enabled device.
TEST_F(UsbDevice, WithoutTheMassStorageClassNoDiskIsServed) {
    ASSERT_EQ(disk_access_register(&fake_disk), 0);
    build({"cdc_acm_0"});
    ASSERT_EQ(usbd_enable(ctx), 0);
    uint32_t sectors;
    bool writable;
    fake = FakeDisk();
    EXPECT_FALSE(lk_host_usb_msc_nbd_ops()->attach(&sectors, &writable));
}

// ---- the data channel --------------------------------------------------------------------------

std::mutex rx_mutex;
std::string rx_bytes;
// Appends instead of replacing, since a terminal may deliver one write in several pieces. That is
// why the test waits for a total of three bytes and not for a number of calls.
void on_rx(const struct device *, const uint8_t *data, size_t length, void *user) {
    std::lock_guard<std::mutex> g(rx_mutex);
    rx_bytes.append((const char *)data, length);
    *static_cast<int *>(user) += 1;
}

TEST_F(UsbDevice, TheDataChannelIsAPseudoTerminalLinkedInTheBoardDirectory) {
    const struct device *data = usbd_cdc_acm_get(1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(usbd_cdc_acm_get(0), nullptr) << "channel 0 is the console's";
    int calls = 0;
    ASSERT_EQ(usbd_cdc_acm_set_rx_callback(data, on_rx, &calls), 0);
    build({"cdc_acm_1", "msc_0"});
    const uint8_t hello[] = "hello";
    // Undeliverable data is reported as 0 bytes accepted, not as an error. The same holds below
    // when the device is enabled but no peer has the terminal open.
    EXPECT_EQ(usbd_cdc_acm_write(data, hello, 5), 0) << "not enabled: nobody listens";
    ASSERT_EQ(usbd_enable(ctx), 0);

    std::string link = board_file("data");
    struct stat st;
    // lstat() examines the link itself; stat() would follow it to the terminal and could not show
    // that it is a link.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(usbd_cdc_acm_connected(data));
    EXPECT_EQ(usbd_cdc_acm_write(data, hello, 5), 0) << "no peer: dropped";

    // Opens through the link, as a user's program would. O_NOCTTY keeps the terminal from becoming
    // the controlling terminal of the test process.
    int peer = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    // The stack notices an opened or closed peer on its own time, so connection state is polled
    // here and again after the close.
    ASSERT_TRUE(wait_for([&] { return usbd_cdc_acm_connected(data); }));
    EXPECT_EQ(usbd_cdc_acm_write(data, hello, 5), 5);
    char got[8] = {};
    // The text has no newline on purpose: a terminal in line mode would hold it back and this read
    // would block.
    ASSERT_EQ(read(peer, got, 5), 5) << "raw: the bytes arrive as written";
    EXPECT_STREQ(got, "hello");
    ASSERT_EQ(write(peer, "\x03q\r", 3), 3);
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> g(rx_mutex);
        return rx_bytes.size() == 3;
    }));
    {
        std::lock_guard<std::mutex> g(rx_mutex);
        EXPECT_EQ(rx_bytes, "\x03q\r") << "no line discipline on the way in";
        rx_bytes.clear();
    }

    // A peer that reads slowly gets everything; one that stopped reading holds the board up
    // only briefly and gets what fit.
    std::vector<uint8_t> big(256 * 1024);
    // The pattern makes lost or reordered bytes visible: index 37 gives 259, stored as 3. Because
    // 7 is odd, the 256 values in a row all differ before the pattern repeats.
    for (size_t i = 0; i < big.size(); i++) {
        big[i] = (uint8_t)(i * 7);
    }
    std::vector<uint8_t> arrived;
    // The reader needs its own thread, because the write below is larger than the terminal can
    // buffer and finishes only while someone empties it. The odd chunk size avoids reads that line
    // up with the writer's blocks.
    std::thread slow([&] {
        std::vector<uint8_t> chunk(997);
        while (arrived.size() < big.size()) {
            ssize_t n = read(peer, chunk.data(), chunk.size());
            if (n <= 0) {
                break;
            }
            arrived.insert(arrived.end(), chunk.begin(), chunk.begin() + n);
        }
    });
    EXPECT_EQ(usbd_cdc_acm_write(data, big.data(), big.size()), (int)big.size());
    // Only the reader thread touches arrived until this join, so the comparison must come after
    // it.
    slow.join();
    EXPECT_TRUE(arrived == big);
    std::vector<uint8_t> huge(4 * 1024 * 1024);  // far more than a pseudo-terminal buffers
    // Nobody reads now, so the call has to give up and return a partial count. More than 0 shows
    // that what fitted was accepted, and less than the full size shows that the rest was not
    // claimed.
    int accepted = usbd_cdc_acm_write(data, huge.data(), huge.size());
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, (int)huge.size());

    close(peer);
    ASSERT_TRUE(wait_for([&] { return !usbd_cdc_acm_connected(data); }));

    ASSERT_EQ(usbd_disable(ctx), 0);
    // lstat() would still succeed on a link whose target has vanished, so a failure proves that
    // the link itself was removed.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link goes with the device";
}

// ---- HID ------------------------------------------------------------------------------------------

const uint8_t kReportDescriptor[] = {0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x85, 0x01, 0xc0};

// Collects what the firmware's HID callbacks saw, as text. The mutex is there because callbacks
// and the test may run on different threads; take() empties the log, so each check sees only
// events since the last one.
struct HidLog {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
        std::lock_guard<std::mutex> g(mutex);
        events.push_back(std::move(e));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
};
HidLog hid_log;

// The lambdas capture nothing, which is what lets them become the plain function pointers of the
// table; they reach the test through the global hid_log.
const usbd_hid_ops hid_ops = {
    [](const struct device *, bool ready) { hid_log.add(ready ? "ready" : "not ready"); },
    [](const struct device *, uint8_t type, uint8_t id, uint16_t length, uint8_t *buf) -> int {
        // Logged before the type check, so a request that the firmware refuses still shows up:
        // type 3 logs "get 3 3 8" and then answers -ENOTSUP.
        hid_log.add("get " + std::to_string(type) + " " + std::to_string(id) + " " + std::to_string(length));
        if (type != USBD_HID_REPORT_TYPE_INPUT) {
            return -ENOTSUP;
        }
        const uint8_t report[] = {id, 0xAA, 0xBB, 0xCC};
        // Copies at most the requested length. Asked for 3, it writes the id, 0xAA and 0xBB and
        // returns 3; asked for more than 4, it returns 4.
        size_t n = length < sizeof report ? length : sizeof report;
        memcpy(buf, report, n);
        return (int)n;
    },
    [](const struct device *, uint8_t type, uint8_t id, uint16_t length, const uint8_t *buf) -> int {
        // The payload is appended as raw bytes, so a report of 0x07 ends the event text with the
        // character \x07. Any length other than 1 is refused after logging.
        hid_log.add("set " + std::to_string(type) + " " + std::to_string(id) + " " +
                    std::string((const char *)buf, length));
        return length == 1 ? 0 : -EINVAL;
    },
    [](const struct device *, uint8_t protocol) { hid_log.add("protocol " + std::to_string(protocol)); },
};

// Plays the host's HID driver. A SOCK_SEQPACKET socket keeps message boundaries, so one recv()
// yields exactly one message and tests can compare it whole. The destructor closes the socket,
// which the firmware sees as the driver leaving.
struct HidClient {
    int fd = -1;
    explicit HidClient(const std::string &path) {
        fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short, so the path always ends in a
        // null byte.
        strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(connect(fd, (struct sockaddr *)&addr, sizeof addr), 0) << strerror(errno);
    }
    ~HidClient() { close(fd); }
    std::vector<uint8_t> recv_message() {
        std::vector<uint8_t> b(8192);
        ssize_t n = recv(fd, b.data(), b.size(), 0);
        // A closed connection or an error gives an empty vector, which then fails the caller's
        // comparison.
        b.resize(n > 0 ? (size_t)n : 0);
        return b;
    }
    // Takes the next message as the reply, so no input report may be waiting in the socket when
    // this is called.
    std::vector<uint8_t> request(std::vector<uint8_t> msg) {
        EXPECT_EQ(send(fd, msg.data(), msg.size(), 0), (ssize_t)msg.size());
        return recv_message();
    }
};

TEST_F(UsbDevice, HidSocketRoundTrip) {
    const struct device *hid = usbd_hid_get();
    ASSERT_EQ(usbd_hid_register(hid, kReportDescriptor, sizeof kReportDescriptor, &hid_ops), 0);
    ASSERT_EQ(usbd_hid_set_boot_device(hid, 1), 0);
    build({"cdc_acm_0", "msc_0", "hid_0"});
    ASSERT_EQ(usbd_enable(ctx), 0);
    const uint8_t keys[] = {1, 0, 0, 4, 0, 0, 0, 0, 0};
    EXPECT_EQ(usbd_hid_submit_report(hid, keys, sizeof keys), -EACCES) << "no host driver yet";
    // Drops events from before the client connects, so the later check for exactly "ready" covers
    // the connection alone.
    hid_log.take();

    {
        // The enclosing block sets the client's lifetime: leaving it closes the socket and sets
        // off the "not ready" event checked afterwards.
        HidClient client(board_file("hid.sock"));
        std::vector<uint8_t> hello = client.recv_message();
        std::vector<uint8_t> want = {0x01, 1};
        want.insert(want.end(), std::begin(kReportDescriptor), std::end(kReportDescriptor));
        EXPECT_EQ(hello, want) << "the boot device and the report descriptor come first";
        // Receiving the greeting does not yet mean that reports are accepted, so submission is
        // retried. Refused attempts send nothing, so the first success leaves a single message:
        // 0x02 followed by the nine bytes unchanged.
        ASSERT_TRUE(wait_for([&] { return usbd_hid_submit_report(hid, keys, sizeof keys) == 0; }));
        std::vector<uint8_t> input = client.recv_message();
        EXPECT_EQ(input, (std::vector<uint8_t>{0x02, 1, 0, 0, 4, 0, 0, 0, 0, 0})) << "one report, one message";
        EXPECT_EQ(hid_log.take(), (std::vector<std::string>{"ready"}));

        struct Case {
            std::vector<uint8_t> request, reply;
            const char *event;  // what the firmware saw, or null
        };
        // A reply starts with the request kind plus 0x80, then 0 or a positive errno value, then
        // any data. A get carries type, id and a length sent low byte first, so 3, 0 means 3. A
        // null event marks requests turned down before reaching the firmware's callbacks, such as
        // a bad type, a short message or an unknown kind.
        const Case cases[] = {
            {{0x10, 0}, {0x90, 0}, "protocol 0"},
            {{0x10, 2}, {0x90, EINVAL}, nullptr},
            {{0x11, 2, 1, 0x07}, {0x91, 0}, "set 2 1 \x07"},
            {{0x11, 2, 1, 0x07, 0x08}, {0x91, EINVAL}, "set 2 1 \x07\x08"},  // the firmware refused it
            {{0x11, 9, 1, 0x07}, {0x91, EINVAL}, nullptr},                   // no such report type
            {{0x12, 1, 3, 3, 0}, {0x92, 0, 3, 0xAA, 0xBB}, "get 1 3 3"},    // cut to the asked length
            {{0x12, 3, 3, 8, 0}, {0x92, ENOTSUP}, "get 3 3 8"},
            {{0x12, 1, 3}, {0x92, EINVAL}, nullptr},  // too short
            {{0x7F}, {0xFF, EINVAL}, nullptr},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "request kind " << (int)c.request[0]);
            EXPECT_EQ(client.request(c.request), c.reply);
            // The log is read straight after the reply, so this also requires the callback to have
            // run before the answer was sent.
            std::vector<std::string> events = hid_log.take();
            if (c.event != nullptr) {
                EXPECT_EQ(events, (std::vector<std::string>{c.event}));
            } else {
                EXPECT_TRUE(events.empty());
            }
        }
    }
    std::vector<std::string> events;
    // The stack notices the closed socket a little later. Since take() empties the log, the events
    // are gathered across polls and none is lost between them; exactly one "not ready" must come
    // out.
    ASSERT_TRUE(wait_for([&] {
        std::vector<std::string> more = hid_log.take();
        events.insert(events.end(), more.begin(), more.end());
        return !events.empty();
    }));
    EXPECT_EQ(events, (std::vector<std::string>{"not ready"}));
    EXPECT_EQ(usbd_hid_submit_report(hid, keys, sizeof keys), -EACCES) << "the client left";

    ASSERT_EQ(usbd_disable(ctx), 0);
    struct stat st;
    EXPECT_NE(stat(board_file("hid.sock").c_str(), &st), 0) << "the socket goes with the device";
}

}  // namespace
