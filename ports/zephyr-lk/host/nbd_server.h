// A network block device server: the host's stand-in for the USB bus, so that a disk the board
// offers over USB mass storage reaches this machine as an NBD export.
//
// Protocol: the fixed newstyle handshake (options EXPORT_NAME, INFO, GO, LIST, ABORT; structured
// replies are declined) and simple replies to READ, WRITE, FLUSH and DISC. One export, named ""
// (the default) or "LARKSPIN". The server listens on a Unix socket or on a TCP port of the
// loopback address only, and serves one client at a time on a thread of its own, as the USB
// stack's thread serves one host; further clients wait for their turn.
//
// The disk is reached through a table of functions, all called on the server's thread.
#pragma once

#include <stdint.h>

struct nbd_disk_ops {
    // A client is about to use the disk: its sector count (512-byte sectors) and whether the
    // client may write. False: there is no medium now (the client is refused).
    bool (*attach)(uint32_t *sector_count, bool *writable);
    // The client is gone (also after a failed handshake that followed a successful attach).
    void (*detach)(void);
    // 0 on success, else a positive errno value for the reply (EIO, EPERM, ...).
    int (*read)(uint8_t *dest, uint32_t sector, uint32_t count);
    int (*write)(const uint8_t *src, uint32_t sector, uint32_t count);
    // The host's synchronise request.
    int (*flush)(void);
};

// A listening socket at the Unix socket `path` (a stale socket there is replaced) or at
// 127.0.0.1:`port`; -1 when it cannot be made (the reason goes to the RTOS log). Clients that
// connect before it is served wait.
int nbd_server_listen_unix(const char *path);
int nbd_server_listen_tcp(uint16_t port);
// Serves the disk to the clients of the listening socket `fd` from now on. False for fd < 0.
bool nbd_server_serve_listener(int fd, const nbd_disk_ops *ops);
// Both at once: serves the disk at the Unix socket `path` (a stale socket there is replaced). False when the
// socket cannot be made; the reason goes to the RTOS log.
bool nbd_server_start_unix(const char *path, const nbd_disk_ops *ops);
// Serves the disk at 127.0.0.1:`port`. False when the port cannot be bound.
bool nbd_server_start_tcp(uint16_t port, const nbd_disk_ops *ops);
// Runs one client's whole session on the connected socket `fd` and closes it. For tests.
void nbd_server_serve_connection(int fd, const nbd_disk_ops *ops);
