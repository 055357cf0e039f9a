// PLACEHOLDER for the settings reader: with no drive there is no settings file, so every key
// reads as SETTINGS_ERR_OPEN and callers keep their defaults. The settings engineer replaces it.
#include "supervisor/shared/settings.h"

settings_err_t settings_get_int(const char *key, int32_t *value) {
    return SETTINGS_ERR_OPEN;
}
