// Build-time switches and limits of the Vantor interpreter core.
//
// Every switch is a plain preprocessor value so that a board file (or a -D on the command
// line) can override it before this header is read. Each limit states why it has its value.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Debug checks ----------------------------------------------------------------------------

// Debug builds check every decode of the object word and every index into a frame, a table or
// a pool (VN_ASSERT). Release builds compile the checks away.
#ifndef VANTOR_DEBUG
#define VANTOR_DEBUG (0)
#endif

// Collect before every heap allocation: finds pointers that are held only where the
// collector cannot see them (the CMake option VANTOR_GC_STRESS sets it).
#ifndef VANTOR_GC_STRESS
#define VANTOR_GC_STRESS (0)
#endif

// Compile in the fail-the-Nth-allocation switch (gc_fail_after) used by tests of the
// out-of-memory paths. It costs one compare per allocation, so it is on except on the board.
#ifndef VANTOR_GC_FAIL_INJECTION
#define VANTOR_GC_FAIL_INJECTION (1)
#endif

// ---- Heap ------------------------------------------------------------------------------------

// Bytes per heap block: four words on the 32-bit target, the unit of every allocation.
#define VANTOR_BYTES_PER_GC_BLOCK (16)

// Depth of the explicit mark stack. Deeper object graphs are finished by rescans after an
// overflow, so this bounds native stack use during marking, not what can be marked.
#define VANTOR_GC_STACK_SIZE (64)

// Whether freshly freed blocks are filled with a pattern (debug builds): a use after free then
// reads garbage instead of plausible old contents.
#ifndef VANTOR_GC_POISON_FREED
#define VANTOR_GC_POISON_FREED (VANTOR_DEBUG)
#endif

// ---- Interned strings ------------------------------------------------------------------------

// Smallest text chunk for run-time interned strings: packs many short names into one heap
// block instead of one block per name.
#define VANTOR_QSTR_CHUNK_MIN_ALLOC (128)

// The 8-bit length field of a pool entry: no interned string is longer.
#define VANTOR_QSTR_MAX_LEN (255)

// ---- Exceptions ------------------------------------------------------------------------------

// Bytes kept for the message of the emergency exception (used when the heap cannot give even
// the exception object); longer messages are truncated.
#define VANTOR_EMERGENCY_MSG_LEN (80)

// ---- Interpreter state -----------------------------------------------------------------------

// Entries of the line editor's history kept in the interpreter state.
#define VANTOR_READLINE_HIST_SIZE (8)

// Size of the map lookup cache (bytes, one slot hint each, indexed by key bits 2-8).
#define VANTOR_MAP_LOOKUP_CACHE_SIZE (128)

// Reserve between the recursion-check limit and the real end of the native stack, used by the
// code that builds and prints the RuntimeError.
#define VANTOR_STACK_CHECK_MARGIN (1024)

// ---- Features --------------------------------------------------------------------------------

#ifndef VANTOR_ENABLE_COMPLEX
#define VANTOR_ENABLE_COMPLEX (1)
#endif

#ifndef VANTOR_ENABLE_EXCEPTION_CHAINING
#define VANTOR_ENABLE_EXCEPTION_CHAINING (1)
#endif

// ---- Machine integers ------------------------------------------------------------------------

// The observable integer width is the 32-bit target's on every host: sizes of 'i'/'l', hashes,
// sys.maxsize and the small-integer range do not change with the host word.
typedef int32_t vn_int_t;
typedef uint32_t vn_uint_t;
typedef int64_t vn_longint_impl_t;  // wide enough for any product of two machine integers
typedef float vn_float_t;            // single precision, packed in the object word

#define VN_INT_MAX (INT32_MAX)
#define VN_INT_MIN (INT32_MIN)
#define VN_UINT_MAX (UINT32_MAX)

// ---- Build-level helpers ---------------------------------------------------------------------

#define VN_NORETURN [[noreturn]]
#define VN_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define VN_LIKELY(x) __builtin_expect(!!(x), 1)
#define VN_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

// Debug assertion: a failure calls vn_assert_fail, which tests replace to fail the test and
// which otherwise prints the place and stops. Release builds evaluate nothing.
VN_NORETURN void vn_assert_fail(const char *expr, const char *file, int line);
#if VANTOR_DEBUG
#define VN_ASSERT(x) ((x) ? (void)0 : vn_assert_fail(#x, __FILE__, __LINE__))
#else
#define VN_ASSERT(x) ((void)0)
#endif

// A fatal internal error: a broken invariant that the system cannot recover from. Checked in
// every build, because going on would corrupt the heap.
#define VN_FATAL_IF(x) (VN_UNLIKELY(x) ? vn_assert_fail(#x, __FILE__, __LINE__) : (void)0)

// Marks code that no valid input reaches.
#define VN_UNREACHABLE() vn_assert_fail("unreachable", __FILE__, __LINE__)
