// usb_hid from Python: the built-in devices, the checks of a custom Device, enable/disable and
// their limits, send_report's id and length rules, set_interface_name.
#include <gtest/gtest.h>

#include <string>

#include "../../supervisor/usb/usb_fixture.h"

namespace {

// Fixture for the tests that drive usb_hid through Python source. The py() calls within one test
// share their globals, so names set in one call are used by the next, and an uncaught exception
// comes back as its "Type: message" line. A configuration is stored with enable() or disable() and
// shows up in usb_hid.devices after usb_setup_with_vm() has run.
class UsbHid : public UsbFixture {
  protected:
    void SetUp() override {
        UsbFixture::SetUp();
        // dev() starts from a complete, valid description with one 4-byte input report under ID 1
        // and lets the keyword arguments replace single entries. A case such as dev(usage=0)
        // therefore differs from a valid device in that one value.
        py("import usb_hid\n"
           "def dev(**kw):\n"
           "    a = dict(report_descriptor=b'\\x05\\x01', usage_page=1, usage=2, report_ids=(1,),\n"
           "             in_report_lengths=(4,), out_report_lengths=(0,))\n"
           "    a.update(kw)\n"
           "    return usb_hid.Device(**a)\n");
    }
};

TEST_F(UsbHid, BuiltInDevices) {
    EXPECT_EQ(py("D = usb_hid.Device\n"
                 "print([(d.usage_page, d.usage) for d in (D.KEYBOARD, D.MOUSE, D.CONSUMER_CONTROL)])"),
              "[(1, 6), (1, 2), (12, 1)]\n");
    EXPECT_EQ(py("D.KEYBOARD.usage = 3"), "AttributeError: can't set attribute 'usage'\n");
    // Before the device is built every instance sees the stored defaults.
    usb_setup_with_vm();
    // The usages 6, 2, 1 are those of the keyboard, mouse and consumer control above, in the same
    // order.
    EXPECT_EQ(py("print([d.usage for d in usb_hid.devices])"), "[6, 2, 1]\n");
}

TEST_F(UsbHid, ACustomDeviceIsChecked) {
    struct Case {
        const char *args;
        const char *error;
    };
    // The accepted rows mark the edges: usage may be 0 although usage_page may not, six report IDs
    // pass and seven do not, and ID 0 is allowed as the sole report. With report_ids=(1, 2) the
    // two length tuples keep their single entry from dev(), so the mismatch is 2 against 1. The
    // seven-ID row grows the three sequences together, so that the count limit answers and not the
    // mismatch check.
    const Case cases[] = {
        {"", ""},
        {"usage_page=0", "ValueError: usage_page must be 1-65535"},
        {"usage_page=0x10000", "ValueError: usage_page must be 1-65535"},
        {"usage=-1", "ValueError: usage must be 0-65535"},
        {"usage=0", ""},
        {"report_ids=(1, 2)", "ValueError: report_ids, in_report_lengths, and out_report_lengths must all be the same length"},
        {"report_ids=(), in_report_lengths=(), out_report_lengths=()", "ValueError: report_ids length must be 1-6"},
        {"report_ids=range(1, 8), in_report_lengths=[1] * 7, out_report_lengths=[0] * 7",
         "ValueError: report_ids length must be 1-6"},
        {"report_ids=range(1, 7), in_report_lengths=[1] * 6, out_report_lengths=[0] * 6", ""},
        {"report_ids=(256,)", "ValueError: report_ids must be 0-255"},
        {"in_report_lengths=(-1,)", "ValueError: in_report_lengths must be 0-255"},
        {"out_report_lengths=(300,)", "ValueError: out_report_lengths must be 0-255"},
        {"report_ids=(0,)", ""},
        {"report_ids=(1, 0), in_report_lengths=(1, 1), out_report_lengths=(0, 0)",
         "ValueError: report_id 0 length must be 1"},
        {"report_descriptor=5", "TypeError: object with buffer protocol required"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // An empty error means the device is accepted. A refused device raises before print('ok')
        // runs, so the error line is then the whole output.
        std::string want = c.error[0] == '\0' ? "ok\n" : std::string(c.error) + "\n";
        EXPECT_EQ(py(std::string("dev(") + c.args + ")\nprint('ok')"), want);
    }
    // Calls the constructor directly, since dev() would fill in the missing arguments.
    EXPECT_EQ(py("usb_hid.Device(usage_page=1)"), "TypeError: 'report_descriptor' argument required\n");
}

TEST_F(UsbHid, EnableTakesUpToEightDevicesAndABootDevice) {
    // Nine references to one device: the number of entries counts, not the number of distinct
    // objects.
    EXPECT_EQ(py("usb_hid.enable([dev()] * 9)"), "ValueError: devices length must be <= 8\n");
    EXPECT_EQ(py("usb_hid.enable((usb_hid.Device.KEYBOARD, 'mouse'))"),
              "TypeError: devices must be of type Device, not str\n");
    EXPECT_EQ(py("usb_hid.enable((), boot_device=3)"), "ValueError: boot_device must be 0-2\n");
    // The usages 0 to 7 tell the eight devices apart, so the next check sees their order as well
    // as their number.
    EXPECT_EQ(py("usb_hid.enable([dev(usage=i) for i in range(8)])\nprint('ok')"), "ok\n");
    usb_setup_with_vm();
    EXPECT_EQ(py("print([d.usage for d in usb_hid.devices])"), "[0, 1, 2, 3, 4, 5, 6, 7]\n");
    // Re-enabling from the stored records themselves.
    EXPECT_EQ(py("usb_hid.enable(usb_hid.devices[:2])\nprint('ok')"), "ok\n");
    usb_setup_with_vm();
    EXPECT_EQ(py("print([d.usage for d in usb_hid.devices])"), "[0, 1]\n");
    EXPECT_EQ(py("usb_hid.disable()"), "");
    usb_setup_with_vm();
    EXPECT_EQ(py("print(usb_hid.devices)"), "()\n");
}

TEST_F(UsbHid, SendReportChecksIdAndLength) {
    // Two reports: ID 4 carries 2 bytes in and none out, ID 5 carries 3 bytes in and 1 out.
    py("k = usb_hid.Device.KEYBOARD\nm = dev(report_ids=(4, 5), in_report_lengths=(2, 3), out_report_lengths=(0, 1))");
    struct Case {
        const char *call;
        const char *error;
    };
    // The keyboard has one report, so its ID may be left out; the two-report device needs one. The
    // length is compared with the chosen report: 2 bytes would fit ID 4 but are refused for ID 5,
    // which wants 3. An ID of the wrong type gives the same ValueError as an unknown one.
    const Case cases[] = {
        {"k.send_report(bytes(7))", "ValueError: report length must be 8"},
        {"k.send_report(bytes(9))", "ValueError: report length must be 8"},
        {"k.send_report(bytes(8), 2)", "ValueError: Invalid report_id"},
        {"k.send_report(bytes(8), report_id='1')", "ValueError: Invalid report_id"},
        {"m.send_report(bytes(2))", "ValueError: Invalid report_id"},
        {"m.send_report(bytes(2), 5)", "ValueError: report length must be 3"},
        {"m.get_last_received_report()", "ValueError: Invalid report_id"},
        {"m.get_last_received_report(6)", "ValueError: Invalid report_id"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(py(c.call), std::string(c.error) + "\n");
    }
    // ID 5 is valid and nothing has arrived for it, which gives None and not an error.
    EXPECT_EQ(py("print(m.get_last_received_report(5))"), "None\n");
    EXPECT_EQ(py("usb_hid.enable(devices=(k,), boot_device=1)\nprint('ok')"), "ok\n") << "keywords";
}

// Nothing was built, so there is no HID interface to become ready: the 2 s wait runs out.
TEST_F(UsbHid, SendReportWithoutAHostFails) {
    EXPECT_EQ(py("usb_hid.Device.KEYBOARD.send_report(bytes(8))"), "OSError: USB error\n");
}

TEST_F(UsbHid, InterfaceName) {
    EXPECT_EQ(py("usb_hid.set_interface_name('Pad')\nprint('ok')"), "ok\n");
    // The limit is inclusive: 126 characters pass, while 127 and the empty string below are
    // refused.
    EXPECT_EQ(py("usb_hid.set_interface_name(interface_name='x' * 126)\nprint('ok')"), "ok\n");
    EXPECT_EQ(py("usb_hid.set_interface_name('x' * 127)"), "ValueError: interface_name length must be 1-126\n");
    EXPECT_EQ(py("usb_hid.set_interface_name('')"), "ValueError: interface_name length must be 1-126\n");
    EXPECT_EQ(py("usb_hid.set_interface_name(b'Pad')"), "TypeError: interface_name must be of type str, not bytes\n");
}

TEST_F(UsbHid, TheModuleHasNoOtherAttributes) {
    EXPECT_EQ(py("usb_hid.nothing"), "AttributeError: 'module' object has no attribute 'nothing'\n");
    EXPECT_EQ(py("print(hasattr(usb_hid, 'devices'), usb_hid.get_boot_device())"), "True 0\n");
}

}  // namespace
