// Reading /settings.toml.
#pragma once

#include <stdint.h>

typedef enum : uint8_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no drive mounted, or the file cannot be opened
    SETTINGS_ERR_UNICODE = 2,    // a \u or \U escape beyond 0x10FFFF
    SETTINGS_ERR_LENGTH = 3,     // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,  // the key does not occur
    SETTINGS_ERR_BAD_VALUE = 5,  // malformed, or of the wrong kind
} settings_err_t;

// On any result but SETTINGS_OK `*value` is left as it was, so callers preset their default.
settings_err_t settings_get_int(const char *key, int32_t *value);
