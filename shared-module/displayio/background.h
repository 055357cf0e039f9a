// The display system's periodic work.
#pragma once

// Called from the background tick on the main thread: refreshes displays with automatic refresh
// whose frame time has come.
void displayio_background(void);
