// Descriptor helpers shared by the host board's servers and serial channels (not part of the
// RTOS interface): whole-buffer socket transfers, listening sockets, the accept loop, and raw
// pseudo-terminals with peer tracking.
//
// Every helper that can fail logs the failure itself, under the module and with the message
// prefix of the part that called it, so each part's log lines read as they would if it had
// done the work itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace lk_host_io {

// Where a helper's log lines go: the caller's log module, and a text put before each message
// ("" for none).
struct LogAs {
    const char *module;
    const char *prefix;
};

// Waits until `fd` is readable (or hung up, or in error) or `stop` becomes readable, retrying
// after signals. True for `fd`; false for `stop` (which wins when both are) or a failure of poll.
bool wait_readable(int fd, int stop);

// ---- sockets -----------------------------------------------------------------------------------

// Receives or sends exactly `len` bytes, retrying after signals. False when the peer closed the
// connection or an error (a timeout too) ended it first. Sending never raises SIGPIPE.
bool recv_all(int fd, void *buf, size_t len);
bool send_all(int fd, const void *buf, size_t len);

// True when `path` fits the address of a Unix socket.
bool unix_path_fits(const char *path);

// A listening Unix socket of `type` (SOCK_STREAM, SOCK_SEQPACKET) at `path`, replacing a stale
// socket file left there by an earlier run. Close-on-exec. -1 on failure (logged).
int listen_unix(const char *path, int type, const LogAs &log);

// A listening TCP socket on 127.0.0.1:`port` only, never reachable from other machines.
// Close-on-exec. -1 on failure (logged).
int listen_loopback_tcp(uint16_t port, const LogAs &log);

// Accepts connections on `listener` one at a time and hands each to `serve`, which owns the
// descriptor from then on and returns false to stop the loop. With a `stop` descriptor (-1 for
// none) the loop also ends as soon as that becomes readable. Returns on a failure of accept that
// retrying cannot mend (logged "accept failed").
void accept_loop(int listener, int stop, const LogAs &log, const std::function<bool(int fd)> &serve);

// ---- pseudo-terminals --------------------------------------------------------------------------

// A new pseudo-terminal whose slave side is raw (a peer that opens it without setting its mode
// gets the bytes unchanged and no echo of our own output). Opening and closing the slave here
// also puts the master into the hung-up state that tells us nobody is connected. Returns the
// master (close-on-exec) and the slave's path in *slave_path; -1 on failure (logged).
int open_raw_pty(std::string *slave_path, const LogAs &log);

// Makes `master` non-blocking and returns an inotify descriptor that becomes readable when the
// slave at `slave_path` is opened; -1 when inotify is not available (then look again from time
// to time instead).
int watch_pty(int master, const char *slave_path);

// True while no process holds the slave side of `master` open.
bool pty_hung_up(int master);

// While hung up: waits until the slave is opened (on `watch`, or for 100 ms without one) or
// `stop` becomes readable, then says whether a peer has the slave side open now, or that the
// wait ended because of `stop` (or an error of poll).
enum class PeerWait { connected, hung_up, stop };
PeerWait wait_for_pty_peer(int master, int watch, int stop);

// Points the symbolic link `link` at `target`, replacing a link already there but never another
// kind of file. False on failure, with the reason in *why (a sentence naming `link`).
bool replace_link(const std::string &target, const std::string &link, std::string *why);

// Removes `link` while it still points at `target`: another board may have taken it since.
void remove_link_to(const std::string &target, const std::string &link);

}  // namespace lk_host_io
