// libFuzzer target: Python source text through the lexer and the parser.
//
// Each input runs in a fresh interpreter instance over a fixed heap (the heap cap: a runaway
// input ends in MemoryError, never in host memory growth). The input is lexed to the end once,
// then parsed as a module, an interactive statement or an expression; any Python exception is
// an accepted outcome. The fuzzer looks for everything else: crashes, sanitizer reports, hangs
// (the time cap is libFuzzer's -timeout, set by tools/fuzz-smoke), and broken invariants:
//   * the token stream ends with END within a number of tokens linear in the input length;
//   * the indentation stack keeps its base entry;
//   * every node of a finished tree is well formed.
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

// Every node of a finished tree is well formed: struct nodes carry a known rule id and their
// children, const_object holds exactly one object word, leaves decode. Walked with a bounded
// explicit stack; a deeper tree is checked down to that depth.
void check_tree(vn_parse_node_t root) {
    static vn_parse_node_t stack[4096];
    size_t top = 0;
    stack[top++] = root;
    while (top > 0) {
        vn_parse_node_t pn = stack[--top];
        if (!VN_PARSE_NODE_IS_STRUCT(pn)) {
            if (VN_PARSE_NODE_IS_TOKEN(pn) && VN_PARSE_NODE_LEAF_ARG(pn) >= VN_TOKEN_NUMBER_OF) {
                fail("token leaf with an unknown kind");
            }
            continue;
        }
        const vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
        unsigned kind = VN_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (kind >= VN_PN_NUMBER_OF) {
            fail("struct node with an unknown rule id");
        }
        if (kind == VN_PN_const_object) {
            if (n != 1) {
                fail("const_object without exactly one object");
            }
            continue;
        }
        for (size_t i = 0; i < n && top < sizeof(stack) / sizeof(stack[0]); ++i) {
            stack[top++] = pns->nodes[i];
        }
    }
}

void parse_all(const uint8_t *data, size_t size) {
    vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<fuzz>"), reinterpret_cast<const char *>(data),
                                                size, 0);
    // All three start rules, chosen by the input length so each input always takes the same.
    static const vn_parse_input_kind_t kinds[] = {VN_PARSE_FILE_INPUT, VN_PARSE_SINGLE_INPUT,
                                                  VN_PARSE_EVAL_INPUT};
    vn_parse_tree_t tree = vn_parse(lex, kinds[size % 3]);
    check_tree(tree.root);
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
