// The socket module's functions that the run loop calls.
#pragma once

// After every run: closes the sockets the program left open (the web workflow's stay).
void socketpool_user_reset(void);
