// The boot_out.txt capture in the console funnel: cooking of line ends, and the truncation that
// keeps the file at exactly 512 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/shared/serial.h"

namespace {

const std::string kMarker = "[truncated due to length]\n";

class BootOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing ends in CR before the test's first write.
        serial_write("\n");
        capture.len = 0;
        boot_output = &capture;
    }
    void TearDown() override { boot_output = nullptr; }

    std::string captured() const { return std::string(capture.data, capture.len); }

    boot_output_t capture;
};

TEST_F(BootOutput, LineEndsAreCookedOnceEvenAcrossWrites) {
    struct Case {
        std::vector<std::string> writes;
        std::string expected;
    };
    const Case cases[] = {
        {{"abc\n"}, "abc\r\n"},
        {{"a\r\nb\n\n"}, "a\r\nb\r\n\r\n"},
        {{"a\r", "\nb"}, "a\r\nb"},  // a CR LF split between two writes
        {{"\n", "\n"}, "\r\n\r\n"},
        {{"x\x04\x1b[2K"}, "x\x04\x1b[2K"},  // control bytes pass
    };
    for (const Case &c : cases) {
        SetUp();
        for (const std::string &w : c.writes) {
            vn_hal_stdout_tx_strn(w.data(), w.size());
        }
        EXPECT_EQ(captured(), c.expected);
    }
}

TEST_F(BootOutput, CookedWriterStartsEachCallAfresh) {
    // Python's writer treats a CR that ended the previous call as not there.
    vn_hal_stdout_tx_strn_cooked("a\r", 2);
    vn_hal_stdout_tx_strn_cooked("\nb\r\n", 4);
    EXPECT_EQ(captured(), "a\r\r\nb\r\n");
}

TEST_F(BootOutput, TruncatesToExactlyTheCapacity) {
    struct Case {
        const char *name;
        std::vector<std::string> writes;
        size_t kept;  // captured bytes before the marker
    };
    const std::string at_limit(BOOT_OUTPUT_LIMIT, 'a');
    const Case cases[] = {
        {"one write past the limit", {std::string(600, 'b')}, BOOT_OUTPUT_LIMIT},
        {"limit reached, then one byte", {at_limit, "c"}, BOOT_OUTPUT_LIMIT},
        {"limit passed by the CR that cooking adds", {std::string(BOOT_OUTPUT_LIMIT - 1, 'd'), "\n"},
         BOOT_OUTPUT_LIMIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const std::string &w : c.writes) {
            vn_hal_stdout_tx_strn(w.data(), w.size());
        }
        ASSERT_EQ(capture.len, BOOT_OUTPUT_CAPACITY);
        EXPECT_EQ(captured().substr(c.kept), kMarker);
        EXPECT_EQ(boot_output, nullptr) << "the capture ends at the marker";
    }
}

TEST_F(BootOutput, ExactlyAtTheLimitKeepsCapturing) {
    std::string text(BOOT_OUTPUT_LIMIT, 'e');
    vn_hal_stdout_tx_str(text.c_str());
    EXPECT_EQ(captured(), text);
    EXPECT_EQ(boot_output, &capture);
}

TEST_F(BootOutput, NothingIsAddedAfterTheMarker) {
    std::string text(BOOT_OUTPUT_CAPACITY, 'f');
    vn_hal_stdout_tx_str(text.c_str());
    vn_hal_stdout_tx_str("more\n");
    EXPECT_EQ(capture.len, BOOT_OUTPUT_CAPACITY);
    EXPECT_EQ(captured().substr(BOOT_OUTPUT_LIMIT), kMarker);
}

TEST_F(BootOutput, SupervisorWritesAreNotCaptured) {
    serial_write("\x1b[2K\x1b[0G");
    vn_hal_stdout_tx_str("code.py output:\n");
    EXPECT_EQ(captured(), "code.py output:\r\n");
}

}  // namespace
