// The host console device on a pseudo-terminal: peer tracking, raw byte flow both ways, the
// receive hook, flow control, and waking the main thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.h"
#include "host/console.h"
#include "supervisor/port.h"

namespace {

// Runs the host console device against a real pseudo-terminal. The fixture initialises the port
// and opens the device side, and a test then opens the same path as the peer and pushes bytes
// through in either direction. The order matters: output written before the device has noticed a
// peer is dropped, so tests connect first. The hook records what it sees in a list shared with the
// test under a mutex, and teardown removes the hook again because it is global to the device.
std::vector<uint8_t> hooked;
std::mutex hooked_mutex;
// Returning true consumes the byte, so 0x03 is recorded here but never reaches the receive queue.
bool take_ctrl_c(uint8_t b) {
    std::lock_guard<std::mutex> g(hooked_mutex);
    hooked.push_back(b);
    return b == 0x03;
}

struct Console : ::testing::Test {
    const char *path = nullptr;
    int peer = -1;
    void SetUp() override {
        port_init();
        path = lk_host_console_open_pty();
        ASSERT_NE(path, nullptr);
    }
    void TearDown() override {
        // A test that closes the peer itself sets it back to -1, so the descriptor is not closed
        // twice.
        if (peer >= 0) {
            close(peer);
        }
        lk_host_console_set_rx_hook(nullptr);
        lk_host_console_close();
    }
    void connect() {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        peer = open(path, O_RDWR | O_NOCTTY);
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(wait_for([] { return lk_host_console_connected(); }));
    }
    // Reads from the peer side until `n` bytes came or nothing more arrives for `quiet_ms`.
    std::string peer_read(size_t n, int quiet_ms = 10000) {
        std::string got;
        char buf[512];
        while (got.size() < n) {
            struct pollfd p = {peer, POLLIN, 0};
            // The timeout starts afresh for each chunk, so it limits silence and not the whole
            // read.
            if (poll(&p, 1, quiet_ms) != 1) {
                break;
            }
            ssize_t r = read(peer, buf, sizeof buf);
            if (r <= 0) {
                break;
            }
            got.append(buf, (size_t)r);
        }
        return got;
    }
    std::string console_read(size_t n) {
        std::string got;
        wait_for([&] {
            int b;
            // Negative means an empty queue. The drain takes everything queued, so the result can
            // be longer than n and extra bytes show up in the comparison.
            while ((b = lk_host_console_read()) >= 0) {
                got += (char)b;
            }
            return got.size() >= n;
        });
        return got;
    }
};

TEST_F(Console, ConnectedWhileAPeerHoldsThePseudoTerminal) {
    EXPECT_FALSE(lk_host_console_connected());
    EXPECT_EQ(lk_console_channel_get(), lk_host_console_channel());
    connect();
    close(peer);
    peer = -1;
    EXPECT_TRUE(wait_for([] { return !lk_host_console_connected(); }));
    connect();  // a second peer is seen too
}

TEST_F(Console, BytesPassUnchangedAndTheHookSeesEachOne) {
    connect();
    {
        std::lock_guard<std::mutex> g(hooked_mutex);
        hooked.clear();
    }
    lk_host_console_set_rx_hook(take_ctrl_c);
    const std::string out = "line\nwith\r\nbreaks\x7f";
    lk_host_console_write(out.data(), out.size());
    EXPECT_EQ(peer_read(out.size()), out) << "no newline translation, no echo";
    ASSERT_EQ(write(peer, "a\x03\rb", 4), 4);
    EXPECT_EQ(console_read(3), "a\rb") << "the consumed byte is not queued";
    std::lock_guard<std::mutex> g(hooked_mutex);
    EXPECT_EQ(hooked, std::vector<uint8_t>({'a', 0x03, '\r', 'b'}));
    EXPECT_EQ(lk_host_console_bytes_available(), 0u);
}

TEST_F(Console, OutputWithoutAPeerIsDropped) {
    lk_host_console_write("lost", 4);
    connect();
    lk_host_console_write("kept", 4);
    // Eight bytes would be both words. Only four are expected, so the 200 ms of quiet ends the
    // read.
    EXPECT_EQ(peer_read(8, 200), "kept");
}

TEST_F(Console, ABurstLargerThanTheQueueLosesNothing) {
    connect();
    std::string burst;
    for (int i = 0; i < 20000; i++) {
        burst += (char)('a' + i % 26);
    }
    // The writer needs its own thread: a write blocks once the terminal's buffer is full, and only
    // the reads below make room.
    std::thread writer([&] {
        size_t done = 0;
        while (done < burst.size()) {
            ssize_t w = write(peer, burst.data() + done, burst.size() - done);
            if (w > 0) {
                done += (size_t)w;
            }
        }
    });
    EXPECT_EQ(console_read(burst.size()), burst);
    writer.join();
}

TEST_F(Console, AReceivedByteWakesTheIdleMainThread) {
    ManualClock clock;  // no deadline passes: only the byte can end the idle
    connect();
    port_init();  // forget the wake-ups of connecting
    std::atomic<bool> done{false};
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        (void)!write(peer, "x", 1);
        // If the byte fails to end the idle, this wake-up does, so the test fails on the elapsed
        // time and does not hang.
        if (!wait_for([&] { return done.load(); })) {
            port_wake_main_task();
        }
    });
    auto start = std::chrono::steady_clock::now();
    port_idle_until_interrupt();
    // Has to come before the join, because the sender waits for it.
    done = true;
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(lk_host_console_read(), 'x');
}

}  // namespace
