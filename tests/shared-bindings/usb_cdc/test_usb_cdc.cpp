// usb_cdc from Python: what console and data are before and after the device is built, and the
// data channel's Serial: its 128-byte receive queue (reading, overflow, the interrupt
// character), the time-outs and the other properties. The bytes the host sends are handed to
// the channel's receive side directly, as the USB stack's thread would.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "../../supervisor/usb/usb_fixture.h"
#include "py/runtime.h"
#include "shared-module/usb_cdc/__init__.h"
#include "shared/runtime/interrupt_char.h"

namespace {

class UsbCdc : public UsbFixture {
  protected:
    // Builds the device with both serial functions.
    void build_with_data() {
        ASSERT_EQ(py("import usb_cdc\nusb_cdc.enable(console=True, data=True)"), "");
        build();
        ASSERT_NE(usb_cdc_data_obj(), nullptr);
        py("d = usb_cdc.data");
    }
    void host_sends(const std::string &bytes) {
        usb_cdc_serial_receive(usb_cdc_data_obj(), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
};

TEST_F(UsbCdc, ObjectsExistOnlyForOfferedFunctions) {
    EXPECT_EQ(py("import usb_cdc\nprint(usb_cdc.console, usb_cdc.data)"), "None None\n") << "not built yet";
    EXPECT_EQ(py("usb_cdc.enable(True)"), "TypeError: extra positional arguments given\n");
    EXPECT_EQ(py("usb_cdc.enable(console=False, data=True)"), "");
    build();
    EXPECT_EQ(py("print(usb_cdc.console, type(usb_cdc.data) is usb_cdc.Serial)"), "None True\n");
    EXPECT_EQ(py("usb_cdc.disable()"), "RuntimeError: Cannot change USB devices now\n");
    EXPECT_EQ(py("usb_cdc.Serial()"), "TypeError: can't create 'Serial' instances\n");
}

TEST_F(UsbCdc, TheConsoleIsTheBoardsConsoleChannel) {
    build();
    EXPECT_EQ(py("import usb_cdc\nc = usb_cdc.console\nprint(c.connected, c.in_waiting, c.out_waiting, c.timeout)"), "True 0 0 None\n");
    EXPECT_EQ(usb_console_channel(), lk_console_channel_get());
}

TEST_F(UsbCdc, ReadingTheQueue) {
    build_with_data();
    EXPECT_EQ(py("print(d.timeout)\nd.timeout = 0"), "None\n") << "waits for ever until set";
    host_sends("hello\nworld");
    EXPECT_EQ(py("print(d.in_waiting, d.readline(), d.read(3))"), "11 b'hello\\n' b'wor'\n");
    EXPECT_EQ(py("b = bytearray(4)\nprint(d.readinto(b), b)"), "2 bytearray(b'ld\\x00\\x00')\n");
    host_sends("a\nb\n");
    EXPECT_EQ(py("print(d.readlines())"), "[b'a\\n', b'b\\n']\n");
    host_sends("junk");
    EXPECT_EQ(py("d.reset_input_buffer()\nd.reset_output_buffer()\nprint(d.in_waiting)"), "0\n");
    EXPECT_EQ(py("print(d.write(b'abc'), d.out_waiting, d.connected)"), "3 0 True\n") << "nobody listens: dropped";
}

TEST_F(UsbCdc, AFullQueueDropsBytesUntilAReadTakesSome) {
    build_with_data();
    host_sends(std::string(100, 'a') + std::string(40, 'b'));
    EXPECT_EQ(py("print(d.in_waiting)"), "128\n");
    host_sends("c");
    EXPECT_EQ(py("print(d.in_waiting)"), "128\n");
    EXPECT_EQ(py("print(d.read(1))"), "b'a'\n");
    // Room for one: 'd' goes in, 'e' is dropped.
    host_sends("de");
    EXPECT_EQ(py("print(d.read(128) == b'a' * 99 + b'b' * 28 + b'd')"), "True\n");
}

TEST_F(UsbCdc, TheInterruptCharacterStopsTheProgramAndDropsTypedAhead) {
    build_with_data();
    vn_hal_set_interrupt_char(CHAR_CTRL_C);
    host_sends("typed\x03" "after");
    vn_hal_set_interrupt_char(-1);
    EXPECT_TRUE(vn_pending_exception_is_set());
    EXPECT_EQ(py("pass"), "KeyboardInterrupt: \n");
    EXPECT_EQ(py("print(d.read(d.in_waiting))"), "b'after'\n");
    // Unarmed, Ctrl-C is an ordinary byte.
    host_sends("\x03");
    EXPECT_EQ(py("print(d.read(1))"), "b'\\x03'\n");
}

TEST_F(UsbCdc, TimeOuts) {
    build_with_data();
    struct Case {
        const char *set;
        const char *reads;
    };
    const Case cases[] = {
        {"d.timeout = 0", "0.0"},
        {"d.timeout = 0.1", "0.1"},
        {"d.timeout = 2", "2.0"},
        {"d.timeout = None", "None"},
        {"d.timeout = -1", "ValueError: timeout must be >= 0"},
        {"d.timeout = 'x'", "TypeError"},
        {"d.write_timeout = 0.25", "0.25"},
        {"d.write_timeout = -0.5", "ValueError: write_timeout must be >= 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        std::string attr = std::string(c.set).find("write_") != std::string::npos ? "d.write_timeout" : "d.timeout";
        std::string out = py(std::string(c.set) + "\nprint(" + attr + ")");
        EXPECT_EQ(out.substr(0, strlen(c.reads)), c.reads) << out;
    }
    // A reader with time-out 0 takes what is there and does not wait.
    py("d.timeout = 0");
    host_sends("xy");
    EXPECT_EQ(py("print(d.read(5), d.read(1))"), "b'xy' b''\n");
    // With a time-out a read that runs dry returns what came.
    py("d.timeout = 0.05");
    host_sends("zw");
    EXPECT_EQ(py("print(d.read(5))"), "b'zw'\n");
}

// A program waiting for ever on the data channel is stopped by Ctrl-C from the host. The host
// keeps sending it until the program has stopped; what comes before the program arms the
// interrupt character is read and dropped by the program itself.
TEST_F(UsbCdc, CtrlCStopsABlockedRead) {
    build_with_data();
    std::atomic<bool> done{false};
    std::thread host([&] {
        while (!done) {
            host_sends("\x03");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::string out = py("d.timeout = None\nwhile True:\n    d.read(1)");
    done = true;
    host.join();
    EXPECT_EQ(out, "KeyboardInterrupt: \n");
}

}  // namespace
