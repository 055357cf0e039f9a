// The console fan-out and the boot_out.txt capture.
//
// Outputs, in the order they are fed: the display terminal, the web-socket console and the
// port's console channel (the USB serial console on the board, a terminal or pseudo-terminal on
// a host). Only the port channel exists so far; the others join here when their subsystems do.
//
// Cooking happens once, on the way into the fan-out, so every output and the capture see the
// same bytes. `_console_after_cr` remembers whether the last byte sent was CR, so a CR LF split
// across two writes is not doubled; only the main thread writes, so it needs no lock.
#include "supervisor/shared/serial.h"

#include <assert.h>
#include <string.h>

#include <atomic>

#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/status_leds.h"

boot_output_t *boot_output = nullptr;

// Read by other threads (the USB stack, the web workflow), hence atomic.
static std::atomic<bool> _serial_console_early_inited{false};
static std::atomic<bool> _serial_console_write_disabled{false};
static std::atomic<bool> _serial_display_write_disabled{false};

static bool _console_after_cr = false;

void serial_early_init(void) {
    if (_serial_console_early_inited.exchange(true)) {
        return;
    }
    port_serial_early_init();
}

void serial_init(void) {
    port_serial_init();
}

bool serial_connected(void) {
    return port_serial_connected();
}

uint32_t serial_bytes_available(void) {
    return port_serial_bytes_available();
}

char serial_read(void) {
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

// Sends already-cooked bytes to every output.
static void console_send(const char *text, size_t length) {
    if (length == 0) {
        return;
    }
    _console_after_cr = text[length - 1] == '\r';
    if (_serial_console_write_disabled.load()) {
        return;
    }
    port_serial_write_substring(text, (uint32_t)length);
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

// Splits `text` at every bare LF and hands the pieces, with the CR inserted, to `sink`.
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
        sink(text + start, i - start);
        sink("\r", 1);
        start = i;  // the LF opens the next piece
    }
    sink(text + start, length - start);
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    cook(text, length, console_send);
    return length;
}

void serial_write(const char *text) {
    serial_write_substring(text, (uint32_t)strlen(text));
}

void vn_hal_stdout_tx_strn(const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    toggle_tx_led();
    cook(str, len, [](const char *piece, size_t n) {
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

int vn_hal_stdin_rx_chr(void) {
    for (;;) {
        background_callback_run_all();
        if (serial_bytes_available() > 0) {
            toggle_rx_led();
            return (unsigned char)serial_read();
        }
        // A byte that arrives after the check wakes the idle, so none is missed.
        port_idle_until_interrupt();
    }
}
