// The descriptor builder (see usb_descriptors.h). Multi-byte fields are little-endian, as USB
// has them.
#include "host/usb_descriptors.h"

#include <assert.h>

namespace lk_usb {

namespace {

// Builds the USB descriptors a device presents to its host from one DeviceSpec: the string table,
// the device descriptor and the configuration descriptor. build_descriptors appends bytes through
// Out and calls one helper per enabled function. Two running counters pass through those helpers,
// so each function takes the next free interface and endpoint numbers and records them in its
// FunctionLayout. Strings go through string_descriptor, which turns UTF-8 into little-endian
// UTF-16. Lengths and counts known only at the end are written as zero first and patched
// afterwards.
constexpr uint8_t DESC_DEVICE = 1;
constexpr uint8_t DESC_CONFIGURATION = 2;
constexpr uint8_t DESC_STRING = 3;
constexpr uint8_t DESC_INTERFACE = 4;
constexpr uint8_t DESC_ENDPOINT = 5;
constexpr uint8_t DESC_INTERFACE_ASSOCIATION = 11;
constexpr uint8_t DESC_CS_INTERFACE = 0x24;
constexpr uint8_t DESC_HID = 0x21;
constexpr uint8_t DESC_HID_REPORT = 0x22;

constexpr uint8_t EP_BULK = 2;
constexpr uint8_t EP_INTERRUPT = 3;
constexpr uint8_t EP_IN = 0x80;

constexpr uint8_t CLASS_CDC = 0x02, CDC_SUBCLASS_ACM = 0x02, CDC_PROTOCOL_NONE = 0x00;
constexpr uint8_t CLASS_CDC_DATA = 0x0A;
constexpr uint8_t CLASS_MSC = 0x08, MSC_SUBCLASS_SCSI = 0x06, MSC_PROTOCOL_BULK_ONLY = 0x50;
constexpr uint8_t CLASS_HID = 0x03, HID_SUBCLASS_BOOT = 0x01;

constexpr uint8_t CONFIG_ATTR_RESERVED = 0x80;  // bit 7 is always set
constexpr uint8_t CONFIG_ATTR_SELF_POWERED = 0x40;

constexpr uint8_t NOTIFY_INTERVAL_MS = 16;
constexpr uint8_t HID_INTERVAL_MS = 8;

// Appends to a vector it only refers to, so that vector must outlive it. Callers chain calls with
// the comma operator, which runs them left to right; the order of the calls is the byte layout.
struct Out {
    std::vector<uint8_t> &b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    }
    void interface(uint8_t number, uint8_t endpoints, uint8_t cls, uint8_t sub, uint8_t proto) {
        u8(9), u8(DESC_INTERFACE), u8(number), u8(0), u8(endpoints), u8(cls), u8(sub), u8(proto), u8(0);
    }
    void endpoint(uint8_t address, uint8_t type, uint16_t packet, uint8_t interval) {
        u8(7), u8(DESC_ENDPOINT), u8(address), u8(type), u16(packet), u8(interval);
    }
};

// Takes two interface numbers and two endpoint numbers: the first endpoint carries notifications,
// the second serves data in both directions. Starting from endpoint 1 this gives notify_in 0x81,
// data_in 0x82 and data_out 0x02, and leaves the counter at 3.
void add_cdc_acm(Out &o, FunctionLayout &f, uint8_t &next_interface, uint8_t &next_endpoint) {
    uint8_t comm = next_interface++;
    uint8_t data = next_interface++;
    f = FunctionLayout{true, comm, (uint8_t)(EP_IN | next_endpoint), 0, 0};
    next_endpoint++;
    f.data_in = (uint8_t)(EP_IN | next_endpoint);
    f.data_out = next_endpoint++;
    // The association tells the host that the two interfaces are one function.
    o.u8(8), o.u8(DESC_INTERFACE_ASSOCIATION), o.u8(comm), o.u8(2);
    // The same class triple as the communication interface that follows.
    o.u8(CLASS_CDC), o.u8(CDC_SUBCLASS_ACM), o.u8(CDC_PROTOCOL_NONE), o.u8(0);
    o.interface(comm, 1, CLASS_CDC, CDC_SUBCLASS_ACM, CDC_PROTOCOL_NONE);
    o.u8(5), o.u8(DESC_CS_INTERFACE), o.u8(0x00), o.u16(0x0110);  // header, CDC 1.10
    o.u8(5), o.u8(DESC_CS_INTERFACE), o.u8(0x01), o.u8(0x00), o.u8(data);  // call management
    o.u8(4), o.u8(DESC_CS_INTERFACE), o.u8(0x02), o.u8(0x02);  // ACM: line coding, serial state
    o.u8(5), o.u8(DESC_CS_INTERFACE), o.u8(0x06), o.u8(comm), o.u8(data);  // union
    o.endpoint(f.notify_in, EP_INTERRUPT, NOTIFY_PACKET_SIZE, NOTIFY_INTERVAL_MS);
    o.interface(data, 2, CLASS_CDC_DATA, 0, 0);
    o.endpoint(f.data_out, EP_BULK, BULK_PACKET_SIZE, 0);
    o.endpoint(f.data_in, EP_BULK, BULK_PACKET_SIZE, 0);
}

void add_msc(Out &o, FunctionLayout &f, uint8_t &next_interface, uint8_t &next_endpoint) {
    uint8_t ep = next_endpoint++;
    f = FunctionLayout{true, next_interface++, 0, (uint8_t)(EP_IN | ep), ep};
    o.interface(f.first_interface, 2, CLASS_MSC, MSC_SUBCLASS_SCSI, MSC_PROTOCOL_BULK_ONLY);
    o.endpoint(f.data_in, EP_BULK, BULK_PACKET_SIZE, 0);
    o.endpoint(f.data_out, EP_BULK, BULK_PACKET_SIZE, 0);
}

// Only boot devices 1 and 2 (keyboard and mouse in the HID specification) declare the boot
// subclass, with that number as the protocol; other values give zero for both.
void add_hid(Out &o, const DeviceSpec &spec, FunctionLayout &f, uint8_t &next_interface,
             uint8_t &next_endpoint) {
    uint8_t ep = next_endpoint++;
    f = FunctionLayout{true, next_interface++, 0, (uint8_t)(EP_IN | ep), ep};
    bool boot = spec.hid_boot_device == 1 || spec.hid_boot_device == 2;
    o.interface(f.first_interface, 2, CLASS_HID, boot ? HID_SUBCLASS_BOOT : 0, boot ? spec.hid_boot_device : 0);
    o.u8(9), o.u8(DESC_HID), o.u16(0x0111), o.u8(0), o.u8(1), o.u8(DESC_HID_REPORT);
    // The host uses this length when it asks for the report descriptor, so it must match the
    // report actually served.
    o.u16(spec.hid_report_length);
    o.endpoint(f.data_in, EP_INTERRUPT, HID_PACKET_SIZE, HID_INTERVAL_MS);
    o.endpoint(f.data_out, EP_INTERRUPT, HID_PACKET_SIZE, HID_INTERVAL_MS);
}

// The next code point of UTF-8 text at `i` (advanced past it); U+FFFD for a bad sequence.
uint32_t next_code_point(const std::string &s, size_t &i) {
    // Needs i < s.size(). At least one byte is consumed on every path, which is what ends the
    // caller's loop.
    uint8_t c = (uint8_t)s[i++];
    if (c < 0x80) {
        return c;
    }
    // Stray continuation bytes and the leads C0 and C1 give -1. Leads above F4 come out as 2 here
    // and are rejected by the next test.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0 || c > 0xF4) {
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 extra bytes. E2 82 AC
    // starts as 2, becomes 0x82, then 0x20AC.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; k++) {
        // The offending byte is not consumed, so it is decoded afresh: C3 41 yields U+FFFD and
        // then 'A'.
        if (i >= s.size() || ((uint8_t)s[i] & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        cp = (cp << 6) | ((uint8_t)s[i++] & 0x3F);
    }
    static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past Unicode's end, and
    // surrogates.
    if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0xFFFD;
    }
    return cp;
}

}  // namespace

std::vector<uint8_t> string_descriptor(const std::string &text) {
    std::vector<uint8_t> b = {0, DESC_STRING};
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = next_code_point(text, i);
        size_t need = cp >= 0x10000 ? 2 : 1;
        // Stops before a character that does not fit whole, so a surrogate pair is never split.
        // The length byte below holds 2 + 2 * units, which requires a limit of at most 126 units.
        if (units + need > MAX_STRING_UNITS) {
            break;
        }
        if (cp >= 0x10000) {
            // U+1F600 gives v = 0xF600, hi = 0xD83D and lo = 0xDE00, stored as 3D D8 00 DE.
            uint32_t v = cp - 0x10000;
            uint16_t hi = (uint16_t)(0xD800 | (v >> 10)), lo = (uint16_t)(0xDC00 | (v & 0x3FF));
            b.insert(b.end(), {(uint8_t)hi, (uint8_t)(hi >> 8), (uint8_t)lo, (uint8_t)(lo >> 8)});
        } else {
            b.insert(b.end(), {(uint8_t)cp, (uint8_t)(cp >> 8)});
        }
        units += need;
    }
    b[0] = (uint8_t)b.size();
    return b;
}

Descriptors build_descriptors(const DeviceSpec &spec) {
    Descriptors d;

    // The language table must be entry 0: real strings then start at index 1, and index 0 is free
    // to mean "no string".
    d.strings.push_back({4, DESC_STRING, (uint8_t)spec.langid, (uint8_t)(spec.langid >> 8)});
    // Returns the string's position in the table. An absent string takes no slot, so without a
    // manufacturer the product gets index 1.
    auto add_string = [&](bool present, const std::string &text) -> uint8_t {
        if (!present) {
            return 0;
        }
        d.strings.push_back(string_descriptor(text));
        return (uint8_t)(d.strings.size() - 1);
    };
    uint8_t i_manufacturer = add_string(spec.has_manufacturer, spec.manufacturer);
    uint8_t i_product = add_string(spec.has_product, spec.product);
    uint8_t i_serial = add_string(spec.has_serial, spec.serial);

    Out dev{d.device};
    dev.u8(18), dev.u8(DESC_DEVICE), dev.u16(0x0200);
    dev.u8(spec.device_class), dev.u8(spec.device_subclass), dev.u8(spec.device_protocol);
    dev.u8(64);
    dev.u16(spec.vendor), dev.u16(spec.product_id), dev.u16(spec.release_bcd);
    dev.u8(i_manufacturer), dev.u8(i_product), dev.u8(i_serial);
    dev.u8(1);

    Out cfg{d.configuration};
    // Total length (bytes 2 and 3) and interface count (byte 4) are zero until the functions have
    // been added.
    cfg.u8(9), cfg.u8(DESC_CONFIGURATION), cfg.u16(0), cfg.u8(0), cfg.u8(CONFIGURATION_VALUE), cfg.u8(0);
    cfg.u8((uint8_t)(CONFIG_ATTR_RESERVED | (spec.self_powered ? CONFIG_ATTR_SELF_POWERED : 0)));
    // Rounds up so that an odd value is not understated: 101 mA becomes 51 units. The byte can
    // express at most 510 mA.
    cfg.u8((uint8_t)((spec.max_power_ma + 1) / 2));  // in units of 2 mA
    uint8_t next_interface = 0;
    // Endpoint 0 is the control endpoint, so functions start at 1.
    uint8_t next_endpoint = 1;
    for (Function f : {CDC_ACM_0, CDC_ACM_1}) {
        if (spec.functions[f]) {
            add_cdc_acm(cfg, d.layout[f], next_interface, next_endpoint);
        }
    }
    if (spec.functions[MSC]) {
        add_msc(cfg, d.layout[MSC], next_interface, next_endpoint);
    }
    if (spec.functions[HID]) {
        add_hid(cfg, spec, d.layout[HID], next_interface, next_endpoint);
    }
    // Four functions at most: six endpoint numbers of the controller's fifteen, and a few hundred
    // bytes of a length field that holds 65535.
    assert(next_endpoint <= 16 && d.configuration.size() <= UINT16_MAX);
    // With all four functions the total is 9 + 66 + 66 + 23 + 32 = 196 bytes, stored as C4 00,
    // with 6 interfaces.
    uint16_t total = (uint16_t)d.configuration.size();
    d.configuration[2] = (uint8_t)total;
    d.configuration[3] = (uint8_t)(total >> 8);
    d.configuration[4] = next_interface;
    return d;
}

}  // namespace lk_usb
