// PLACEHOLDER for sockets: none exist yet, so none are left open. The sockets engineer replaces
// this.
#include "shared-bindings/socketpool/__init__.h"

void socketpool_user_reset(void) {}
