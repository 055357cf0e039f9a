// The status line: its exact bytes, where it goes, and when it is not written at all; and the
// console fan-out it relies on (which output gets what, which input is read first).
#include <gtest/gtest.h>

#include <string>

#include "../../shared/fake_console.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/version.h"

namespace {

using console_test::FakeConsole;

// A display terminal stand-in: records what it is given and when its status line is cleared.
struct Display {
    static std::string written;
    static int cleared;
    static uint32_t take;  // how much of each write it takes (UINT32_MAX: everything)
    static bool started() { return true; }
    static uint32_t write(const char *text, uint32_t length) {
        written.append(text, length);
        return length < take ? length : take;
    }
    static void clear_status_line() { cleared++; }
};
std::string Display::written;
int Display::cleared = 0;
uint32_t Display::take = UINT32_MAX;
const serial_endpoint_t display_endpoint = {Display::started, nullptr, nullptr, Display::write};

const std::string kLine = std::string("\x1b]0;\xf0\x9f\x90\x8dWi-Fi: off | Done | ") + LARKSPIN_VERSION + "\x1b\\";
const std::string kClear = "\x1b]0;\x1b\\";

class StatusBar : public ::testing::Test {
  protected:
    void SetUp() override {
        supervisor_status_bar_init();
        background_callback_run_all();
        console.take_output();
        Display::written.clear();
        Display::cleared = 0;
        Display::take = UINT32_MAX;
    }
    void TearDown() override {
        serial_set_display_terminal(nullptr);
        supervisor_status_bar_set_display_clear_hook(nullptr);
    }
    supervisor_status_bar_obj_t *bar() { return &shared_module_supervisor_status_bar_obj; }

    FakeConsole console;
};

TEST_F(StatusBar, TheLineIsATerminalTitle) {
    supervisor_status_bar_update();
    EXPECT_EQ(console.take_output(), kLine);
    EXPECT_TRUE(bar()->updated);

    console_test::Screen screen;
    screen.feed(kLine);
    EXPECT_EQ(screen.titles, 1);
    EXPECT_EQ(screen.cursor_col, 0u) << "a title moves nothing";
}

TEST_F(StatusBar, WithNoConsoleConnectedNothingIsWrittenButItCounts) {
    console.set_connected(false);
    supervisor_status_bar_update();
    EXPECT_EQ(console.take_output(), "");
    EXPECT_TRUE(bar()->updated);
    // The blocking was for the line only.
    serial_write("after");
    EXPECT_EQ(console.take_output(), "after");
}

TEST_F(StatusBar, SuspendedNothingIsWrittenUntilTheResume) {
    supervisor_status_bar_suspend();
    supervisor_status_bar_update();
    supervisor_status_bar_request_update(true);
    background_callback_run_all();
    supervisor_status_bar_clear();
    EXPECT_EQ(console.take_output(), "") << "the raw REPL and boot.py must not see it";

    supervisor_status_bar_resume();
    background_callback_run_all();
    EXPECT_EQ(console.take_output(), kLine) << "the update asked for meanwhile";
    background_callback_run_all();
    EXPECT_EQ(console.take_output(), "") << "once";
}

TEST_F(StatusBar, RequestsWriteOnlyWhenForcedOrChanged) {
    supervisor_status_bar_request_update(false);
    background_callback_run_all();
    EXPECT_EQ(console.take_output(), "") << "nothing changed";
    supervisor_status_bar_request_update(true);
    EXPECT_EQ(console.take_output(), "") << "it waits for the background queue";
    background_callback_run_all();
    EXPECT_EQ(console.take_output(), kLine);
}

TEST_F(StatusBar, SwitchingTheConsoleOutput) {
    // Before any line was written there is no title to clear; the line itself is blocked.
    shared_module_supervisor_status_bar_set_console(bar(), false);
    EXPECT_EQ(console.take_output(), "");
    EXPECT_TRUE(bar()->updated);
    shared_module_supervisor_status_bar_set_console(bar(), true);
    EXPECT_EQ(console.take_output(), kClear + kLine);

    // Off: the title is emptied first, then the line goes to the display only.
    shared_module_supervisor_status_bar_set_console(bar(), false);
    EXPECT_EQ(console.take_output(), kClear);
    EXPECT_FALSE(shared_module_supervisor_status_bar_get_console(bar()));
    // The same value again does nothing.
    shared_module_supervisor_status_bar_set_console(bar(), false);
    EXPECT_EQ(console.take_output(), "");
    shared_module_supervisor_status_bar_set_console(bar(), true);
    EXPECT_EQ(console.take_output(), kClear + kLine);
}

TEST_F(StatusBar, SwitchingTheDisplayOutput) {
    serial_set_display_terminal(&display_endpoint);
    supervisor_status_bar_set_display_clear_hook(Display::clear_status_line);
    supervisor_status_bar_update();
    EXPECT_EQ(Display::written, kLine);
    EXPECT_EQ(console.take_output(), kLine);

    Display::written.clear();
    shared_module_supervisor_status_bar_set_display(bar(), false);
    EXPECT_EQ(Display::cleared, 1);
    EXPECT_EQ(Display::written, "") << "the line goes to the console only";
    EXPECT_EQ(console.take_output(), kLine);
    EXPECT_FALSE(shared_module_supervisor_status_bar_get_display(bar()));

    // Clearing the title is for the console; the display clears its own line.
    shared_module_supervisor_status_bar_set_console(bar(), false);
    EXPECT_EQ(Display::written, "");
    shared_module_supervisor_status_bar_set_display(bar(), true);
    EXPECT_EQ(Display::cleared, 2);
    EXPECT_EQ(Display::written, kLine);
}

// ---- the fan-out --------------------------------------------------------------------------------

TEST_F(StatusBar, FanOutFeedsEveryOutputTheSameCookedBytes) {
    serial_set_display_terminal(&display_endpoint);
    serial_write("a\nb\r\n");
    EXPECT_EQ(Display::written, "a\r\nb\r\n");
    EXPECT_EQ(console.take_output(), "a\r\nb\r\n");

    // Blocking one output leaves the other.
    Display::written.clear();
    bool was = serial_console_write_disable(true);
    EXPECT_FALSE(was);
    serial_write("x");
    EXPECT_EQ(serial_console_write_disable(was), true);
    was = serial_display_write_disable(true);
    serial_write("y");
    serial_display_write_disable(was);
    EXPECT_EQ(Display::written, "x");
    EXPECT_EQ(console.take_output(), "y");
}

TEST_F(StatusBar, WriteReportsWhatTheDisplayTook) {
    EXPECT_EQ(serial_write_substring("abc\n", 4), 4u) << "no display: everything";
    serial_set_display_terminal(&display_endpoint);
    Display::take = 2;
    EXPECT_EQ(serial_write_substring("abcd", 4), 2u);
    Display::take = UINT32_MAX;
    EXPECT_EQ(serial_write_substring("ab\ncd", 5), 5u) << "the CR cooking adds is not counted";
    EXPECT_EQ(serial_write_substring("", 0), 0u);
}

TEST_F(StatusBar, InputComesFromTheWebSocketFirst) {
    console.type("w");
    EXPECT_GE(serial_bytes_available(), 1u);
    EXPECT_EQ(serial_read(), 'w');
    EXPECT_TRUE(serial_connected());
}

}  // namespace
