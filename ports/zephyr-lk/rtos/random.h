// Random numbers from the hardware entropy source.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Cryptographically secure bytes: 0, or a negative error number.
int sys_csrand_get(void *dst, size_t length);
// Non-cryptographic random bytes (never fails).
void sys_rand_get(void *dst, size_t length);
uint32_t sys_rand32_get(void);
