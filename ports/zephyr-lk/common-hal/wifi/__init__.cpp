// PLACEHOLDER for Wi-Fi: the radio is not driven yet. The Wi-Fi engineer replaces this.
#include "shared-bindings/wifi/__init__.h"

void wifi_user_reset(void) {}
void wifi_gc_collect(void) {}
