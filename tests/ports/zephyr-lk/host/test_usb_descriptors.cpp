// The descriptor builder, read back as a host reads the bytes: the device descriptor, the
// configuration's lengths and counts, interface numbers, endpoint addresses, the interface
// association of each serial function, the HID descriptor, and the string descriptors.
#include <gtest/gtest.h>

#include <set>

#include "host/usb_descriptors.h"
#include "usb_parse.h"

namespace {

using lk_usb::DeviceSpec;

// Describes one board layout for the builder. Mass storage is switched on whatever the arguments,
// so even the smallest layout has one interface, and no serial number is given, which is why the
// tests expect string index 0 for it. The HID report length stays 0 unless HID is asked for.
DeviceSpec board_spec(bool console, bool data, bool hid, uint8_t boot = 0) {
    DeviceSpec s;
    s.has_manufacturer = s.has_product = true;
    s.manufacturer = "Raspberry Pi Foundation";
    s.product = "Raspberry Pi Pico 2";
    // These three values are the USB class triple that announces interface associations. A host
    // needs it to treat the two interfaces of a serial function as one, and it is sent even for
    // layouts without a serial function.
    s.device_class = 0xEF, s.device_subclass = 0x02, s.device_protocol = 0x01;
    s.vendor = 0x1209, s.product_id = 0x0001, s.release_bcd = 0x0100;
    s.functions[lk_usb::CDC_ACM_0] = console;
    s.functions[lk_usb::CDC_ACM_1] = data;
    s.functions[lk_usb::MSC] = true;
    s.functions[lk_usb::HID] = hid;
    s.hid_report_length = hid ? 156 : 0;
    s.hid_boot_device = boot;
    return s;
}

TEST(UsbDescriptors, DeviceDescriptor) {
    lk_usb::Descriptors d = lk_usb::build_descriptors(board_spec(true, false, false));
    // Multi-byte fields go out low byte first: vendor 0x1209 appears as 0x09, 0x12 and release
    // 0x0100 as 0x00, 0x01. The last four bytes are the string indices for manufacturer, product
    // and serial number (0 means none), then the number of configurations.
    const std::vector<uint8_t> expected = {18,   1,    0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x09,
                                           0x12, 0x01, 0x00, 0x00, 0x01, 1,    2,    0,  1};
    EXPECT_EQ(d.device, expected);
    ASSERT_EQ(d.strings.size(), 3u) << "language, manufacturer, product; no serial number";
    // String 0 is not text but the list of languages: 4 bytes long, type 3, then 0x0409 (US
    // English) low byte first.
    EXPECT_EQ(d.strings[0], (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
}

// Every layout the firmware can ask for: the configuration parses, its counts agree, serial
// functions come as associated pairs before mass storage and HID, and no endpoint repeats.
TEST(UsbDescriptors, EveryLayoutIsConsistent) {
    struct Case {
        bool console, data, hid;
        std::vector<uint8_t> classes;  // interface classes in order
    };
    // A serial function adds the pair 0x02, 0x0A (control, then data), mass storage adds 0x08 and
    // HID adds 0x03. With the three switches on, that makes 2 + 2 + 1 + 1 = 6 interfaces.
    const Case cases[] = {
        {true, false, false, {0x02, 0x0A, 0x08}},
        {false, true, false, {0x02, 0x0A, 0x08}},
        {true, true, true, {0x02, 0x0A, 0x02, 0x0A, 0x08, 0x03}},
        {false, false, true, {0x08, 0x03}},
        {false, false, false, {0x08}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "console " << c.console << " data " << c.data << " hid " << c.hid);
        lk_usb::Descriptors d = lk_usb::build_descriptors(board_spec(c.console, c.data, c.hid));
        ParsedConfiguration p = parse_configuration(d.configuration);
        ASSERT_TRUE(p.well_formed);
        EXPECT_EQ(p.num_interfaces, c.classes.size());
        EXPECT_EQ(p.value, 1);
        EXPECT_EQ(p.attributes, 0x80) << "bus-powered";
        // Has to stop the test on a mismatch, because the loop below indexes c.classes by the
        // parsed interfaces.
        ASSERT_EQ(p.interfaces.size(), c.classes.size());
        size_t ep_total = 0;
        for (size_t i = 0; i < p.interfaces.size(); i++) {
            EXPECT_EQ(p.interfaces[i].number, i);
            EXPECT_EQ(p.interfaces[i].cls, c.classes[i]);
            ep_total += p.interfaces[i].endpoints;
        }
        EXPECT_EQ(p.endpoints.size(), ep_total) << "each interface declares its endpoints";
        std::set<uint8_t> addresses;
        uint8_t highest = 0;
        for (const ParsedEndpoint &e : p.endpoints) {
            // The address includes the direction in bit 7, so 0x02 and 0x82 count as two endpoints
            // here and may share a number.
            EXPECT_TRUE(addresses.insert(e.address).second) << "endpoint " << (int)e.address << " repeats";
            // With the direction bit masked off, 0x81, 0x02, 0x82 reads as 1, 2, 2. Equal
            // neighbours are allowed so that an IN and OUT pair can use one number; going back to
            // a lower one fails.
            EXPECT_GE(e.address & 0x0F, highest) << "numbers are handed out in order";
            highest = e.address & 0x0F;
        }
        size_t serials = (c.console ? 1 : 0) + (c.data ? 1 : 0);
        // Type 11 is the interface association. Type 0x24 below is a class-specific interface
        // descriptor, where subtype 6 is the union and subtype 1 is call management.
        auto iads = p.of(11);
        ASSERT_EQ(iads.size(), serials);
        for (size_t k = 0; k < iads.size(); k++) {
            // Serial function k owns interfaces 2k and 2k + 1, which holds because serial
            // functions come first. For k = 1 the association starts at interface 2 and spans 2,
            // and the union names 2 as control and 3 as data.
            EXPECT_EQ(iads[k], (std::vector<uint8_t>{8, 11, (uint8_t)(2 * k), 2, 2, 2, 0, 0}));
            auto unions = p.of(0x24, 6);
            ASSERT_EQ(unions.size(), serials);
            EXPECT_EQ(unions[k][3], 2 * k);
            EXPECT_EQ(unions[k][4], 2 * k + 1);
            EXPECT_EQ(p.of(0x24, 1)[k][4], 2 * k + 1) << "call management names the data interface";
        }
    }
}

// The largest layout, endpoint by endpoint, and the HID interface's boot announcement.
TEST(UsbDescriptors, EndpointsAndTheHidInterface) {
    lk_usb::Descriptors d = lk_usb::build_descriptors(board_spec(true, true, true, 1));
    ParsedConfiguration p = parse_configuration(d.configuration);
    ASSERT_TRUE(p.well_formed);
    struct Want {
        uint8_t interface, address, type;
        uint16_t packet;
    };
    // Types are the USB transfer types, 2 for bulk and 3 for interrupt; bit 7 of the address marks
    // IN. Rows follow the order of the descriptor bytes, so mass storage lists IN before OUT while
    // the serial data interfaces do the opposite.
    const Want want[] = {
        {0, 0x81, 3, 16}, {1, 0x02, 2, 64}, {1, 0x82, 2, 64},  // console: notification, data
        {2, 0x83, 3, 16}, {3, 0x04, 2, 64}, {3, 0x84, 2, 64},  // data channel
        {4, 0x85, 2, 64}, {4, 0x05, 2, 64},                    // mass storage
        {5, 0x86, 3, 64}, {5, 0x06, 3, 64},                    // HID
    };
    ASSERT_EQ(p.endpoints.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.endpoints[i].interface, want[i].interface);
        EXPECT_EQ(p.endpoints[i].address, want[i].address);
        EXPECT_EQ(p.endpoints[i].attributes, want[i].type);
        EXPECT_EQ(p.endpoints[i].packet, want[i].packet);
    }
    // Subclass 6 with protocol 0x50 is SCSI commands over bulk-only transport, the pairing that
    // hosts' standard mass storage drivers bind to.
    EXPECT_EQ(p.interfaces[4].subclass, 0x06);
    EXPECT_EQ(p.interfaces[4].protocol, 0x50);
    EXPECT_EQ(p.interfaces[5].subclass, 1) << "boot interface";
    EXPECT_EQ(p.interfaces[5].protocol, 1) << "keyboard";
    auto hid = p.of(0x21);
    ASSERT_EQ(hid.size(), 1u);
    // Reads as length 9, type 0x21, HID version 1.11 low byte first, country 0, one subordinate
    // descriptor of type 0x22 (report), and its length 156 in two bytes. The length comes from
    // hid_report_length in the spec.
    EXPECT_EQ(hid[0], (std::vector<uint8_t>{9, 0x21, 0x11, 0x01, 0, 1, 0x22, 156, 0}));
    // The layout table must agree with the bytes: 0x85 and interface 5 are the same values that
    // the parsed configuration gave above.
    EXPECT_EQ(d.layout[lk_usb::MSC].data_in, 0x85);
    EXPECT_EQ(d.layout[lk_usb::HID].first_interface, 5);

    for (uint8_t boot : {0, 2}) {
        // Without serial functions mass storage is interface 0, which puts HID at index 1. Boot
        // value 0 must clear the subclass as well as the protocol; 2 keeps the boot subclass and
        // announces a mouse.
        ParsedConfiguration q = parse_configuration(lk_usb::build_descriptors(board_spec(false, false, true, boot)).configuration);
        EXPECT_EQ(q.interfaces[1].subclass, boot == 0 ? 0 : 1);
        EXPECT_EQ(q.interfaces[1].protocol, boot);
    }
}

TEST(UsbDescriptors, PowerAttributes) {
    DeviceSpec s = board_spec(true, false, false);
    s.self_powered = true;
    s.max_power_ma = 500;
    ParsedConfiguration p = parse_configuration(lk_usb::build_descriptors(s).configuration);
    // Self-powered sets bit 6 on top of the fixed bit 7: 0x80 | 0x40 = 0xC0. The current is stored
    // halved, so 500 mA becomes 250 and fits its single byte.
    EXPECT_EQ(p.attributes, 0xC0);
    EXPECT_EQ(p.max_power, 250) << "2 mA units";
}

TEST(UsbDescriptors, StringsAreUtf16AndFitTheirLengthByte) {
    struct Case {
        std::string text;
        std::vector<uint16_t> units;
    };
    // Malformed input yields U+FFFD instead of failing. A lone 0xFF and a 0xC3 with no
    // continuation byte give one replacement each, while the three bytes of an encoded surrogate
    // give one between them. The literal after \xff is split because the hex escape would
    // otherwise swallow the b.
    const Case cases[] = {
        {"Pi", {'P', 'i'}},
        {"", {}},
        {"\xc3\xa9\xe2\x82\xac", {0x00E9, 0x20AC}},            // é €
        {"\xf0\x9f\x90\x8d", {0xD83D, 0xDC0D}},                 // a snake, as a surrogate pair
        {"a\xff" "b\xc3", {'a', 0xFFFD, 'b', 0xFFFD}},          // bad bytes and a cut sequence
        {"\xed\xa0\x80", {0xFFFD}},                             // an encoded surrogate
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> d = lk_usb::string_descriptor(c.text);
        ASSERT_EQ(d.size(), 2 + 2 * c.units.size());
        EXPECT_EQ(d[0], d.size());
        EXPECT_EQ(d[1], 3);
        for (size_t i = 0; i < c.units.size(); i++) {
            EXPECT_EQ(d[2 + 2 * i] | (d[3 + 2 * i] << 8), c.units[i]);
        }
    }
    // The length byte holds at most 255 and units take two bytes, so the largest descriptor is 2 +
    // 2 * 126 = 254 bytes. Of the 300 characters, 126 remain.
    std::vector<uint8_t> longest = lk_usb::string_descriptor(std::string(300, 'x'));
    EXPECT_EQ(longest.size(), 254u);
    EXPECT_EQ(longest[0], 254);
    // A pair that would pass the limit is left out whole.
    std::string pairs = std::string(125, 'x') + "\xf0\x9f\x90\x8d";
    // 125 characters use 252 bytes. Half of the pair would still fit in 254, but the whole pair
    // would need 256, so the result stays at 252 and no lone surrogate goes out.
    EXPECT_EQ(lk_usb::string_descriptor(pairs).size(), 2u + 2 * 125);
}

TEST(UsbDescriptors, StringIndicesFollowWhatWasGiven) {
    DeviceSpec s = board_spec(true, false, false);
    s.has_manufacturer = false;
    s.has_serial = true;
    s.serial = "E661";
    lk_usb::Descriptors d = lk_usb::build_descriptors(s);
    // Bytes 14, 15 and 16 hold the manufacturer, product and serial indices. Indices are given out
    // without gaps, so a missing manufacturer moves the product to 1 and the serial number to 2,
    // matching their places in strings after the language entry.
    EXPECT_EQ(d.device[14], 0) << "no manufacturer";
    EXPECT_EQ(d.device[15], 1);
    EXPECT_EQ(d.device[16], 2);
    ASSERT_EQ(d.strings.size(), 3u);
    EXPECT_EQ(d.strings[2], lk_usb::string_descriptor("E661"));
}

}  // namespace
