// The Wi-Fi module's functions that the run loop calls.
#pragma once

// After every run: undoes what the program did to the radio (the settings' connection stays).
void wifi_user_reset(void);
// Marks the Wi-Fi objects kept in static storage during a collection.
void wifi_gc_collect(void);
