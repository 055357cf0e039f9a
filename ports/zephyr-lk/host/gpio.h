// The host board's GPIO controllers (rtos/gpio.h): simulated lines whose state tests read and
// drive, in this process or from outside through a socket in the board directory.
//
// A line has a configuration (direction, drive, pull, active-low), an output latch, what the
// outside drives on it (nothing, low or high), an interrupt setting and an owner text. The
// level at the pad follows from these: a push-pull output drives its latch; an open-drain
// output drives only low (open source: only high) and is otherwise released; a released or
// input line takes what the outside drives, else its pull, else it floats (and reads 0). A
// disconnected line reads 0. Whenever a pad level changes (the firmware writes, the outside
// drives, a pull changes), the edge and level interrupts of that line fire, in interrupt
// context (lk_host_run_as_isr), in the thread that made the change.
//
// Outside: BOARD/gpio.sock, a Unix stream socket that takes one request per line and answers
// each with one line (a list ends with a line "end"):
//   lines                      every line's state, then "end"
//   get NAME                   NAME's state
//   drive NAME low|high|none   what the outside drives on NAME; answers "ok"
//   watch                      answers "ok"; from then on every change of a line's state is
//                              sent as "change STATE" on this connection
// NAME is the controller and the line: "gpio0.5" (the board's GP5) or "cyw43.0". A state line
// reads, for example:
//   gpio0.5 dir=in drive=push-pull pull=up latch=0 outside=none level=1 irq=both owner=DigitalInOut
// with dir none|in|out|inout, drive push-pull|open-drain|open-source, pull none|up|down,
// outside none|low|high, level 0|1|float, irq off|rising|falling|both|low|high, and owner "-"
// for none. Errors are answered "error TEXT". Lines start in their power-up state (dir=none) in
// every process: what the outside drove does not survive a reset of the board, and a client
// reconnects after one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "rtos/gpio.h"

// Creates the socket in the board directory (replacing a stale one) and serves it from a
// thread of its own. Called once the board directory is set; later calls do nothing. False
// when the socket cannot be made (its path too long, no board directory); the simulation
// works without it.
bool lk_host_gpio_serve(void);

// The state line of a line (the format above); empty for a line the controller does not have.
std::string lk_host_gpio_describe(const struct device *port, gpio_pin_t pin);

// What the outside drives on a line: -1 nothing, 0 low, 1 high. -EINVAL for an unknown line.
int lk_host_gpio_drive(const struct device *port, gpio_pin_t pin, int level);

// The pad level (0 or 1; a floating line reads 0), or -EINVAL.
int lk_host_gpio_level(const struct device *port, gpio_pin_t pin);

// Every line back to its power-up state, outside drives and callbacks removed (for tests).
void lk_host_gpio_reset(void);
