// The parser: a table-driven top-down walk of the grammar in py/grammar.h.
//
// Model. Instead of recursing, the parser keeps an explicit rule stack: each entry is a rule
// being matched and the index of its next argument. A step pops the top entry and either
// consumes tokens or pushes itself back (with the index moved on) and then the child rule it
// needs. Finished rules leave their node on a second stack, the result stack, where the parent
// finds its children in order. So nesting depth costs heap, never machine stack, and deeply
// nested source ends in MemoryError rather than a crash.
//
// Backtracking is one bit: `backtrack` says the child pushed last has failed without consuming a
// token. A rule that fails after consuming tokens is a syntax error at once; the grammar is
// written so that this never rejects valid source (one token of look-ahead decides).
//
// While nodes are built the tree is simplified: redundant parentheses and single-child nodes
// vanish, constant arithmetic and logic are folded (an operation that would raise is left for
// run time), constant tuples become one object, names declared with const() are replaced by
// their values, and lone constant statements (doc strings) are dropped.
//
// Memory. Struct nodes are carved from chunks owned by the tree. Objects made here (big
// integers, floats, long strings, bytes, tuples) are referenced from chunk memory only, which
// the collector scans. On error the lexer is freed by a jump callback; everything else is
// garbage.
#include "py/parse.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/vnprint.h"
#include "py/vnstate.h"

// Names of the rules in vn_parse_node_print.
#ifndef VANTOR_PARSE_RULE_NAMES
#define VANTOR_PARSE_RULE_NAMES (1)
#endif

// The errno module, the one entry of the compile-time constants table: errno.NAME folds to
// the module's integer. The reference is weak, so the parser does not pull the module into a
// link by itself; where no errno module is linked (a bare core) nothing is folded.
extern const vn_obj_module_t vn_module_errno __attribute__((weak));

namespace {

// ---- The grammar tables ----------------------------------------------------------------------

constexpr uint8_t RULE_ACT_ARG_MASK = 0x0f;
constexpr uint8_t RULE_ACT_KIND_MASK = 0x30;
constexpr uint8_t RULE_ACT_OR = 0x10;
constexpr uint8_t RULE_ACT_AND = 0x20;
constexpr uint8_t RULE_ACT_LIST = 0x30;
constexpr uint8_t RULE_ACT_ALLOW_IDENT = 0x40;
constexpr uint8_t RULE_ACT_ADD_BLANK = 0x80;

constexpr uint16_t RULE_ARG_KIND_MASK = 0xf000;
constexpr uint16_t RULE_ARG_ARG_MASK = 0x0fff;
constexpr uint16_t RULE_ARG_TOK = 0x1000;
constexpr uint16_t RULE_ARG_RULE = 0x2000;
constexpr uint16_t RULE_ARG_OPT_RULE = 0x3000;

// List-rule forms, in the argument-count bits of the action.
constexpr uint8_t LIST_SEP = 1;         // item (sep item)*
constexpr uint8_t LIST_PLUS = 2;        // item+
constexpr uint8_t LIST_SEP_TRAIL = 3;   // item (sep item)* [sep]

// Spellings used by the grammar list.
constexpr uint8_t GRAMMAR_KIND_OR = RULE_ACT_OR;
constexpr uint8_t GRAMMAR_KIND_AND = RULE_ACT_AND;
constexpr uint8_t GRAMMAR_KIND_LIST_SEP = RULE_ACT_LIST | LIST_SEP;
constexpr uint8_t GRAMMAR_KIND_LIST_PLUS = RULE_ACT_LIST | LIST_PLUS;
constexpr uint8_t GRAMMAR_KIND_LIST_SEP_TRAIL = RULE_ACT_LIST | LIST_SEP_TRAIL;
constexpr uint8_t GRAMMAR_KIND_CONST = 0;
constexpr uint8_t GRAMMAR_FLAG_NONE = 0;
constexpr uint8_t GRAMMAR_FLAG_IDENT = RULE_ACT_ALLOW_IDENT;
constexpr uint8_t GRAMMAR_FLAG_BLANK = RULE_ACT_ADD_BLANK;

#define T(tok) static_cast<uint16_t>(RULE_ARG_TOK | static_cast<uint16_t>(VN_TOKEN_##tok))
#define R(rule) static_cast<uint16_t>(RULE_ARG_RULE | static_cast<uint16_t>(VN_PN_##rule))
#define O(rule) static_cast<uint16_t>(RULE_ARG_OPT_RULE | static_cast<uint16_t>(VN_PN_##rule))

template <typename... A> constexpr uint8_t count_args(A...) {
    return sizeof...(A);
}

constexpr uint8_t make_act(uint8_t kind, uint8_t flags, uint8_t nargs) {
    if (kind == GRAMMAR_KIND_CONST) {
        return 0;
    }
    // list rules keep their form in the low bits; the others their argument count
    return (kind & RULE_ACT_KIND_MASK) == RULE_ACT_LIST ? (kind | flags) : (kind | flags | nargs);
}

constexpr uint8_t rule_act_table[] = {
#define VN_GRAMMAR_X(name, kind, flags, ...) \
    make_act(GRAMMAR_KIND_##kind, GRAMMAR_FLAG_##flags, count_args(__VA_ARGS__)),
    VN_GRAMMAR_RULES(VN_GRAMMAR_X)
#undef VN_GRAMMAR_X
};

constexpr uint8_t rule_arg_count[] = {
#define VN_GRAMMAR_X(name, kind, flags, ...) count_args(__VA_ARGS__),
    VN_GRAMMAR_RULES(VN_GRAMMAR_X)
#undef VN_GRAMMAR_X
};

constexpr uint16_t rule_arg_combined_table[] = {
#define VN_GRAMMAR_X(name, kind, flags, ...) __VA_ARGS__,
    VN_GRAMMAR_RULES(VN_GRAMMAR_X)
#undef VN_GRAMMAR_X
};

#undef T
#undef R
#undef O

static_assert(VN_ARRAY_SIZE(rule_act_table) == VN_PN_NUMBER_OF);

// Every and/or rule fits its argument count in four bits; list rules have one or two arguments.
constexpr bool arg_counts_fit() {
    for (size_t i = 0; i < VN_PN_NUMBER_OF; ++i) {
        if (rule_arg_count[i] > RULE_ACT_ARG_MASK) {
            return false;
        }
        if ((rule_act_table[i] & RULE_ACT_KIND_MASK) == RULE_ACT_LIST &&
            rule_arg_count[i] != ((rule_act_table[i] & RULE_ACT_ARG_MASK) == LIST_PLUS ? 1 : 2)) {
            return false;
        }
    }
    return true;
}
static_assert(arg_counts_fit());

// Start of each rule's arguments in the combined table, one byte per rule: rule ids from 100
// on add 256 to the stored byte.
constexpr size_t RULE_ARG_OFFSET_HIGH = 100;

struct arg_offsets_t {
    uint8_t off[VN_PN_NUMBER_OF];
};
constexpr arg_offsets_t make_arg_offsets() {
    arg_offsets_t t{};
    size_t off = 0;
    for (size_t i = 0; i < VN_PN_NUMBER_OF; ++i) {
        t.off[i] = static_cast<uint8_t>(i >= RULE_ARG_OFFSET_HIGH ? off - 256 : off);
        off += rule_arg_count[i];
    }
    return t;
}
constexpr bool arg_offsets_fit() {
    size_t off = 0;
    for (size_t i = 0; i < VN_PN_NUMBER_OF; ++i) {
        size_t base = i >= RULE_ARG_OFFSET_HIGH ? 256 : 0;
        if (off < base || off - base > 255) {
            return false;
        }
        off += rule_arg_count[i];
    }
    return off == VN_ARRAY_SIZE(rule_arg_combined_table);
}
static_assert(arg_offsets_fit(), "argument offsets must fit the one-byte table");
constexpr arg_offsets_t rule_arg_offset_table = make_arg_offsets();

const uint16_t *get_rule_arg(uint8_t rule_id) {
    VN_ASSERT(rule_id < VN_PN_NUMBER_OF);
    size_t off = rule_arg_offset_table.off[rule_id];
    if (rule_id >= RULE_ARG_OFFSET_HIGH) {
        off += 256;
    }
    return &rule_arg_combined_table[off];
}

#if VANTOR_PARSE_RULE_NAMES
constexpr const char *rule_name_table[] = {
#define VN_GRAMMAR_X(name, kind, flags, ...) #name,
    VN_GRAMMAR_RULES(VN_GRAMMAR_X)
#undef VN_GRAMMAR_X
};
#endif

// ---- Parser state ----------------------------------------------------------------------------

constexpr size_t RULE_STACK_INITIAL = 64;
constexpr size_t RESULT_STACK_INITIAL = 32;
// The stacks grow by half their size (at least 16 entries): deeply nested input then costs
// linear time, where a fixed step would copy the whole stack again every 16 entries.
constexpr size_t STACK_GROWTH_MIN = 16;
constexpr size_t STACK_INIT_MIN = 2;
// Node memory. A chunk starts with room for CHUNK_INITIAL bytes and, when full, grows in place
// by at least CHUNK_GROWTH bytes while it is below CHUNK_MAX; otherwise a new chunk begins.
// Growing node by node, or without bound, would make every allocation walk the whole chunk in
// the heap's block table and turn a long module into quadratic work.
constexpr size_t CHUNK_INITIAL = 128;
constexpr size_t CHUNK_GROWTH = 128;
constexpr size_t CHUNK_MAX = 4096;
// Lines are kept in 24 bits next to the rule id on the rule stack.
constexpr size_t SRC_LINE_MASK = 0xffffff;

struct rule_stack_t {
    uint32_t src_line_rule;   // source line in the upper 24 bits, rule id in the low 8
    size_t arg_i;
};

struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    vn_parse_node_t *result_stack;

    vn_lexer_t *lexer;
    vn_parse_tree_t tree;
    vn_parse_chunk_t *cur_chunk;

    vn_map_t consts;    // names declared with const() in this parse -> their values
};

// Frees the lexer if a raise leaves the parse.
struct lexer_release_t {
    nlr_jump_callback_node_t node;
    vn_lexer_t *lexer;
};

void lexer_release(nlr_jump_callback_node_t *node) {
    vn_lexer_free(reinterpret_cast<lexer_release_t *>(node)->lexer);
}

// ---- Chunks ----------------------------------------------------------------------------------

void retire_chunk(parser_t *parser) {
    vn_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    // Give back the room not used; shrinking in place never moves the block.
    if (chunk->union_.used < chunk->alloc) {
        if (m_renew_maybe<uint8_t>(reinterpret_cast<uint8_t *>(chunk),
                                   sizeof(vn_parse_chunk_t) + chunk->union_.used, false) != nullptr) {
            chunk->alloc = chunk->union_.used;
        }
    }
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

void *parser_alloc(parser_t *parser, size_t num_bytes) {
    vn_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Try to grow the chunk where it is; struct nodes point into it, so it must not move.
        size_t step = num_bytes > CHUNK_GROWTH ? num_bytes : CHUNK_GROWTH;
        void *grown = nullptr;
        if (chunk->alloc < CHUNK_MAX) {
            grown = m_renew_maybe<uint8_t>(reinterpret_cast<uint8_t *>(chunk),
                                           sizeof(vn_parse_chunk_t) + chunk->alloc + step, false);
        }
        if (grown == nullptr) {
            retire_chunk(parser);
            chunk = nullptr;
        } else {
            chunk->alloc += step;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > CHUNK_INITIAL ? num_bytes : CHUNK_INITIAL;
        chunk = static_cast<vn_parse_chunk_t *>(m_malloc(sizeof(vn_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

size_t struct_node_size(size_t num_nodes) {
    return sizeof(vn_parse_node_struct_t) + sizeof(vn_parse_node_t) * num_nodes;
}

// If `pn` is the newest allocation of the current chunk, give its memory back.
void parser_free_if_last(parser_t *parser, vn_parse_node_t pn) {
    if (!VN_PARSE_NODE_IS_STRUCT(pn) || parser->cur_chunk == nullptr) {
        return;
    }
    vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
    size_t size = struct_node_size(VN_PARSE_NODE_STRUCT_NUM_NODES(pns));
    vn_parse_chunk_t *chunk = parser->cur_chunk;
    if (reinterpret_cast<uint8_t *>(pns) + size == chunk->data + chunk->union_.used) {
        chunk->union_.used -= size;
    }
}

// ---- Stacks ----------------------------------------------------------------------------------

size_t stack_grown_size(size_t alloc) {
    size_t step = alloc / 2;
    return alloc + (step > STACK_GROWTH_MIN ? step : STACK_GROWTH_MIN);
}

void push_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        size_t alloc = stack_grown_size(parser->rule_stack_alloc);
        parser->rule_stack = m_renew<rule_stack_t>(parser->rule_stack, alloc);
        parser->rule_stack_alloc = alloc;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line_rule = static_cast<uint32_t>(((src_line & SRC_LINE_MASK) << 8) | rule_id);
    rs->arg_i = arg_i;
}

void push_rule_from_arg(parser_t *parser, size_t arg) {
    VN_ASSERT((arg & RULE_ARG_KIND_MASK) == RULE_ARG_RULE ||
              (arg & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE);
    push_rule(parser, parser->lexer->tok_line, static_cast<uint8_t>(arg & RULE_ARG_ARG_MASK), 0);
}

uint8_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    VN_ASSERT(parser->rule_stack_top > 0);
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line_rule >> 8;
    return static_cast<uint8_t>(rs->src_line_rule & 0xff);
}

uint8_t peek_rule(const parser_t *parser, size_t n) {
    VN_ASSERT(parser->rule_stack_top > n);
    return static_cast<uint8_t>(parser->rule_stack[parser->rule_stack_top - 1 - n].src_line_rule & 0xff);
}

void push_result_node(parser_t *parser, vn_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        size_t alloc = stack_grown_size(parser->result_stack_alloc);
        parser->result_stack = m_renew<vn_parse_node_t>(parser->result_stack, alloc);
        parser->result_stack_alloc = alloc;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

vn_parse_node_t pop_result(parser_t *parser) {
    VN_ASSERT(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

vn_parse_node_t peek_result(const parser_t *parser, size_t pos) {
    VN_ASSERT(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// ---- Nodes -----------------------------------------------------------------------------------

vn_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, vn_obj_t obj) {
    auto *pns = static_cast<vn_parse_node_struct_t *>(parser_alloc(parser, struct_node_size(1)));
    pns->source_line = static_cast<uint32_t>(src_line);
    pns->kind_num_nodes = VN_PN_const_object | (1 << 8);
    pns->nodes[0] = static_cast<vn_parse_node_t>(obj);
    return reinterpret_cast<vn_parse_node_t>(pns);
}

// A small integer stays a leaf (the word is the same); anything else needs a const_object.
vn_parse_node_t make_node_const_object_optimise(parser_t *parser, size_t src_line, vn_obj_t obj) {
    if (VN_OBJ_IS_SMALL_INT(obj)) {
        return static_cast<vn_parse_node_t>(obj);
    }
    return make_node_const_object(parser, src_line, obj);
}

void push_struct_node(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    auto *pns = static_cast<vn_parse_node_struct_t *>(parser_alloc(parser, struct_node_size(num_args)));
    pns->source_line = static_cast<uint32_t>(src_line);
    pns->kind_num_nodes = static_cast<uint32_t>(rule_id | (num_args << 8));
    for (size_t i = num_args; i > 0; --i) {
        pns->nodes[i - 1] = pop_result(parser);
    }
    push_result_node(parser, reinterpret_cast<vn_parse_node_t>(pns));
}

[[noreturn]] void raise_syntax_error_at(parser_t *parser, const vn_obj_type_t *type,
                                        const char *msg, size_t line) {
    vn_obj_t exc = vn_obj_new_exception_msg(type, msg);
    vn_obj_exception_add_traceback(exc, parser->lexer->source_name, line, VN_QSTRnull);
    nlr_raise(exc);
}

[[noreturn]] void raise_syntax_error(parser_t *parser) {
    const vn_obj_type_t *type = &vn_type_SyntaxError;
    const char *msg;
    switch (parser->lexer->tok_kind) {
        case VN_TOKEN_INDENT:
            type = &vn_type_IndentationError;
            msg = VN_ERROR_TEXT("unexpected indent");
            break;
        case VN_TOKEN_DEDENT_MISMATCH:
            type = &vn_type_IndentationError;
            msg = VN_ERROR_TEXT("unindent doesn't match any outer indent level");
            break;
        case VN_TOKEN_MALFORMED_FSTRING:
            msg = VN_ERROR_TEXT("malformed f-string");
            break;
        default:
            msg = VN_ERROR_TEXT("invalid syntax");
            break;
    }
    raise_syntax_error_at(parser, type, msg, parser->lexer->tok_line);
}

// The current token as a leaf; `rule_id` is the rule that matched it.
void push_result_token(parser_t *parser, uint8_t rule_id) {
    vn_lexer_t *lex = parser->lexer;
    vn_parse_node_t pn;
    switch (lex->tok_kind) {
        case VN_TOKEN_NAME: {
            qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            pn = vn_parse_node_new_leaf(VN_PARSE_NODE_ID, id);
            if (rule_id == VN_PN_atom) {
                vn_map_elem_t *elem = vn_map_lookup(&parser->consts, VN_OBJ_NEW_QSTR(id), VN_MAP_LOOKUP);
                if (elem != nullptr) {
                    pn = make_node_const_object_optimise(parser, lex->tok_line, elem->value);
                }
            }
            break;
        }
        case VN_TOKEN_INTEGER: {
            vn_obj_t o = vn_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex);
            pn = make_node_const_object_optimise(parser, lex->tok_line, o);
            break;
        }
        case VN_TOKEN_FLOAT_OR_IMAG: {
            vn_obj_t o = vn_parse_num_decimal(lex->vstr.buf, lex->vstr.len, true, false, lex);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        case VN_TOKEN_STRING: {
            // Short literals are interned; long ones only if they already are, so that long
            // texts do not fill the interned-string pool.
            qstr q;
            if (lex->vstr.len <= 10) {
                q = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            } else {
                q = qstr_find_strn(lex->vstr.buf, lex->vstr.len);
            }
            if (q != VN_QSTRnull) {
                pn = vn_parse_node_new_leaf(VN_PARSE_NODE_STRING, q);
            } else {
                vn_obj_t o = vn_obj_new_str(lex->vstr.buf, lex->vstr.len);
                pn = make_node_const_object(parser, lex->tok_line, o);
            }
            break;
        }
        case VN_TOKEN_BYTES: {
            vn_obj_t o = vn_obj_new_bytes(reinterpret_cast<const uint8_t *>(lex->vstr.buf), lex->vstr.len);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        default:
            pn = vn_parse_node_new_leaf(VN_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// ---- Simplifications while building ----------------------------------------------------------

// or_test / and_test over constants: drop operands that cannot change the result and stop at
// one that decides it. The operands are the top `*num_args` results.
bool fold_logical_constants(parser_t *parser, uint8_t rule_id, size_t *num_args) {
    if (rule_id != VN_PN_or_test && rule_id != VN_PN_and_test) {
        return false;
    }
    bool is_or = rule_id == VN_PN_or_test;
    size_t n = *num_args;
    vn_parse_node_t *ops = &parser->result_stack[parser->result_stack_top - n];
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        vn_parse_node_t pn = ops[i];
        if (i == n - 1) {
            ops[kept++] = pn;
            break;
        }
        bool decides = is_or ? vn_parse_node_is_const_true(pn) : vn_parse_node_is_const_false(pn);
        bool neutral = is_or ? vn_parse_node_is_const_false(pn) : vn_parse_node_is_const_true(pn);
        if (decides) {
            ops[kept++] = pn;
            break;
        }
        if (!neutral) {
            ops[kept++] = pn;
        }
    }
    parser->result_stack_top -= n - kept;
    *num_args = kept;
    // One operand left: it is the result.
    return kept == 1;
}

// Runs lhs <op> rhs with a guard; false if it raised.
bool guarded_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs, vn_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_t r = vn_binary_op(op, lhs, rhs);
        nlr_pop();
        *result = r;
        return true;
    }
    return false;
}

// Arithmetic on number constants. Returns true with the folded value replacing the operands
// on the result stack, or false leaving everything as it was.
bool fold_constants(parser_t *parser, uint8_t rule_id, size_t num_args, size_t src_line) {
    vn_obj_t arg0;
    if (rule_id == VN_PN_expr || rule_id == VN_PN_xor_expr || rule_id == VN_PN_and_expr ||
        rule_id == VN_PN_power) {
        // operands only (the operator tokens were not kept)
        vn_binary_op_t op;
        switch (rule_id) {
            case VN_PN_expr: op = VN_BINARY_OP_OR; break;
            case VN_PN_xor_expr: op = VN_BINARY_OP_XOR; break;
            case VN_PN_and_expr: op = VN_BINARY_OP_AND; break;
            default: op = VN_BINARY_OP_POWER; break;
        }
        if (!vn_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        for (size_t i = num_args - 1; i > 0; --i) {
            vn_obj_t arg1;
            if (!vn_parse_node_get_number_maybe(peek_result(parser, i - 1), &arg1)) {
                return false;
            }
            if (!guarded_binary_op(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == VN_PN_shift_expr || rule_id == VN_PN_arith_expr || rule_id == VN_PN_term) {
        // operand (operator operand)*
        if (!vn_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        for (size_t i = num_args - 1; i >= 2; i -= 2) {
            vn_parse_node_t pn_op = peek_result(parser, i - 1);
            vn_obj_t arg1;
            if (!vn_parse_node_get_number_maybe(peek_result(parser, i - 2), &arg1)) {
                return false;
            }
            VN_ASSERT(VN_PARSE_NODE_IS_TOKEN(pn_op));
            auto tok = static_cast<vn_token_kind_t>(VN_PARSE_NODE_LEAF_ARG(pn_op));
            // The operator tokens are in the order of the binary operations.
            auto op = static_cast<vn_binary_op_t>(VN_BINARY_OP_LSHIFT + (tok - VN_TOKEN_OP_DBL_LESS));
            if (!guarded_binary_op(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == VN_PN_factor_2) {
        vn_parse_node_t pn_op = peek_result(parser, 1);
        if (!vn_parse_node_get_number_maybe(peek_result(parser, 0), &arg0)) {
            return false;
        }
        auto tok = static_cast<vn_token_kind_t>(VN_PARSE_NODE_LEAF_ARG(pn_op));
        vn_unary_op_t op;
        if (tok == VN_TOKEN_OP_PLUS) {
            op = VN_UNARY_OP_POSITIVE;
        } else if (tok == VN_TOKEN_OP_MINUS) {
            op = VN_UNARY_OP_NEGATIVE;
        } else {
            VN_ASSERT(tok == VN_TOKEN_OP_TILDE);
            if (!vn_obj_is_int(arg0)) {
                return false;   // ~ of a float is an error at run time
            }
            op = VN_UNARY_OP_INVERT;
        }
        arg0 = vn_unary_op(op, arg0);
    } else if (rule_id == VN_PN_atom_expr_normal) {
        // errno.NAME
        vn_parse_node_t pn0 = peek_result(parser, 1);
        vn_parse_node_t pn1 = peek_result(parser, 0);
        if (&vn_module_errno == nullptr ||
            !(VN_PARSE_NODE_IS_ID(pn0) && VN_PARSE_NODE_LEAF_ARG(pn0) == VN_QSTR_errno &&
              VN_PARSE_NODE_IS_STRUCT_KIND(pn1, VN_PN_trailer_period))) {
            return false;
        }
        vn_parse_node_t pn_attr = VN_PARSE_NODE_STRUCT(pn1)->nodes[0];
        qstr attr = static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(pn_attr));
        vn_map_elem_t *elem = vn_map_lookup(&vn_module_errno.globals->map, VN_OBJ_NEW_QSTR(attr),
                                            VN_MAP_LOOKUP);
        if (elem == nullptr || !vn_obj_is_int(elem->value)) {
            return false;
        }
        arg0 = elem->value;
    } else {
        return false;
    }

    if (vn_obj_is_type(arg0, &vn_type_complex)) {
        return false;
    }
    for (size_t i = num_args; i > 0; --i) {
        pop_result(parser);
    }
    push_result_node(parser, make_node_const_object_optimise(parser, src_line, arg0));
    return true;
}

// If the top `num_args` results are all constants, replace them by one tuple object.
bool build_tuple_from_stack(parser_t *parser, size_t src_line, size_t num_args) {
    for (size_t i = num_args; i > 0; --i) {
        if (!vn_parse_node_is_const(peek_result(parser, i - 1))) {
            return false;
        }
    }
    vn_obj_t tuple = vn_obj_new_tuple(num_args, nullptr);
    vn_obj_t *items;
    size_t len;
    vn_obj_tuple_get(tuple, &len, &items);
    for (size_t i = num_args; i > 0; --i) {
        vn_parse_node_t pn = pop_result(parser);
        items[i - 1] = vn_parse_node_convert_to_obj(pn);
        parser_free_if_last(parser, pn);
    }
    push_result_node(parser, make_node_const_object(parser, src_line, tuple));
    return true;
}

// NAME = const(value): record the constant; a private name (leading underscore) makes the
// statement vanish. Returns true when the statement was replaced.
bool handle_const_declaration(parser_t *parser) {
    vn_parse_node_t pn0 = peek_result(parser, 1);
    vn_parse_node_t pn1 = peek_result(parser, 0);
    if (!VN_PARSE_NODE_IS_ID(pn0) || !VN_PARSE_NODE_IS_STRUCT_KIND(pn1, VN_PN_atom_expr_normal)) {
        return false;
    }
    vn_parse_node_struct_t *call = VN_PARSE_NODE_STRUCT(pn1);
    if (!(VN_PARSE_NODE_IS_ID(call->nodes[0]) && VN_PARSE_NODE_LEAF_ARG(call->nodes[0]) == VN_QSTR_const &&
          VN_PARSE_NODE_IS_STRUCT_KIND(call->nodes[1], VN_PN_trailer_paren))) {
        return false;
    }
    vn_parse_node_t pn_arg = VN_PARSE_NODE_STRUCT(call->nodes[1])->nodes[0];
    if (VN_PARSE_NODE_IS_NULL(pn_arg) || VN_PARSE_NODE_IS_STRUCT_KIND(pn_arg, VN_PN_arglist)) {
        // const() or const(a, b): not a declaration, an ordinary call
        return false;
    }
    if (!vn_parse_node_is_const(pn_arg)) {
        raise_syntax_error_at(parser, &vn_type_SyntaxError, VN_ERROR_TEXT("not a constant"),
                              call->source_line);
    }
    qstr id = static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(pn0));
    vn_obj_t value = vn_parse_node_convert_to_obj(pn_arg);
    vn_map_lookup(&parser->consts, VN_OBJ_NEW_QSTR(id), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;

    if (qstr_str(id)[0] == '_') {
        // No code and no module attribute for a private constant.
        pop_result(parser);
        pop_result(parser);
        push_struct_node(parser, 0, VN_PN_pass_stmt, 0);
        return true;
    }
    // Keep the assignment, with the value in place of the call.
    pop_result(parser);
    push_result_node(parser, pn_arg);
    return false;
}

// Builds the node of a finished rule from the top `num_args` results, simplifying on the way.
void push_result_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (rule_id == VN_PN_atom_paren) {
        // (x) is x; () and tuples keep their node
        vn_parse_node_t pn = peek_result(parser, 0);
        if (!VN_PARSE_NODE_IS_NULL(pn) && !VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_testlist_comp)) {
            return;
        }
    } else if (rule_id == VN_PN_testlist_comp) {
        VN_ASSERT(num_args == 2);
        vn_parse_node_t pn = peek_result(parser, 0);
        if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_testlist_comp_3b)) {
            // one item and a trailing comma
            pop_result(parser);
            --num_args;
        } else if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_testlist_comp_3c)) {
            // several items: the list node already holds them all (it was pushed twice)
            pop_result(parser);
            vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
            pns->kind_num_nodes = (pns->kind_num_nodes & ~0xffu) | VN_PN_testlist_comp;
            return;
        }
    } else if (rule_id == VN_PN_testlist_comp_3c) {
        // Take in the first item of the enclosing testlist_comp, which lies just below.
        ++num_args;
        // Rule stack here: ... atom_paren, testlist_comp, testlist_comp_3b.
        if (parser->rule_stack_top >= 3 && peek_rule(parser, 0) == VN_PN_testlist_comp_3b &&
            peek_rule(parser, 1) == VN_PN_testlist_comp && peek_rule(parser, 2) == VN_PN_atom_paren) {
            if (build_tuple_from_stack(parser, src_line, num_args)) {
                // The tuple is the whole of the parenthesised expression.
                parser->rule_stack_top -= 2;
                return;
            }
        }
        push_struct_node(parser, src_line, rule_id, num_args);
        push_result_node(parser, peek_result(parser, 0));
        return;
    } else if (rule_id == VN_PN_not_test_2) {
        vn_parse_node_t pn = peek_result(parser, 0);
        if (vn_parse_node_is_const_false(pn) || vn_parse_node_is_const_true(pn)) {
            bool value = vn_parse_node_is_const_false(pn);
            pop_result(parser);
            push_result_node(parser, vn_parse_node_new_leaf(VN_PARSE_NODE_TOKEN,
                                                            value ? VN_TOKEN_KW_TRUE : VN_TOKEN_KW_FALSE));
            return;
        }
    } else if (rule_id == VN_PN_expr_stmt) {
        vn_parse_node_t pn1 = peek_result(parser, 0);
        if (!VN_PARSE_NODE_IS_NULL(pn1) && !VN_PARSE_NODE_IS_STRUCT_KIND(pn1, VN_PN_expr_stmt_augassign) &&
            !VN_PARSE_NODE_IS_STRUCT_KIND(pn1, VN_PN_expr_stmt_assign_list)) {
            if (handle_const_declaration(parser)) {
                return;
            }
        }
    }

    if (fold_logical_constants(parser, rule_id, &num_args)) {
        return;
    }
    if (fold_constants(parser, rule_id, num_args, src_line)) {
        return;
    }

    if ((rule_id == VN_PN_testlist_comp && parser->rule_stack_top >= 1 &&
         peek_rule(parser, 0) == VN_PN_atom_paren) ||
        rule_id == VN_PN_testlist_star_expr || rule_id == VN_PN_testlist ||
        rule_id == VN_PN_subscriptlist) {
        if (build_tuple_from_stack(parser, src_line, num_args)) {
            return;
        }
    }

    push_struct_node(parser, src_line, rule_id, num_args);
}

bool init_stack(size_t initial, size_t elem_size, void **out, size_t *alloc) {
    for (size_t n = initial; n >= STACK_INIT_MIN; n /= 2) {
        void *p = m_malloc_maybe(n * elem_size);
        if (p != nullptr) {
            *out = p;
            *alloc = n;
            return true;
        }
    }
    return false;
}

} // namespace

// ---- Node helpers ----------------------------------------------------------------------------

bool vn_parse_node_is_const(vn_parse_node_t pn) {
    if (VN_PARSE_NODE_IS_SMALL_INT(pn) || VN_PARSE_NODE_IS_STRING(pn)) {
        return true;
    }
    if (VN_PARSE_NODE_IS_TOKEN(pn)) {
        uintptr_t tok = VN_PARSE_NODE_LEAF_ARG(pn);
        return tok == VN_TOKEN_ELLIPSIS || tok == VN_TOKEN_KW_FALSE || tok == VN_TOKEN_KW_NONE ||
               tok == VN_TOKEN_KW_TRUE;
    }
    if (VN_PARSE_NODE_IS_STRUCT(pn)) {
        vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
        unsigned kind = VN_PARSE_NODE_STRUCT_KIND(pns);
        return kind == VN_PN_const_object ||
               (kind == VN_PN_atom_paren && VN_PARSE_NODE_IS_NULL(pns->nodes[0]));
    }
    return false;
}

vn_obj_t vn_parse_node_convert_to_obj(vn_parse_node_t pn) {
    VN_ASSERT(vn_parse_node_is_const(pn));
    if (VN_PARSE_NODE_IS_SMALL_INT(pn)) {
        return static_cast<vn_obj_t>(pn);
    }
    if (VN_PARSE_NODE_IS_STRING(pn)) {
        return VN_OBJ_NEW_QSTR(static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(pn)));
    }
    if (VN_PARSE_NODE_IS_TOKEN(pn)) {
        switch (VN_PARSE_NODE_LEAF_ARG(pn)) {
            case VN_TOKEN_KW_FALSE: return vn_const_false;
            case VN_TOKEN_KW_NONE: return vn_const_none;
            case VN_TOKEN_KW_TRUE: return vn_const_true;
            default: return vn_const_ellipsis;
        }
    }
    vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
    if (VN_PARSE_NODE_STRUCT_KIND(pns) == VN_PN_atom_paren) {
        return vn_const_empty_tuple;
    }
    return static_cast<vn_obj_t>(pns->nodes[0]);
}

// Truth of a constant node; false for anything that is not a constant.
static bool const_truth(vn_parse_node_t pn, bool *truth) {
    if (!vn_parse_node_is_const(pn)) {
        return false;
    }
    *truth = vn_obj_is_true(vn_parse_node_convert_to_obj(pn));
    return true;
}

bool vn_parse_node_is_const_false(vn_parse_node_t pn) {
    bool truth;
    return const_truth(pn, &truth) && !truth;
}

bool vn_parse_node_is_const_true(vn_parse_node_t pn) {
    bool truth;
    return const_truth(pn, &truth) && truth;
}

bool vn_parse_node_get_number_maybe(vn_parse_node_t pn, vn_obj_t *o) {
    if (VN_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = static_cast<vn_obj_t>(pn);
        return true;
    }
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_const_object)) {
        vn_obj_t obj = static_cast<vn_obj_t>(VN_PARSE_NODE_STRUCT(pn)->nodes[0]);
        if (vn_obj_is_int(obj) || vn_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

size_t vn_parse_node_extract_list(vn_parse_node_t *pn, size_t rule_id, vn_parse_node_t **nodes) {
    if (VN_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (VN_PARSE_NODE_IS_STRUCT_KIND(*pn, static_cast<unsigned>(rule_id))) {
        vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(*pn);
        *nodes = pns->nodes;
        return VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
    }
    *nodes = pn;
    return 1;
}

// ---- The parse loop --------------------------------------------------------------------------

vn_parse_tree_t vn_parse(vn_lexer_t *lex, vn_parse_input_kind_t input_kind) {
    // The lexer is ours now: a raise anywhere below frees it.
    lexer_release_t release;
    release.lexer = lex;
    nlr_push_jump_callback(&release.node, lexer_release);

    parser_t parser;
    parser.rule_stack_top = 0;
    parser.result_stack_top = 0;
    parser.lexer = lex;
    parser.tree.root = VN_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.cur_chunk = nullptr;
    vn_map_init(&parser.consts, 0);

    void *rule_stack;
    void *result_stack;
    if (!init_stack(RULE_STACK_INITIAL, sizeof(rule_stack_t), &rule_stack, &parser.rule_stack_alloc) ||
        !init_stack(RESULT_STACK_INITIAL, sizeof(vn_parse_node_t), &result_stack,
                    &parser.result_stack_alloc)) {
        vn_raise_msg(&vn_type_MemoryError, VN_ERROR_TEXT("Unable to init parser"));
    }
    parser.rule_stack = static_cast<rule_stack_t *>(rule_stack);
    parser.result_stack = static_cast<vn_parse_node_t *>(result_stack);

    uint8_t top_rule;
    switch (input_kind) {
        case VN_PARSE_SINGLE_INPUT: top_rule = VN_PN_single_input; break;
        case VN_PARSE_EVAL_INPUT: top_rule = VN_PN_eval_input; break;
        default: top_rule = VN_PN_file_input; break;
    }
    push_rule(&parser, lex->tok_line, top_rule, 0);

    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t i;
        size_t src_line;
        uint8_t rule_id = pop_rule(&parser, &i, &src_line);
        uint8_t act = rule_act_table[rule_id];
        const uint16_t *arg = get_rule_arg(rule_id);

        switch (act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: {
                size_t n = act & RULE_ACT_ARG_MASK;
                if (i > 0 && !backtrack) {
                    // the alternative tried last has succeeded
                    break;
                }
                backtrack = false;
                bool done = false;
                for (; i < n; ++i) {
                    uint16_t kind = arg[i] & RULE_ARG_KIND_MASK;
                    if (kind == RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg[i] & RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            vn_lexer_to_next(lex);
                            done = true;
                            break;
                        }
                    } else {
                        if (i + 1 < n) {
                            push_rule(&parser, src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(&parser, arg[i]);
                        done = true;
                        break;
                    }
                }
                if (!done) {
                    backtrack = true;
                }
                break;
            }

            case RULE_ACT_AND: {
                size_t n = act & RULE_ACT_ARG_MASK;
                if (backtrack) {
                    VN_ASSERT(i > 0);
                    if ((arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        // an optional part that is absent
                        backtrack = false;
                        push_result_node(&parser, VN_PARSE_NODE_NULL);
                    } else if (i == 1) {
                        // failed at its first argument: let the parent try something else
                        break;
                    } else {
                        raise_syntax_error(&parser);
                    }
                }
                bool pushed_child = false;
                bool failed = false;
                for (; i < n; ++i) {
                    if ((arg[i] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        auto tok = static_cast<vn_token_kind_t>(arg[i] & RULE_ARG_ARG_MASK);
                        if (lex->tok_kind == tok) {
                            if (tok == VN_TOKEN_NAME) {
                                push_result_token(&parser, rule_id);
                            }
                            vn_lexer_to_next(lex);
                        } else if (i == 0) {
                            backtrack = true;
                            failed = true;
                            break;
                        } else {
                            raise_syntax_error(&parser);
                        }
                    } else {
                        push_rule(&parser, src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg[i]);
                        pushed_child = true;
                        break;
                    }
                }
                if (pushed_child || failed) {
                    break;
                }

                // All arguments matched.
                if (input_kind != VN_PARSE_SINGLE_INPUT && rule_id == VN_PN_expr_stmt &&
                    VN_PARSE_NODE_IS_NULL(peek_result(&parser, 0))) {
                    vn_parse_node_t p = peek_result(&parser, 1);
                    if ((VN_PARSE_NODE_IS_LEAF(p) && !VN_PARSE_NODE_IS_ID(p)) ||
                        VN_PARSE_NODE_IS_STRUCT_KIND(p, VN_PN_const_object)) {
                        // A lone constant (a doc string, say) does nothing: drop it.
                        pop_result(&parser);
                        pop_result(&parser);
                        push_struct_node(&parser, src_line, VN_PN_pass_stmt, 0);
                        break;
                    }
                }

                // Each rule argument left one result, and so did each NAME token.
                size_t num_args = 0;
                size_t num_not_null = 0;
                for (size_t k = 0; k < n; ++k) {
                    if ((arg[k] & RULE_ARG_KIND_MASK) != RULE_ARG_TOK ||
                        (arg[k] & RULE_ARG_ARG_MASK) == VN_TOKEN_NAME) {
                        ++num_args;
                    }
                }
                size_t last_not_null = 0;
                for (size_t k = 0; k < num_args; ++k) {
                    if (!VN_PARSE_NODE_IS_NULL(peek_result(&parser, k))) {
                        ++num_not_null;
                        last_not_null = k;
                    }
                }
                if (num_not_null == 1 && (act & RULE_ACT_ALLOW_IDENT)) {
                    vn_parse_node_t pn = peek_result(&parser, last_not_null);
                    for (size_t k = 0; k < num_args; ++k) {
                        pop_result(&parser);
                    }
                    push_result_node(&parser, pn);
                    break;
                }
                if (act & RULE_ACT_ADD_BLANK) {
                    push_result_node(&parser, VN_PARSE_NODE_NULL);
                    ++num_args;
                }
                push_result_rule(&parser, src_line, rule_id, num_args);
                break;
            }

            case RULE_ACT_LIST: {
                uint8_t form = act & RULE_ACT_ARG_MASK;
                bool has_sep = form != LIST_PLUS;
                // i counts the elements (items and separators alike) tried so far.
                if (!backtrack) {
                    bool pushed_child = false;
                    while (true) {
                        bool at_sep = has_sep && (i & 1) != 0;
                        uint16_t a = at_sep ? arg[1] : arg[0];
                        if ((a & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                            if (lex->tok_kind == (a & RULE_ARG_ARG_MASK)) {
                                if (!at_sep) {
                                    push_result_token(&parser, rule_id);
                                }
                                vn_lexer_to_next(lex);
                                ++i;
                                continue;
                            }
                            ++i;
                            break;
                        }
                        push_rule(&parser, src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, a);
                        pushed_child = true;
                        break;
                    }
                    if (pushed_child) {
                        break;
                    }
                }
                // Element number i (from 1) failed without consuming anything.
                if (i == 1) {
                    // not even one item: the list itself fails
                    backtrack = true;
                    break;
                }
                backtrack = false;
                bool had_trailing_sep = false;
                if (has_sep && (i & 1) != 0) {
                    // an item after a separator
                    if (form != LIST_SEP_TRAIL) {
                        raise_syntax_error(&parser);
                    }
                    had_trailing_sep = true;
                }
                size_t num = i - 1;
                if (has_sep && (arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    // token separators were not kept
                    num = (num + 1) / 2;
                }
                if (num == 1 && !had_trailing_sep && rule_id != VN_PN_testlist_comp_3c) {
                    // a list of one is its element
                    break;
                }
                push_result_rule(&parser, src_line, rule_id, num);
                break;
            }

            default:
                VN_UNREACHABLE();
        }
    }

    if (backtrack || lex->tok_kind != VN_TOKEN_END || parser.result_stack_top != 1) {
        raise_syntax_error(&parser);
    }
    parser.tree.root = pop_result(&parser);
    retire_chunk(&parser);
    m_free(parser.rule_stack);
    m_free(parser.result_stack);
    vn_map_deinit(&parser.consts);

    // Frees the lexer.
    nlr_pop_jump_callback(true);
    return parser.tree;
}

void vn_parse_tree_clear(vn_parse_tree_t *tree) {
    vn_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        vn_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
    tree->root = VN_PARSE_NODE_NULL;
}

// ---- Printing (tests and debugging) ----------------------------------------------------------

static_assert(VN_BINARY_OP_LSHIFT == VN_TOKEN_OP_DBL_LESS - 36 &&
                  VN_BINARY_OP_POWER == VN_TOKEN_OP_DBL_STAR - 36,
              "operator tokens mirror the binary operations");

void vn_parse_node_print(const vn_print_t *print, vn_parse_node_t pn, size_t indent) {
    // Recursive, unlike the parser: it is meant for the small trees of tests and debugging.
    for (size_t i = 0; i < indent; ++i) {
        vn_print_str(print, " ");
    }
    if (VN_PARSE_NODE_IS_NULL(pn)) {
        vn_printf(print, "NULL\n");
    } else if (VN_PARSE_NODE_IS_SMALL_INT(pn)) {
        vn_printf(print, "int %d\n", static_cast<int>(VN_PARSE_NODE_LEAF_SMALL_INT(pn)));
    } else if (VN_PARSE_NODE_IS_LEAF(pn)) {
        uintptr_t arg = VN_PARSE_NODE_LEAF_ARG(pn);
        switch (VN_PARSE_NODE_LEAF_KIND(pn)) {
            case VN_PARSE_NODE_ID:
                vn_printf(print, "id %s\n", qstr_str(static_cast<qstr>(arg)));
                break;
            case VN_PARSE_NODE_STRING:
                vn_printf(print, "str ");
                vn_obj_print_helper(print, VN_OBJ_NEW_QSTR(static_cast<qstr>(arg)), PRINT_REPR);
                vn_printf(print, "\n");
                break;
            default: {
                const char *text = vn_token_text(static_cast<vn_token_kind_t>(arg));
                if (text != nullptr) {
                    vn_printf(print, "tok %s\n", text);
                } else {
                    vn_printf(print, "tok #%u\n", static_cast<unsigned>(arg));
                }
                break;
            }
        }
    } else {
        vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
        unsigned kind = VN_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (kind == VN_PN_const_object) {
            vn_printf(print, "const ");
            vn_obj_print_helper(print, static_cast<vn_obj_t>(pns->nodes[0]), PRINT_REPR);
            vn_printf(print, "\n");
            return;
        }
#if VANTOR_PARSE_RULE_NAMES
        vn_printf(print, "%s", rule_name_table[kind]);
#else
        vn_printf(print, "rule(%u)", kind);
#endif
        vn_printf(print, " line %u (n=%u)\n", static_cast<unsigned>(pns->source_line),
                  static_cast<unsigned>(n));
        for (size_t i = 0; i < n; ++i) {
            vn_parse_node_print(print, pns->nodes[i], indent + 2);
        }
    }
}
