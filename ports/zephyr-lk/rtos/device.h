// The device model: drivers are reached through device records. Only readiness is generic;
// each device class (flash, ...) has its own operations taking the device record.
#pragma once

struct device {
    const char *name;
    void *impl;
};

// True when the device's driver finished its initialisation and the device can be used.
bool device_is_ready(const struct device *dev);
