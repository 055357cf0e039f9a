// The simulated GPIO controllers: what a line reads for each way it is driven, active-low
// lines, interrupts and their callbacks, and the outside port in the board directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "../test_support.h"
#include "host/gpio.h"
#include "host/host.h"
#include "rtos/gpio.h"
#include "rtos/kernel.h"

namespace {

// Tests the simulated GPIO controllers from both sides: the firmware calls that configure, set and
// read a line, and the outside that drives it, either by direct host calls or over a socket in the
// board directory. The level on a pad results from the line's flags, its output latch, the outside
// drive and the pulls, and a change of that level is what triggers edge interrupts and watch
// messages. Line state belongs to global devices, so the fixture resets it before and after every
// test.
const struct device *const gpio0 = &lk_gpio0_device;

class Gpio : public ::testing::Test {
  protected:
    void SetUp() override { lk_host_gpio_reset(); }
    void TearDown() override { lk_host_gpio_reset(); }
};

// One way of driving a line and the pad level it must give. The latch is the value the program
// sets, whether or not the line is an output.
struct PadCase {
    gpio_flags_t flags;
    int latch;
    int outside;  // -1 nothing
    const char *level;  // "0", "1" or "float"
};

TEST_F(Gpio, PadLevelFollowsWhoDrivesTheLine) {
    // Open drain drives only 0 and open source only 1. With the other latch value the line is
    // released: the outside decides, then a pull, and with neither it floats.
    const PadCase cases[] = {
        {GPIO_OUTPUT, 1, -1, "1"},
        {GPIO_OUTPUT, 0, 1, "0"},  // a push-pull output wins
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 0, 1, "0"},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 1, 0, "0"},  // released: the outside pulls it low
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN | GPIO_PULL_UP, 1, -1, "1"},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 1, -1, "float"},
        {GPIO_OUTPUT | GPIO_OPEN_SOURCE, 1, 0, "1"},
        {GPIO_OUTPUT | GPIO_OPEN_SOURCE, 0, 1, "1"},
        {GPIO_INPUT, 0, 1, "1"},
        {GPIO_INPUT | GPIO_PULL_UP, 0, -1, "1"},
        {GPIO_INPUT | GPIO_PULL_UP, 0, 0, "0"},
        {GPIO_INPUT | GPIO_PULL_DOWN, 0, -1, "0"},
        {GPIO_INPUT, 1, -1, "float"},
    };
    for (const PadCase &c : cases) {
        SCOPED_TRACE(c.flags);
        // Without this reset, the outside drive and latch of one case would leak into the next.
        lk_host_gpio_reset();
        ASSERT_EQ(gpio_pin_configure(gpio0, 7, c.flags), 0);
        ASSERT_EQ(gpio_pin_set_raw(gpio0, 7, c.latch), 0);
        ASSERT_EQ(lk_host_gpio_drive(gpio0, 7, c.outside), 0);
        std::string state = lk_host_gpio_describe(gpio0, 7);
        // The spaces on both sides make this match a whole field of the description.
        EXPECT_NE(state.find(std::string(" level=") + c.level + " "), std::string::npos) << state;
        // A floating line reads as 0.
        int reads = std::string(c.level) == "1" ? 1 : 0;
        EXPECT_EQ(gpio_pin_get_raw(gpio0, 7), reads) << state;
    }
    lk_host_gpio_reset();
    // After the reset the line is neither input nor output, so even an outside 1 does not get
    // through.
    lk_host_gpio_drive(gpio0, 7, 1);
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 7), 0) << "a disconnected line reads nothing";
}

TEST_F(Gpio, ConfigurationAndErrors) {
    // Valid lines end at 29 here and at 2 on the other controller, so 30 and 3 are the first
    // numbers past each end.
    EXPECT_EQ(gpio_pin_configure(gpio0, 30, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(&lk_cyw43_gpio_device, 3, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 30), -EINVAL);
    // Two pulls at once are reported as unsupported, while contradictory initial levels are an
    // invalid argument.
    EXPECT_EQ(gpio_pin_configure(gpio0, 1, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN), -ENOTSUP);
    EXPECT_EQ(gpio_pin_configure(gpio0, 1, GPIO_OUTPUT_LOW | GPIO_OUTPUT_INIT_HIGH), -EINVAL);
    EXPECT_EQ(lk_host_gpio_drive(gpio0, 1, 2), -EINVAL);

    // Active low: logical values are inverted, initial levels too.
    ASSERT_EQ(gpio_pin_configure(gpio0, 2, GPIO_OUTPUT_ACTIVE | GPIO_ACTIVE_LOW), 0);
    // Active on an active-low line means a pad level of 0, although the logical read gives 1.
    EXPECT_EQ(lk_host_gpio_level(gpio0, 2), 0);
    EXPECT_EQ(gpio_pin_get(gpio0, 2), 1);
    gpio_pin_set(gpio0, 2, 0);
    EXPECT_EQ(lk_host_gpio_level(gpio0, 2), 1);
    gpio_pin_toggle(gpio0, 2);
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 2), 0);
    gpio_flags_t flags = 0;
    ASSERT_EQ(gpio_pin_get_config(gpio0, 2, &flags), 0);
    // The initial level is not part of the configuration read back; only direction and polarity
    // remain.
    EXPECT_EQ(flags, GPIO_OUTPUT | GPIO_ACTIVE_LOW);
    // An output configured without an initial level keeps its latch.
    gpio_pin_set_raw(gpio0, 3, 1);
    gpio_pin_configure(gpio0, 3, GPIO_OUTPUT);
    // The latch was set to 1 while the line was not yet an output, and shows on the pad once it
    // is.
    EXPECT_EQ(lk_host_gpio_level(gpio0, 3), 1);
}

std::atomic<int> calls{0};
std::atomic<gpio_port_pins_t> last_pins{0};
std::atomic<bool> in_isr{false};

// Both callbacks of the test use this handler, so a call for the wrong line would show up as an
// extra count.
void on_interrupt(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins) {
    calls++;
    last_pins = pins;
    in_isr = k_is_in_isr();
}

TEST_F(Gpio, EdgeAndLevelInterruptsCallTheirCallbacks) {
    calls = 0;
    // These live on the stack and the controller links them into its list, so both have to be
    // removed before the test returns.
    struct gpio_callback cb, other;
    gpio_init_callback(&cb, on_interrupt, BIT(4));
    gpio_init_callback(&other, on_interrupt, BIT(9));
    ASSERT_EQ(gpio_add_callback(gpio0, &cb), 0);
    // Were the second add to register it twice, the first edge below would count 2.
    ASSERT_EQ(gpio_add_callback(gpio0, &cb), 0);  // once only
    ASSERT_EQ(gpio_add_callback(gpio0, &other), 0);
    gpio_pin_configure(gpio0, 4, GPIO_INPUT | GPIO_PULL_DOWN);
    gpio_pin_interrupt_configure(gpio0, 4, GPIO_INT_EDGE_RISING);

    lk_host_gpio_drive(gpio0, 4, 1);
    // Checked without waiting: the callback has run by the time the drive call returns.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last_pins, BIT(4));
    EXPECT_TRUE(in_isr) << "callbacks run in interrupt context";
    lk_host_gpio_drive(gpio0, 4, 0);
    lk_host_gpio_drive(gpio0, 4, 0);
    EXPECT_EQ(calls, 1) << "a falling edge and no edge";
    // The pull-down holds the line at 0, the level it already had, so releasing it makes no edge.
    lk_host_gpio_drive(gpio0, 4, -1);  // back to the pull: no change

    gpio_pin_interrupt_configure(gpio0, 4, GPIO_INT_EDGE_BOTH);
    lk_host_gpio_drive(gpio0, 4, 1);
    lk_host_gpio_drive(gpio0, 4, 0);
    // One from the first rising edge, plus one for each of the two changes above.
    EXPECT_EQ(calls, 3);

    // A level interrupt fires as soon as it is enabled while its level holds.
    gpio_pin_interrupt_configure(gpio0, 4, GPIO_INT_LEVEL_LOW);
    EXPECT_EQ(calls, 4);

    // The program's own output change counts as well (the pad changes).
    gpio_pin_interrupt_configure(gpio0, 4, GPIO_INT_EDGE_FALLING);
    // Going high is a rising edge and does not count here; only the change to 0 in the next line
    // does.
    gpio_pin_configure(gpio0, 4, GPIO_OUTPUT_HIGH);
    gpio_pin_set_raw(gpio0, 4, 0);
    EXPECT_EQ(calls, 5);

    gpio_pin_interrupt_configure(gpio0, 4, GPIO_INT_DISABLE);
    gpio_pin_set_raw(gpio0, 4, 1);
    gpio_pin_set_raw(gpio0, 4, 0);
    EXPECT_EQ(calls, 5);

    // Enabled again so that the removed callback is the only reason for the silence below.
    gpio_pin_interrupt_configure(gpio0, 4, GPIO_INT_EDGE_BOTH);
    EXPECT_EQ(gpio_remove_callback(gpio0, &cb), 0);
    EXPECT_EQ(gpio_remove_callback(gpio0, &cb), -EINVAL);
    gpio_pin_set_raw(gpio0, 4, 1);
    EXPECT_EQ(calls, 5) << "removed, and the other callback watches another line";
    gpio_remove_callback(gpio0, &other);
}

// ---- the outside port ------------------------------------------------------------------------

struct Peer {
    // Stays -1 when the connection fails, which is how a test finds out.
    int fd = -1;
    // Bytes received beyond the last returned line. One read can bring several lines or only part
    // of one.
    std::string pending;
    explicit Peer(const std::string &path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Peer() {
        if (fd >= 0) {
            close(fd);
        }
    }
    void send_line(const std::string &line) {
        std::string text = line + "\n";
        // A failed check leaves only this function; the caller goes on and then gets an empty
        // line.
        ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    }
    // The next line (without its newline); empty after 10 s without one.
    std::string line() {
        // One deadline for the whole line, so data trickling in without a newline cannot extend
        // the wait.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        size_t nl;
        while ((nl = pending.find('\n')) == std::string::npos) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           until - std::chrono::steady_clock::now())
                           .count();
            struct pollfd p = {fd, POLLIN, 0};
            // The first test keeps a negative timeout from poll, which would wait without limit.
            if (left <= 0 || poll(&p, 1, left) <= 0) {
                return "";
            }
            char buf[512];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) {
                return "";
            }
            pending.append(buf, (size_t)n);
        }
        std::string out = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return out;
    }
    // Fits requests answered by a single line; longer answers are read with send_line and repeated
    // calls of line.
    std::string ask(const std::string &request) {
        send_line(request);
        return line();
    }
};

TEST_F(Gpio, OutsidePortReadsAndDrivesLines) {
    TempDir dir;
    // The socket is created in the board directory, so the directory has to be set before serving
    // starts.
    ASSERT_TRUE(lk_host_set_board_dir(dir.path.c_str()));
    ASSERT_TRUE(lk_host_gpio_serve());
    Peer peer(dir.path + "/gpio.sock");
    ASSERT_GE(peer.fd, 0);

    gpio_pin_configure(gpio0, 5, GPIO_INPUT | GPIO_PULL_UP);
    lk_gpio_pin_set_owner(gpio0, 5, "DigitalInOut");
    EXPECT_EQ(peer.ask("get gpio0.5"),
              "gpio0.5 dir=in drive=push-pull pull=up latch=0 outside=none level=1 irq=off owner=DigitalInOut");
    EXPECT_EQ(peer.ask("drive gpio0.5 low"), "ok");
    EXPECT_EQ(gpio_pin_get(gpio0, 5), 0) << "the firmware sees what the outside drives";
    EXPECT_EQ(peer.ask("drive gpio0.5 none"), "ok");
    EXPECT_EQ(gpio_pin_get(gpio0, 5), 1);

    EXPECT_EQ(peer.ask("get gpio0.30"), "error bad request: get gpio0.30");
    EXPECT_EQ(peer.ask("drive gpio0.5 sideways"), "error bad request: drive gpio0.5 sideways");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(peer.ask("get cyw43.2").rfind("cyw43.2 dir=none ", 0), 0u);

    peer.send_line("lines");
    int n = 0;
    // An empty line stops the loop too, so a missing end marker fails the count and does not loop
    // forever.
    for (std::string l = peer.line(); l != "end" && !l.empty(); l = peer.line()) {
        n++;
    }
    // 30 lines on gpio0 and 3 on cyw43.
    EXPECT_EQ(n, 33);

    // A connection of its own keeps change messages from mixing with answers to the first peer.
    // The ok is read before the line is touched, so the watch is surely in place by then.
    Peer watcher(dir.path + "/gpio.sock");
    EXPECT_EQ(watcher.ask("watch"), "ok");
    gpio_pin_configure(gpio0, 6, GPIO_OUTPUT_HIGH);
    EXPECT_EQ(watcher.line(),
              "change gpio0.6 dir=out drive=push-pull pull=none latch=1 outside=none level=1 irq=off owner=-");
    gpio_pin_set(gpio0, 6, 0);
    std::string change = watcher.line();
    EXPECT_NE(change.find("change gpio0.6 dir=out "), std::string::npos) << change;
    EXPECT_NE(change.find(" latch=0 outside=none level=0 "), std::string::npos) << change;
}

}  // namespace
