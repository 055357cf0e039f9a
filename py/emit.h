// The bytecode emitter: the back end the compiler drives, one operation per instruction kind.
//
// Passes. The compiler walks each scope several times and calls the same operations in every
// pass, in the same order:
//
//   VN_PASS_SCOPE       identifiers only; the emitter does nothing
//   VN_PASS_STACK_SIZE  value-stack depth and label positions; every jump is measured long
//   VN_PASS_CODE_SIZE   sizes; jumps take their short form where it surely fits; the output
//                       buffer is allocated at the end
//   VN_PASS_EMIT        writes the code; repeated until vn_emit_bc_end_pass returns true
//
// Jump sizes. A forward jump's offset is estimated from its label's position in the previous
// pass, less the one byte the label moves if this jump itself gets shorter; code only ever
// shrinks from pass to pass, so the estimate never falls short of the true offset and a short
// form chosen on it is safe. A jump that once took its short form keeps it (its true offset
// can only have shrunk since). The emit pass is final once no label moved and no size changed
// in it: then every estimate was exact, and every long jump truly needs its long form.
//
// Unreachable code. After an instruction that never falls through (JUMP, UNWIND_JUMP,
// POP_EXCEPT_JUMP, RETURN_VALUE, the raises) the output is suppressed up to the next label:
// it is measured for the stack depth but takes no bytes.
//
// Errors. Operations may raise MemoryError (through py/nlr.h). An operand that does not fit
// its encoding (a jump beyond 15 bits, more than 255 positional arguments or cells, a cell
// slot above 255, a frame above 65535 slots) makes the final emit pass raise
// RuntimeError("bytecode overflow"). Everything else that can go wrong is a compiler bug and
// is checked by debug assertions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/obj.h"
#include "py/scope.h"

enum pass_kind_t : uint8_t {
    VN_PASS_SCOPE = 1,
    VN_PASS_STACK_SIZE = 2,
    VN_PASS_CODE_SIZE = 3,
    VN_PASS_EMIT = 4,
};

// Emitters a scope may select; only the bytecode emitter is built.
enum : uint16_t {
    VN_EMIT_OPT_NONE = 0,
    VN_EMIT_OPT_BYTECODE = 1,
    VN_EMIT_OPT_NATIVE_PYTHON = 2,
    VN_EMIT_OPT_VIPER = 3,
    VN_EMIT_OPT_ASM = 4,
};

// Operation kinds.
constexpr int VN_EMIT_IDOP_LOCAL_FAST = 0;     // local(): a fast slot
constexpr int VN_EMIT_IDOP_LOCAL_DEREF = 1;    // local(): the cell in the slot
constexpr int VN_EMIT_IDOP_GLOBAL_NAME = 0;    // global(): local dictionary, globals, builtins
constexpr int VN_EMIT_IDOP_GLOBAL_GLOBAL = 1;  // global(): globals, builtins

constexpr int VN_EMIT_ATTR_LOAD = 0;  // attr() and subscr()
constexpr int VN_EMIT_ATTR_STORE = 1;
constexpr int VN_EMIT_ATTR_DELETE = 2;

constexpr int VN_EMIT_SETUP_BLOCK_WITH = 0;
constexpr int VN_EMIT_SETUP_BLOCK_EXCEPT = 1;
constexpr int VN_EMIT_SETUP_BLOCK_FINALLY = 2;

constexpr int VN_EMIT_BUILD_TUPLE = 0;
constexpr int VN_EMIT_BUILD_LIST = 1;
constexpr int VN_EMIT_BUILD_MAP = 2;
constexpr int VN_EMIT_BUILD_SET = 3;
constexpr int VN_EMIT_BUILD_SLICE = 4;

constexpr int VN_EMIT_YIELD_VALUE = 0;
constexpr int VN_EMIT_YIELD_FROM = 1;

constexpr int VN_EMIT_IMPORT_NAME = 0;
constexpr int VN_EMIT_IMPORT_FROM = 1;
constexpr int VN_EMIT_IMPORT_STAR = 2;

// Label bit: a break that leaves a for loop (the compiler's break label carries it), so that
// the jump drops the four iterator slots.
constexpr size_t VN_EMIT_BREAK_FROM_FOR = 0x8000;

// Highest value of the level byte of UNWIND_JUMP (bit 7 marks a for loop).
constexpr size_t VN_EMIT_UNWIND_MAX_DEPTH = 0x7f;

// State shared by all scopes of one module: children of the scope being emitted, and the
// module's constant tables as they are collected.
struct vn_emit_common_t {
    uint8_t pass;             // pass_kind_t of the scope being emitted
    uint16_t ct_cur_child;    // children met so far in this pass
    vn_raw_code_t **children; // the scope's children, filled in the emit pass
    vn_map_t qstr_map;        // qstr -> its qstr_table index (a small integer)
    vn_obj_t *const_obj_list; // the obj_table being built ...
    size_t const_obj_len;     // ... its length
    size_t const_obj_alloc;   // ... and capacity
};

struct emit_t {
    uint8_t dummy_data[5];  // where writes go that take no space (a var-uint at most)
    uint8_t pass;           // pass_kind_t
    bool suppress;          // unreachable code: no bytes are written
    int stack_size;         // current value-stack depth
    vn_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    size_t *label_offsets;  // bytecode offset of each label (SIZE_MAX: not yet assigned)
    size_t code_info_offset;
    size_t code_info_size;  // prelude bytes (of the last finished pass while one runs)
    size_t bytecode_offset;
    size_t bytecode_size;   // of the last finished pass while one runs
    uint8_t *code_base;
    bool overflow;          // an operand did not fit its encoding
    size_t n_info;          // info-block bytes of the last finished pass
    size_t n_cell;

    // Bookkeeping of the passes.
    size_t code_alloc;      // bytes allocated at code_base
    size_t info_start;      // code-info offset of the info block in this pass
    bool unstable;          // the emit pass must run again: a label moved or a size changed
    bool short_misfit;      // a short jump's estimate did not fit (only before the final pass)
    uint16_t n_children;    // children counted in the stack-size pass
    size_t jump_count;      // jumps met so far in this pass
    size_t jump_alloc;      // jumps jump_short has room for (bits)
    uint8_t *jump_short;    // one bit per jump: it took its short form in the previous pass
};

// ---- The shared collection state ------------------------------------------------------------

// Starts the tables; the source file name becomes qstr index 0.
void vn_emit_common_init(vn_emit_common_t *common, qstr source_file);
// The qstr_table index of qst (new names get the next index).
size_t vn_emit_common_use_qstr(vn_emit_common_t *common, qstr qst);
// The obj_table index of a constant strictly equal to obj (collected now if there is none).
// Strictly equal: identical, or of the same type and equal, where tuples compare their items
// strictly and floats and complex numbers also compare the signs of their zeros (so 0.0 and
// -0.0, 1 and 1.0, True and 1 stay apart).
size_t vn_emit_common_use_const_obj(vn_emit_common_t *common, vn_obj_t obj);
// Builds the module's qstr_table and obj_table (one allocation) into context->constants.
void vn_emit_common_populate_module_context(vn_emit_common_t *common, vn_module_context_t *context);

// ---- Identifiers (first pass and later passes) -----------------------------------------------

// A load of qst in the first pass.
inline id_info_t *vn_emit_common_get_id_for_load(scope_t *scope, qstr qst) {
    return scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
}
// A store or delete of qst in the first pass.
id_info_t *vn_emit_common_get_id_for_modification(scope_t *scope, qstr qst);

struct vn_emit_method_table_id_ops_t {
    void (*local)(emit_t *emit, qstr qst, size_t local_num, int kind);
    void (*global)(emit_t *emit, qstr qst, int kind);
};
extern const vn_emit_method_table_id_ops_t vn_emit_bc_method_table_load_id_ops;
extern const vn_emit_method_table_id_ops_t vn_emit_bc_method_table_store_id_ops;
extern const vn_emit_method_table_id_ops_t vn_emit_bc_method_table_delete_id_ops;

// Emits the load, store or delete of qst in scope through one of the tables above, in the
// form its identifier kind asks for.
void vn_emit_common_id_op(emit_t *emit, const vn_emit_method_table_id_ops_t *emit_method_table,
                          scope_t *scope, qstr qst);

// ---- The emitter ---------------------------------------------------------------------------

emit_t *vn_emit_bc_new(vn_emit_common_t *emit_common);
// Room for labels 0 .. max_num_labels - 1 (labels are numbered per scope).
void vn_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void vn_emit_bc_free(emit_t *emit);

// scope->stack_size is computed in the stack-size pass; scope->exc_stack_size and
// num_def_pos_args must be final before the code-size pass starts.
void vn_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
// False when the emit pass must be repeated. The final emit pass gives the code to the
// scope's code record, or raises RuntimeError("bytecode overflow").
bool vn_emit_bc_end_pass(emit_t *emit);
void vn_emit_bc_set_source_line(emit_t *emit, size_t line);
void vn_emit_bc_label_assign(emit_t *emit, size_t label);
void vn_emit_bc_adjust_stack_size(emit_t *emit, int delta);

void vn_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void vn_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void vn_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void vn_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void vn_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void vn_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);

void vn_emit_bc_load_const_tok(emit_t *emit, vn_token_kind_t tok);  // False, None, True, ...
void vn_emit_bc_load_const_small_int(emit_t *emit, vn_int_t value);
void vn_emit_bc_load_const_str(emit_t *emit, qstr qst);
void vn_emit_bc_load_const_obj(emit_t *emit, vn_obj_t obj);
void vn_emit_bc_load_null(emit_t *emit);
void vn_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void vn_emit_bc_load_build_class(emit_t *emit);
void vn_emit_bc_attr(emit_t *emit, qstr qst, int kind);  // VN_EMIT_ATTR_*
void vn_emit_bc_subscr(emit_t *emit, int kind);          // VN_EMIT_ATTR_*

void vn_emit_bc_dup_top(emit_t *emit);
void vn_emit_bc_dup_top_two(emit_t *emit);
void vn_emit_bc_pop_top(emit_t *emit);
void vn_emit_bc_rot_two(emit_t *emit);
void vn_emit_bc_rot_three(emit_t *emit);

void vn_emit_bc_jump(emit_t *emit, size_t label);
void vn_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void vn_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// A break or continue: label may carry VN_EMIT_BREAK_FROM_FOR; except_depth counts the
// exception levels entered since the loop began.
void vn_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
// A finally handler may be entered by a return (the value and a marker above the block's
// depth) or an unwind jump (its destination and counts): the compiler reserves room for them
// in the handler with adjust_stack_size. WITH_CLEANUP and UNWIND_JUMP reserve their own room.
void vn_emit_bc_setup_block(emit_t *emit, size_t label, int kind);  // VN_EMIT_SETUP_BLOCK_*
void vn_emit_bc_with_cleanup(emit_t *emit, size_t label);
void vn_emit_bc_end_finally(emit_t *emit);
void vn_emit_bc_get_iter(emit_t *emit, bool use_stack);
void vn_emit_bc_for_iter(emit_t *emit, size_t label);
void vn_emit_bc_for_iter_end(emit_t *emit);
void vn_emit_bc_pop_except_jump(emit_t *emit, size_t label);
void vn_emit_bc_start_except_handler(emit_t *emit);
void vn_emit_bc_end_except_handler(emit_t *emit);
void vn_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_aexit_no_exc,
                                         size_t label_finally_block, size_t label_ret_unwind_jump);

void vn_emit_bc_unary_op(emit_t *emit, vn_unary_op_t op);
void vn_emit_bc_binary_op(emit_t *emit, vn_binary_op_t op);

void vn_emit_bc_build(emit_t *emit, size_t n_args, int kind);  // VN_EMIT_BUILD_*
void vn_emit_bc_store_map(emit_t *emit);
void vn_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void vn_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void vn_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);

void vn_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults,
                              size_t n_kw_defaults);
void vn_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over,
                             size_t n_pos_defaults, size_t n_kw_defaults);
void vn_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
void vn_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
void vn_emit_bc_return_value(emit_t *emit);
void vn_emit_bc_raise_varargs(emit_t *emit, size_t n_args);  // 0 re-raise, 1 raise, 2 raise-from
void vn_emit_bc_yield(emit_t *emit, int kind);                // VN_EMIT_YIELD_*
void vn_emit_bc_import(emit_t *emit, qstr qst, int kind);     // VN_EMIT_IMPORT_*
