// The board's console byte channel (a serial device: the USB console or a UART).
//
// A channel is a table of operations on a context. The receive side runs in its own context
// (a receive interrupt or driver thread): for every byte it first calls the receive hook, which
// may consume the byte (the interrupt character), and otherwise queues it for
// lk_console_channel_t.read. Reading never blocks.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Called for each received byte in the receive context; returns true when it consumed the byte
// (it is then not queued). Must not block.
typedef bool (*lk_console_rx_hook_t)(uint8_t byte);

typedef struct lk_console_channel {
    void *context;
    // A peer is there to talk to.
    bool (*connected)(void *context);
    // The next received byte, or -1 when none is queued.
    int (*read)(void *context);
    uint32_t (*bytes_available)(void *context);
    void (*write)(void *context, const uint8_t *data, size_t length);
    // Discards every queued byte.
    void (*discard_input)(void *context);
} lk_console_channel_t;

// The board's default console channel, null when it has none.
const lk_console_channel_t *lk_console_channel_get(void);
// Installs the receive hook of the default channel (null: none).
void lk_console_set_rx_hook(lk_console_rx_hook_t hook);
