// The host services of a debugger or emulator, reached with the semihosting breakpoint.
#pragma once

#include <cstddef>
#include <cstdint>

// Console handles (opened on first use).
enum semihost_stream_t { SEMIHOST_STDOUT, SEMIHOST_STDERR };

// Buffered console output; switching streams flushes the other one first, so the order of
// standard output and standard error is kept.
void semihost_write(semihost_stream_t stream, const char *buf, size_t len);
void semihost_flush();

// The command line the emulator was given for the program (zero-terminated), or false.
bool semihost_cmdline(char *buf, size_t size);

// A whole host file read into [buf, buf + size); returns its length, or -1 when it cannot be
// opened or read or does not fit.
long semihost_read_file(const char *path, char *buf, size_t size);

// The length of a host file, or -1.
long semihost_file_length(const char *path);

// Ends the emulation with an exit status (flushes the console first).
[[noreturn]] void semihost_exit(int status);
