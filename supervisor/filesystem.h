// The internal drive's periodic work.
#pragma once

// Called from the supervisor tick (interrupt context) every millisecond: counts down the delayed
// write-back of the drive's cache. Must only count and queue.
void filesystem_tick(void);
// Called from the background tick on the main thread: flushes the cache when the delay ran out.
void filesystem_background(void);
