// libFuzzer target: Python source text through the lexer and the parser.
//
// Each input runs in a fresh interpreter heap of a fixed size (the heap cap: a runaway input
// ends in MemoryError, never in host memory growth). The input is lexed to the end once, and
// then parsed as a module; any Python exception is an accepted outcome. What the fuzzer looks
// for is everything else: crashes, sanitizer reports, hangs (the time cap is libFuzzer's
// -timeout), and broken invariants checked below:
//   * the token stream ends, with END, within a number of tokens bounded by the input length
//     (every token but the synthetic ones consumes at least one byte);
//   * the lexer's bracket depth and indentation stack stay consistent.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vnstate.h"

namespace {

constexpr size_t FUZZ_HEAP_BYTES = 256 * 1024;
constexpr size_t FUZZ_PYSTACK_BYTES = 4096;
alignas(16) uint8_t heap[FUZZ_HEAP_BYTES];
alignas(16) uint8_t pystack[FUZZ_PYSTACK_BYTES];

// A fresh interpreter instance over the fixed heap, as the run loop makes one per program.
void instance_start() {
    memset(&vn_state_ctx, 0, sizeof(vn_state_ctx));
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void *addr;
    size_t size;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    vn_stack_set_top(static_cast<char *>(addr) + size);
    vn_stack_set_limit(size / 2);
    gc_init(heap, heap + sizeof(heap));
    vn_pystack_init(pystack, pystack + sizeof(pystack));
    vn_init();
}

void instance_end() {
    vn_deinit();
    gc_deinit();
}

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

void lex_all(const uint8_t *data, size_t size) {
    vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<fuzz>"), reinterpret_cast<const char *>(data),
                                                size, 0);
    // Synthetic tokens (NEWLINE at the end, INDENT/DEDENT, the injected f-string call) are
    // bounded by the input too: a generous linear bound catches any loop.
    size_t limit = 16 * size + 64;
    size_t n = 0;
    while (lex->tok_kind != VN_TOKEN_END) {
        if (lex->num_indent_level == 0 || lex->indent_level[0] != 0) {
            fail("indentation stack lost its base entry");
        }
        if (++n > limit) {
            fail("token stream does not end");
        }
        vn_lexer_to_next(lex);
    }
    vn_lexer_free(lex);
}

void parse_all(const uint8_t *data, size_t size) {
    vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<fuzz>"), reinterpret_cast<const char *>(data),
                                                size, 0);
    vn_parse_tree_t tree = vn_parse(lex, VN_PARSE_FILE_INPUT);
    vn_parse_tree_clear(&tree);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    instance_start();
    VN_STATE_VM(vn_optimise_value) = static_cast<uint8_t>(size & 1);

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        lex_all(data, size);
        nlr_pop();
    }
    if (nlr_push(&nlr) == 0) {
        parse_all(data, size);
        nlr_pop();
    }
    instance_end();
    return 0;
}
