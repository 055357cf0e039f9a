// Reads USB descriptor bytes back as a host would: the configuration as a list of descriptors,
// with the interfaces and endpoints found in it. For the descriptor and USB/IP tests.
#pragma once

#include <stdint.h>

#include <vector>

struct ParsedEndpoint {
    uint8_t address, attributes;
    uint16_t packet;
    uint8_t interface;  // the interface it belongs to
};

struct ParsedInterface {
    uint8_t number, cls, subclass, protocol, endpoints;
};

struct ParsedConfiguration {
    bool well_formed = true;  // every length fits and the total is the byte count
    uint16_t total = 0;
    uint8_t num_interfaces = 0, value = 0, attributes = 0, max_power = 0;
    std::vector<std::vector<uint8_t>> all;  // every descriptor after the header, in order
    std::vector<ParsedInterface> interfaces;
    std::vector<ParsedEndpoint> endpoints;

    // The descriptors of type `type` (and, when `subtype` >= 0, that class subtype at byte 2).
    std::vector<std::vector<uint8_t>> of(uint8_t type, int subtype = -1) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &d : all) {
            if (d[1] == type && (subtype < 0 || (d.size() > 2 && d[2] == subtype))) {
                out.push_back(d);
            }
        }
        return out;
    }
};

inline ParsedConfiguration parse_configuration(const std::vector<uint8_t> &b) {
    ParsedConfiguration c;
    if (b.size() < 9 || b[0] != 9 || b[1] != 2) {
        c.well_formed = false;
        return c;
    }
    c.total = (uint16_t)(b[2] | (b[3] << 8));
    c.num_interfaces = b[4];
    c.value = b[5];
    c.attributes = b[7];
    c.max_power = b[8];
    c.well_formed = c.total == b.size();
    size_t at = 9;
    uint8_t current = 0xFF;
    while (at < b.size()) {
        uint8_t len = b[at];
        if (len < 2 || at + len > b.size()) {
            c.well_formed = false;
            break;
        }
        std::vector<uint8_t> d(b.begin() + at, b.begin() + at + len);
        if (d[1] == 4 && len == 9) {
            current = d[2];
            c.interfaces.push_back({d[2], d[5], d[6], d[7], d[4]});
        } else if (d[1] == 5 && len == 7) {
            c.endpoints.push_back({d[2], d[3], (uint16_t)(d[4] | (d[5] << 8)), current});
        }
        c.all.push_back(d);
        at += len;
    }
    return c;
}
