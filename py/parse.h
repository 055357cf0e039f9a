// The parser: tokens in, a compact parse tree out.
//
// A parse node is one machine word:
//
//   0                    null node (an absent optional part)
//   ...xxx1              small-integer leaf: the word is the small-integer object itself
//   ...qqqq 0010         identifier leaf, upper bits the qstr
//   ...qqqq 0110         string leaf, upper bits the qstr of an interned literal
//   ...kkkk 1010         token leaf, upper bits a vn_token_kind_t
//   ...xx00 (non-zero)   pointer to a struct node
//
// A struct node records the line of its first token, its rule id (8 bits) and its children.
// The const_object pseudo-rule is a struct node whose single child is an object word (a folded
// constant, a long string, a bytes, float or big-integer literal, a constant tuple), not a
// parse node: look at it only through the helpers below.
//
// Struct nodes are carved from large chunks rather than allocated one by one; the tree owns
// its chunks and vn_parse_tree_clear frees them. Constant objects in the tree are reachable
// through the chunks, which the collector scans.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/grammar.h"
#include "py/lexer.h"
#include "py/obj.h"

typedef uintptr_t vn_parse_node_t;

struct vn_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;   // rule id in the low 8 bits, child count above
    vn_parse_node_t nodes[];
};

static_assert(sizeof(vn_parse_node_struct_t) == 8 && offsetof(vn_parse_node_struct_t, nodes) == 8,
              "a struct node is two 32-bit words, then its children");
static_assert(sizeof(vn_parse_node_t) == sizeof(vn_obj_t), "a node can hold an object word");

constexpr vn_parse_node_t VN_PARSE_NODE_NULL = 0;

constexpr uintptr_t VN_PARSE_NODE_SMALL_INT = 0x1;
constexpr uintptr_t VN_PARSE_NODE_ID = 0x02;
constexpr uintptr_t VN_PARSE_NODE_STRING = 0x06;
constexpr uintptr_t VN_PARSE_NODE_TOKEN = 0x0a;

constexpr bool VN_PARSE_NODE_IS_NULL(vn_parse_node_t pn) {
    return pn == 0;
}
constexpr bool VN_PARSE_NODE_IS_SMALL_INT(vn_parse_node_t pn) {
    return (pn & 1) != 0;
}
constexpr bool VN_PARSE_NODE_IS_ID(vn_parse_node_t pn) {
    return (pn & 0x0f) == VN_PARSE_NODE_ID;
}
constexpr bool VN_PARSE_NODE_IS_STRING(vn_parse_node_t pn) {
    return (pn & 0x0f) == VN_PARSE_NODE_STRING;
}
constexpr bool VN_PARSE_NODE_IS_TOKEN(vn_parse_node_t pn) {
    return (pn & 0x0f) == VN_PARSE_NODE_TOKEN;
}
constexpr bool VN_PARSE_NODE_IS_TOKEN_KIND(vn_parse_node_t pn, vn_token_kind_t k) {
    return pn == ((static_cast<uintptr_t>(k) << 4) | VN_PARSE_NODE_TOKEN);
}
constexpr bool VN_PARSE_NODE_IS_LEAF(vn_parse_node_t pn) {
    return (pn & 3) != 0;
}
constexpr bool VN_PARSE_NODE_IS_STRUCT(vn_parse_node_t pn) {
    return pn != 0 && (pn & 3) == 0;
}

// Leaf kind (one of the VN_PARSE_NODE_* tags above) and argument.
constexpr uintptr_t VN_PARSE_NODE_LEAF_KIND(vn_parse_node_t pn) {
    return (pn & 1) != 0 ? VN_PARSE_NODE_SMALL_INT : (pn & 0x0f);
}
inline uintptr_t VN_PARSE_NODE_LEAF_ARG(vn_parse_node_t pn) {
    VN_ASSERT(VN_PARSE_NODE_IS_LEAF(pn) && !VN_PARSE_NODE_IS_SMALL_INT(pn));
    return pn >> 4;
}
inline vn_int_t VN_PARSE_NODE_LEAF_SMALL_INT(vn_parse_node_t pn) {
    return VN_OBJ_SMALL_INT_VALUE(static_cast<vn_obj_t>(pn));
}
constexpr vn_parse_node_t vn_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) {
    return (arg << 4) | kind;
}

inline vn_parse_node_struct_t *VN_PARSE_NODE_STRUCT(vn_parse_node_t pn) {
    VN_ASSERT(VN_PARSE_NODE_IS_STRUCT(pn));
    return reinterpret_cast<vn_parse_node_struct_t *>(pn);
}
inline unsigned VN_PARSE_NODE_STRUCT_KIND(const vn_parse_node_struct_t *pns) {
    return pns->kind_num_nodes & 0xff;
}
inline size_t VN_PARSE_NODE_STRUCT_NUM_NODES(const vn_parse_node_struct_t *pns) {
    return pns->kind_num_nodes >> 8;
}
inline bool VN_PARSE_NODE_IS_STRUCT_KIND(vn_parse_node_t pn, unsigned rule_id) {
    return VN_PARSE_NODE_IS_STRUCT(pn) && VN_PARSE_NODE_STRUCT_KIND(VN_PARSE_NODE_STRUCT(pn)) == rule_id;
}

bool vn_parse_node_is_const_false(vn_parse_node_t pn);
bool vn_parse_node_is_const_true(vn_parse_node_t pn);
// True for a small-integer leaf or a const_object holding an int or a float; gives the object.
bool vn_parse_node_get_number_maybe(vn_parse_node_t pn, vn_obj_t *o);
// The object a constant node stands for (see vn_parse_node_is_const).
vn_obj_t vn_parse_node_convert_to_obj(vn_parse_node_t pn);
bool vn_parse_node_is_const(vn_parse_node_t pn);
// A struct node of `rule_id` gives its children; null gives none; any other node is itself
// the single child.
size_t vn_parse_node_extract_list(vn_parse_node_t *pn, size_t rule_id, vn_parse_node_t **nodes);

// A chunk of struct-node memory. `used` while it is the chunk being filled, `next` once it
// has been retired onto the tree's list.
struct vn_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        vn_parse_chunk_t *next;
    } union_;
    uint8_t data[];
};

static_assert(offsetof(vn_parse_chunk_t, data) == 2 * sizeof(size_t), "nodes are word aligned");

struct vn_parse_tree_t {
    vn_parse_node_t root;
    vn_parse_chunk_t *chunk;
};

enum vn_parse_input_kind_t : uint8_t {
    VN_PARSE_SINGLE_INPUT = 0,
    VN_PARSE_FILE_INPUT = 1,
    VN_PARSE_EVAL_INPUT = 2,
};

// Parses everything the lexer delivers. Takes ownership of the lexer and frees it on every
// path, including a raised SyntaxError, IndentationError or MemoryError.
vn_parse_tree_t vn_parse(vn_lexer_t *lex, vn_parse_input_kind_t input_kind);

void vn_parse_tree_clear(vn_parse_tree_t *tree);

// Writes the tree as indented text (one node a line) through `print`; for tests and debugging.
void vn_parse_node_print(const vn_print_t *print, vn_parse_node_t pn, size_t indent);
