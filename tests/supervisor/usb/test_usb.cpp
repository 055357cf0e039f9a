// The composite USB device: which functions each boot.py choice offers and what the host then
// reads (identity, layout, the HID report descriptor), and the rules for the host's HID
// requests (set report, get report, set protocol) against the offered devices.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtos/usb.h"
#include "shared-module/usb_hid/Device.h"
#include "shared-module/usb_hid/__init__.h"
#include "usb_fixture.h"

namespace {

// Runs boot.py choices through the interpreter, builds the USB device from them, then checks both
// what the host reads and how the host's HID requests are answered. Tests on this fixture make
// their choices first and call build() themselves, because choices are refused once the device is
// built. HostRequests builds in SetUp instead and works on the default devices. A test that needs
// another device after a build first resets the host side and forgets the old one.
class Usb : public UsbFixture {};

std::vector<std::string> class_names() {
    // Four slots are enough for the four functions the tests know: two serial ports, the disk and
    // HID.
    const char *names[4];
    size_t n = usb_class_names(names);
    return std::vector<std::string>(names, names + n);
}

// Turns a USB string descriptor into text. The first two bytes are its length and type, and the
// rest is little-endian UTF-16. Only the low byte of each unit is kept, so it suits ASCII text:
// {6, 3, 'P', 0, 'i', 0} gives "Pi".
std::string utf16_text(const std::vector<uint8_t> &d) {
    std::string out;
    for (size_t i = 2; i + 1 < d.size(); i += 2) {
        out += (char)d[i];
    }
    return out;
}

TEST_F(Usb, EachBootChoiceOffersItsFunctionsInOrder) {
    struct Case {
        const char *boot_py;
        std::vector<std::string> classes;
    };
    const Case cases[] = {
        {"", {"cdc_acm_0", "msc_0", "hid_0"}},
        {"usb_cdc.enable(console=False, data=True)", {"cdc_acm_1", "msc_0", "hid_0"}},
        {"usb_cdc.enable(data=True)\nusb_hid.disable()", {"cdc_acm_0", "cdc_acm_1", "msc_0"}},
        {"usb_cdc.disable()\nusb_hid.disable()", {"msc_0"}},
        {"usb_hid.enable((usb_hid.Device.MOUSE,))", {"cdc_acm_0", "msc_0", "hid_0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.boot_py);
        // Each case starts from the defaults, so a function disabled in one case does not stay off
        // in the next.
        usb_set_defaults();
        // py() hands back what the code printed, including an exception's text, so an empty string
        // means that the choice was accepted.
        ASSERT_EQ(py(std::string("import usb_cdc, usb_hid\n") + c.boot_py), "");
        EXPECT_EQ(class_names(), c.classes);

        build();
        lk_usb::Descriptors d = lk_host_usb_descriptors();
        const lk_usb::Function functions[] = {lk_usb::CDC_ACM_0, lk_usb::CDC_ACM_1, lk_usb::MSC, lk_usb::HID};
        const char *function_names[] = {"cdc_acm_0", "cdc_acm_1", "msc_0", "hid_0"};
        // Compares presence both ways, so a function that is offered without being chosen fails as
        // well as a missing one. The two arrays above must stay in the same order, as f indexes
        // both.
        for (size_t f = 0; f < 4; f++) {
            bool wanted = false;
            for (const std::string &name : c.classes) {
                wanted |= name == function_names[f];
            }
            EXPECT_EQ(d.layout[functions[f]].present, wanted) << function_names[f];
        }
        // boot.py's choices are fixed now.
        EXPECT_EQ(py("usb_cdc.enable(console=True, data=True)"), "RuntimeError: Cannot change USB devices now\n");
        EXPECT_EQ(py("usb_hid.disable()"), "RuntimeError: Cannot change USB devices now\n");
        EXPECT_EQ(class_names(), c.classes);
        // Takes the built device down again. Without this the next case's boot.py would meet the
        // RuntimeError checked above.
        lk_host_usb_reset();
        lk_host_disk_unregister_all();
        usb_forget_device();
    }
}

TEST_F(Usb, TheDeviceIntroducesItselfAsTheBoard) {
    build();
    lk_usb::Descriptors d = lk_host_usb_descriptors();
    ASSERT_GE(d.device.size(), 18u);
    // Bytes 4 to 6 of a device descriptor are class, subclass and protocol. This triple tells the
    // host that interfaces are grouped by association descriptors, which a composite device with
    // serial functions needs.
    EXPECT_EQ(d.device[4], 0xEF);
    EXPECT_EQ(d.device[5], 0x02);
    EXPECT_EQ(d.device[6], 0x01);
    ASSERT_GE(d.strings.size(), 3u);
    // String 0 holds the language list, so readable text starts at index 1.
    EXPECT_EQ(utf16_text(d.strings[1]), "Raspberry Pi Foundation");
    EXPECT_EQ(utf16_text(d.strings[2]), "Raspberry Pi Pico 2");
    EXPECT_EQ(d.strings.size(), 3u) << "no serial-number string";
    // Bus-powered: bmAttributes without the self-powered bit.
    ASSERT_GE(d.configuration.size(), 9u);
    EXPECT_EQ(d.configuration[7] & 0x40, 0);
}

TEST_F(Usb, TheReportDescriptorJoinsTheDevicesInListOrder) {
    // Builds the expected bytes from the device objects, in the order given.
    auto concat = [](std::initializer_list<const usb_hid_device_obj_t *> devices) {
        std::vector<uint8_t> out;
        for (const usb_hid_device_obj_t *d : devices) {
            out.insert(out.end(), d->report_descriptor, d->report_descriptor + d->report_descriptor_length);
        }
        return out;
    };
    size_t length = 0;
    const uint8_t *joined = usb_hid_build_report_descriptor(&length);
    ASSERT_NE(joined, nullptr);
    // A fixed total of 156 bytes. The comparison below takes its lengths from the same device
    // objects, so it alone would not notice a descriptor that changed size.
    EXPECT_EQ(length, 67u + 64u + 25u);
    EXPECT_EQ(std::vector<uint8_t>(joined, joined + length),
              concat({&usb_hid_device_keyboard_obj, &usb_hid_device_mouse_obj, &usb_hid_device_consumer_control_obj}));

    // Reverses the default order and leaves out the mouse, which shows that the joined descriptor
    // follows the list passed to enable() and not a built-in order.
    ASSERT_EQ(py("import usb_hid\nusb_hid.enable((usb_hid.Device.CONSUMER_CONTROL, usb_hid.Device.KEYBOARD))"), "");
    joined = usb_hid_build_report_descriptor(&length);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(joined, joined + length),
              concat({&usb_hid_device_consumer_control_obj, &usb_hid_device_keyboard_obj}));

    // What the host is given is the same block.
    build();
    EXPECT_EQ(lk_host_usb_descriptors().layout[lk_usb::HID].present, true);

    // The same order seen from Python: page 12 usage 1 is consumer control, page 1 usage 6 is a
    // keyboard.
    EXPECT_EQ(py("print([(d.usage_page, d.usage) for d in usb_hid.devices])"), "[(12, 1), (1, 6)]\n");
}

// A custom descriptor outlives the instance that made it: boot.py's heap is gone when the
// device is built.
TEST_F(Usb, ACustomDescriptorSurvivesTheEndOfBootPy) {
    // bytes(range(40)) makes each byte equal to its offset, so the loop at the end can detect a
    // damaged or shifted byte without a second copy.
    ASSERT_EQ(py("import usb_hid\n"
                 "d = usb_hid.Device(report_descriptor=bytes(range(40)), usage_page=0xFF00, usage=1,\n"
                 "                   report_ids=(4,), in_report_lengths=(3,), out_report_lengths=(2,))\n"
                 "usb_hid.enable((d,))"),
              "");
    // Ends the instance that ran boot.py and starts another. The allocations that follow would
    // overwrite a descriptor still lying in the old heap.
    cleanup_after_vm(VM_EXCEPTION_UNCHANGED);
    start_vn(SAFE_MODE_NONE);
    // Whatever the new instance puts where boot.py's objects were.
    py("x = [bytes(100) for i in range(50)]");
    size_t length = 0;
    const uint8_t *joined = usb_hid_build_report_descriptor(&length);
    ASSERT_EQ(length, 40u);
    for (size_t i = 0; i < length; i++) {
        ASSERT_EQ(joined[i], i);
    }
}

// Each report has only the directions it declares; the buffers of all of them share one block,
// which goes back to the port heap whole (the fixture checks the heap afterwards).
TEST_F(Usb, ADeviceWithReportsInOneDirectionEach) {
    // A length of 0 means that the report lacks that direction: report 1 is output only with 2
    // bytes, report 2 is input only with 3 bytes.
    ASSERT_EQ(py("import usb_hid\n"
                 "d = usb_hid.Device(report_descriptor=b'\\x06\\x00\\xff', usage_page=0xFF00, usage=1,\n"
                 "                   report_ids=(1, 2), in_report_lengths=(0, 3), out_report_lengths=(2, 0))\n"
                 "usb_hid.enable((d,))"),
              "");
    build();
    const uint8_t out[2] = {7, 8};
    EXPECT_EQ(usb_hid_host_set_report(USBD_HID_REPORT_TYPE_OUTPUT, 1, out, 2), 0);
    // Length 0 matches the declared output length of report 2, yet it must be refused, because 0
    // means there is no such report.
    EXPECT_EQ(usb_hid_host_set_report(USBD_HID_REPORT_TYPE_OUTPUT, 2, out, 0), -EINVAL);
    uint8_t buf[8];
    // One id byte plus the 3 data bytes, all zero as nothing was sent.
    EXPECT_EQ(usb_hid_host_get_report(USBD_HID_REPORT_TYPE_INPUT, 2, buf, sizeof buf), 4);
    EXPECT_EQ(usb_hid_host_get_report(USBD_HID_REPORT_TYPE_INPUT, 1, buf, sizeof buf), -EINVAL);
    EXPECT_EQ(py("e = usb_hid.devices[0]\nprint(e.get_last_received_report(1), e.get_last_received_report(2))"),
              "b'\\x07\\x08' None\n");
    // Releases the device here, so that the heap check below sees the state after the shared block
    // has gone back.
    lk_host_usb_reset();
    usb_forget_device();
    usb_set_defaults();
    EXPECT_TRUE(port_heap_verify());
}

// Starts with the default devices already built, so report id 1 is the keyboard, 2 the mouse and 3
// consumer control.
class HostRequests : public UsbFixture {
  protected:
    void SetUp() override {
        UsbFixture::SetUp();
        build();
    }
    // The keyboard comes first in the default list, hence index 0.
    const usb_hid_device_obj_t *keyboard() { return usb_hid_device(0); }
};

TEST_F(HostRequests, SetReportStoresOnlyADeclaredOutputReport) {
    struct Case {
        const char *what;
        uint8_t type;
        uint8_t id;
        std::vector<uint8_t> data;
        int result;
        const char *stored;  // what the keyboard's get_last_received_report then gives
    };
    // With id 0 the first data byte names the report: {1, 0x05} stores 0x05 for report 1, while
    // {1} leaves no data and is refused. Otherwise the data length must match the declared one
    // exactly, which is 1 byte for the keyboard.
    const Case cases[] = {
        {"the keyboard's LEDs", USBD_HID_REPORT_TYPE_OUTPUT, 1, {0x02}, 0, "b'\\x02'"},
        {"the id as the first byte", USBD_HID_REPORT_TYPE_OUTPUT, 0, {1, 0x05}, 0, "b'\\x05'"},
        {"too long", USBD_HID_REPORT_TYPE_OUTPUT, 1, {1, 2}, -EINVAL, "None"},
        {"empty", USBD_HID_REPORT_TYPE_OUTPUT, 1, {}, -EINVAL, "None"},
        {"the mouse has no output report", USBD_HID_REPORT_TYPE_OUTPUT, 2, {0}, -EINVAL, "None"},
        {"an unknown id", USBD_HID_REPORT_TYPE_OUTPUT, 9, {0}, -EINVAL, "None"},
        {"only the id byte", USBD_HID_REPORT_TYPE_OUTPUT, 0, {1}, -EINVAL, "None"},
        {"a feature report", USBD_HID_REPORT_TYPE_FEATURE, 1, {0x02}, -ENOTSUP, "None"},
    };
    py("import usb_hid\nk = usb_hid.devices[0]");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(usb_hid_host_set_report(c.type, c.id, c.data.data(), (uint16_t)c.data.size()), c.result);
        // Reading also takes the report away, so each case starts with nothing stored. "None"
        // after a refused request therefore proves that the request stored nothing.
        EXPECT_EQ(py("print(k.get_last_received_report())"), std::string(c.stored) + "\n");
    }
    // Once only; the latest wins.
    uint8_t a = 1, b = 3;
    usb_hid_host_set_report(USBD_HID_REPORT_TYPE_OUTPUT, 1, &a, 1);
    usb_hid_host_set_report(USBD_HID_REPORT_TYPE_OUTPUT, 1, &b, 1);
    EXPECT_EQ(py("print(k.get_last_received_report(1), k.get_last_received_report(1))"), "b'\\x03' None\n");
    // A new instance starts with nothing received.
    usb_hid_host_set_report(USBD_HID_REPORT_TYPE_OUTPUT, 1, &a, 1);
    // Report a was accepted but not read, so None afterwards shows that the set-up discarded it.
    usb_setup_with_vm();
    EXPECT_EQ(py("print(usb_hid.devices[0].get_last_received_report())"), "None\n");
}

TEST_F(HostRequests, GetReportGivesTheCurrentInputReport) {
    const uint8_t report[8] = {0x02, 0, 0x04, 0, 0, 0, 0, 0};
    usb_hid_store_in_report(keyboard(), 0, report, sizeof report);
    uint8_t buf[64];
    // The id byte goes in front of the 8 stored bytes, which makes 9.
    ASSERT_EQ(usb_hid_host_get_report(USBD_HID_REPORT_TYPE_INPUT, 1, buf, sizeof buf), 9);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 9), std::vector<uint8_t>({1, 0x02, 0, 0x04, 0, 0, 0, 0, 0}));
    // The limit counts the id byte too, so a request for 3 bytes gets the id and only two bytes of
    // data.
    EXPECT_EQ(usb_hid_host_get_report(USBD_HID_REPORT_TYPE_INPUT, 1, buf, 3), 3) << "truncated to the request";
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), std::vector<uint8_t>({1, 0x02, 0}));
    // Asking for a feature report is answered here, unlike setting one: the id byte and four data
    // bytes.
    EXPECT_EQ(usb_hid_host_get_report(USBD_HID_REPORT_TYPE_FEATURE, 2, buf, sizeof buf), 5) << "the mouse's zeros";
    EXPECT_EQ(usb_hid_host_get_report(USBD_HID_REPORT_TYPE_OUTPUT, 1, buf, sizeof buf), -ENOTSUP);
    EXPECT_EQ(usb_hid_host_get_report(USBD_HID_REPORT_TYPE_INPUT, 7, buf, sizeof buf), -EINVAL);
}

// usb_hid.Device.KEYBOARD is a constant; what is sent or received through it is the offered
// copy's.
TEST_F(HostRequests, TheBuiltInConstantsReachTheirOfferedCopies) {
    uint8_t leds = 0x04;
    ASSERT_EQ(usb_hid_host_set_report(USBD_HID_REPORT_TYPE_OUTPUT, 1, &leds, 1), 0);
    // The host's report was stored in the offered copy, yet it can be read through the constant.
    // The next line finds it gone from the copy, so both share one stored report.
    EXPECT_EQ(py("import usb_hid\nprint(usb_hid.Device.KEYBOARD.get_last_received_report())"), "b'\\x04'\n");
    EXPECT_EQ(py("print(usb_hid.devices[0].get_last_received_report())"), "None\n") << "taken once";

    const uint8_t report[2] = {0xE9, 0x00};
    // Passes the built-in constant and not the offered device; the host must still read these
    // bytes under id 3.
    usb_hid_store_in_report(&usb_hid_device_consumer_control_obj, 0, report, sizeof report);
    uint8_t buf[8];
    ASSERT_EQ(usb_hid_host_get_report(USBD_HID_REPORT_TYPE_INPUT, 3, buf, sizeof buf), 3);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), std::vector<uint8_t>({3, 0xE9, 0x00}));
}

TEST_F(HostRequests, TheBootProtocolTakesEffectAtTheNextInstance) {
    // The boot device is announced by boot.py, before the device is built.
    lk_host_usb_reset();
    lk_host_disk_unregister_all();
    usb_forget_device();
    ASSERT_EQ(py("import usb_hid\nusb_hid.enable((usb_hid.Device.KEYBOARD, usb_hid.Device.MOUSE), boot_device=1)"), "");
    build();
    // Announcing a boot device is not enough: the value stays 0 until the host selects the boot
    // protocol.
    EXPECT_EQ(py("print(usb_hid.get_boot_device())"), "0\n");

    usb_hid_host_set_protocol(1);
    EXPECT_EQ(py("print(usb_hid.get_boot_device())"), "0\n") << "the report protocol";
    // In the HID standard 0 selects the boot protocol and 1 the report protocol. The reported boot
    // device changes at once, but the device list only at the next set-up.
    usb_hid_host_set_protocol(0);
    EXPECT_EQ(py("print(usb_hid.get_boot_device())"), "1\n");
    EXPECT_EQ(py("print(len(usb_hid.devices))"), "2\n") << "this instance keeps its list";

    usb_setup_with_vm();
    // The mouse is gone and only the keyboard (page 1, usage 6) is left, since boot_device=1 named
    // a keyboard.
    EXPECT_EQ(py("b = usb_hid.devices\nprint(len(b), b[0].usage_page, b[0].usage)"), "1 1 6\n");
    // Boot reports have no id byte.
    uint8_t leds = 0x01;
    // With id 0 the single byte is now data. Under the report protocol the same call would take it
    // for an id with no data and fail.
    EXPECT_EQ(usb_hid_host_set_report(USBD_HID_REPORT_TYPE_OUTPUT, 0, &leds, 1), 0);
    EXPECT_EQ(py("print(b[0].get_last_received_report(0))"), "b'\\x01'\n");
    EXPECT_EQ(py("print(b[0].get_last_received_report())"), "None\n");
}

TEST_F(HostRequests, UsbConnectedFollowsTheConfiguration) {
    // The host stand-in configures the device as soon as it is enabled.
    EXPECT_TRUE(usb_connected());
    lk_host_usb_reset();
    lk_host_usb_drain();
    EXPECT_FALSE(usb_connected());
}

}  // namespace
