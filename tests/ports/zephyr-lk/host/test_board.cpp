// The host board's identity and randomness.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "../test_support.h"
#include "host/host.h"
#include "rtos/hwinfo.h"
#include "rtos/random.h"

namespace {

// A negative result would make the end pointer precede the start, so it is treated as length 0
// after the failure is recorded.
std::vector<uint8_t> device_id() {
    uint8_t buf[32] = {};
    int n = hwinfo_get_device_id(buf, sizeof buf);
    EXPECT_GT(n, 0);
    return std::vector<uint8_t>(buf, buf + (n > 0 ? n : 0));
}

TEST(Board, DeviceIdIsStableForOneBoardDirectory) {
    TempDir a, b;
    ASSERT_TRUE(lk_host_set_board_dir(a.path.c_str()));
    std::vector<uint8_t> first = device_id();
    EXPECT_EQ(first.size(), 8u);
    EXPECT_EQ(device_id(), first);
    struct stat st;
    // The identity is kept as a file in the board directory, which is why switching back to the
    // first directory below brings the first identity back.
    ASSERT_EQ(stat((a.path + "/device_id.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 8);

    ASSERT_TRUE(lk_host_set_board_dir(b.path.c_str()));
    EXPECT_NE(device_id(), first) << "another board, another chip (64 random bits)";
    ASSERT_TRUE(lk_host_set_board_dir(a.path.c_str()));
    EXPECT_EQ(device_id(), first);

    uint8_t two[2];
    // A buffer shorter than the identity gets its leading bytes, and the result is the number
    // stored, here 2 of 8.
    EXPECT_EQ(hwinfo_get_device_id(two, 2), 2);
    EXPECT_EQ(two[0], first[0]);
}

TEST(Board, RandomBytesComeFromTheKernel) {
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_EQ(sys_csrand_get(a, sizeof a), 0);
    sys_rand_get(b, sizeof b);
    // Two equal 32-byte results would have a chance of 1 in 2^256, so equality means a broken
    // source.
    EXPECT_NE(std::vector<uint8_t>(a, a + 32), std::vector<uint8_t>(b, b + 32));
    EXPECT_NE(std::vector<uint8_t>(a, a + 32), std::vector<uint8_t>(32, 0));
}

TEST(Board, AProcessNotStartedByAResetIsAPowerOn) {
    uint32_t cause = 0;
    ASSERT_EQ(hwinfo_get_reset_cause(&cause), 0);
    EXPECT_EQ(cause, RESET_POR);
}

}  // namespace
