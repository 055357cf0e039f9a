// The console fan-out and the boot_out.txt capture.
//
// Outputs, in the order they are fed: the display terminal, the web-socket console, and the
// port's console channel. The port channel is always there (it answers nothing until
// serial_init attaches it, and nothing while the board has no USB serial console); the other
// two are endpoints their subsystems register (serial_set_websocket,
// serial_set_display_terminal).
//
// Cooking happens once, on the way into the fan-out, so every output and the capture see the
// same bytes. `_console_after_cr` remembers whether the last byte sent was CR, so a CR LF split
// across two writes is not doubled; only the main thread writes, so it needs no lock.
//
// Receiving. The port channel's receive side offers each byte to serial_receive_hook before it
// queues it: that is where Ctrl-C becomes a KeyboardInterrupt while code runs.
#include "supervisor/shared/serial.h"

#include <assert.h>
#include <string.h>

#include <atomic>

#include "rtos/console.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port.h"
#include "supervisor/shared/status_leds.h"

boot_output_t *boot_output = nullptr;

// Read by other threads (the USB stack, the web workflow), hence atomic.
static std::atomic<bool> _serial_console_early_inited{false};
static std::atomic<bool> _serial_console_write_disabled{false};
static std::atomic<bool> _serial_display_write_disabled{false};

static std::atomic<const serial_endpoint_t *> _websocket{nullptr};
static std::atomic<const serial_endpoint_t *> _display_terminal{nullptr};

static bool _console_after_cr = false;

// In the port channel's receive context: the interrupt character never reaches the queue, and
// what was queued before it is dropped (the program is being stopped; typed-ahead input meant
// for it is void).
static bool serial_receive_hook(uint8_t byte) {
    if (!vn_interrupt_char_received(byte)) {
        return false;
    }
    const lk_console_channel_t *channel = lk_console_channel_get();
    if (channel != nullptr && channel->discard_input != nullptr) {
        channel->discard_input(channel->context);
    }
    return true;
}

void serial_early_init(void) {
    if (_serial_console_early_inited.exchange(true)) {
        return;
    }
    // board_serial_early_init(): no board serial here.
    port_serial_early_init();
    lk_console_set_rx_hook(serial_receive_hook);
}

void serial_init(void) {
    // board_serial_init(): no board serial here.
    port_serial_init();
}

void serial_set_websocket(const serial_endpoint_t *endpoint) {
    _websocket.store(endpoint, std::memory_order_release);
}

void serial_set_display_terminal(const serial_endpoint_t *endpoint) {
    _display_terminal.store(endpoint, std::memory_order_release);
}

static bool endpoint_connected(const serial_endpoint_t *e) {
    return e != nullptr && e->connected != nullptr && e->connected();
}

static uint32_t endpoint_available(const serial_endpoint_t *e) {
    return e != nullptr && e->bytes_available != nullptr ? e->bytes_available() : 0;
}

bool serial_connected(void) {
    return endpoint_connected(_websocket.load(std::memory_order_acquire)) ||
           endpoint_connected(_display_terminal.load(std::memory_order_acquire)) ||
           port_serial_connected();
}

uint32_t serial_bytes_available(void) {
    return endpoint_available(_websocket.load(std::memory_order_acquire)) +
           port_serial_bytes_available();
}

char serial_read(void) {
    const serial_endpoint_t *ws = _websocket.load(std::memory_order_acquire);
    if (endpoint_available(ws) > 0 && ws->read != nullptr) {
        return ws->read();
    }
    if (port_serial_bytes_available() == 0) {
        return (char)0xFF;
    }
    return port_serial_read();
}

bool serial_console_write_disable(bool disabled) {
    return _serial_console_write_disabled.exchange(disabled);
}

bool serial_display_write_disable(bool disabled) {
    return _serial_display_write_disabled.exchange(disabled);
}

// Sends already-cooked bytes to every output; returns what the display terminal took (the
// length when it is blocked or absent).
static uint32_t console_send(const char *text, size_t length) {
    if (length == 0) {
        return 0;
    }
    _console_after_cr = text[length - 1] == '\r';
    uint32_t result = (uint32_t)length;
    const serial_endpoint_t *display = _display_terminal.load(std::memory_order_acquire);
    if (!_serial_display_write_disabled.load() && display != nullptr && display->write != nullptr) {
        result = display->write(text, (uint32_t)length);
    }
    if (_serial_console_write_disabled.load()) {
        return result;
    }
    const serial_endpoint_t *ws = _websocket.load(std::memory_order_acquire);
    if (ws != nullptr && ws->write != nullptr) {
        ws->write(text, (uint32_t)length);
    }
    // The port channel is the USB serial console; while it is disabled the port has no
    // channel and drops the bytes. No board serial here.
    port_serial_write_substring(text, (uint32_t)length);
    return result;
}

// Appends to the capture under the truncation rule.
static void boot_output_append(const char *text, size_t length) {
    boot_output_t *capture = boot_output;
    if (capture == nullptr || length == 0) {
        return;
    }
    // Only the marker ever takes the capture past the limit, and it ends the capture.
    assert(capture->len <= BOOT_OUTPUT_LIMIT);
    if (capture->len + length <= BOOT_OUTPUT_LIMIT) {
        memcpy(capture->data + capture->len, text, length);
        capture->len += length;
        return;
    }
    size_t room = BOOT_OUTPUT_LIMIT - capture->len;
    memcpy(capture->data + capture->len, text, room);
    capture->len += room;
    memcpy(capture->data + capture->len, BOOT_OUTPUT_TRUNCATED, sizeof(BOOT_OUTPUT_TRUNCATED) - 1);
    capture->len += sizeof(BOOT_OUTPUT_TRUNCATED) - 1;
    capture->data[capture->len++] = '\n';
    boot_output = nullptr;
}

// Splits `text` at every bare LF and hands the pieces to `sink(piece, n, added)`, with the CR
// that cooking adds as a piece of its own (`added` true).
template <typename Sink>
static void cook(const char *text, size_t length, Sink sink) {
    size_t start = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] != '\n') {
            continue;
        }
        bool after_cr = i > start ? text[i - 1] == '\r' : _console_after_cr;
        if (after_cr) {
            continue;
        }
        sink(text + start, i - start, false);
        sink("\r", 1, true);
        start = i;  // the LF opens the next piece
    }
    sink(text + start, length - start, false);
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    // What the display terminal took of the caller's bytes (the CRs cooking adds are not
    // counted), or everything when it is blocked or absent.
    uint32_t taken = 0;
    cook(text, length, [&](const char *piece, size_t n, bool added) {
        uint32_t got = console_send(piece, n);
        if (!added) {
            taken += got < n ? got : (uint32_t)n;
        }
    });
    return taken;
}

void serial_write(const char *text) {
    serial_write_substring(text, (uint32_t)strlen(text));
}

void serial_write_compressed(const char *message) {
    serial_write(message);
}

void vn_hal_stdout_tx_strn(const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    toggle_tx_led();
    cook(str, len, [](const char *piece, size_t n, bool) {
        boot_output_append(piece, n);
        console_send(piece, n);
    });
}

void vn_hal_stdout_tx_str(const char *str) {
    vn_hal_stdout_tx_strn(str, strlen(str));
}

void vn_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            vn_hal_stdout_tx_strn(str + start, i - start);
            vn_hal_stdout_tx_strn("\r\n", 2);
            start = i + 1;
        }
    }
    vn_hal_stdout_tx_strn(str + start, len - start);
}
