// The bytecode emitter (pass scheme and jump sizing in py/emit.h, format in py/bc.h).
//
// Output streams. A function's data is the code info (signature, sizes, info block with the
// line table, cell list) followed by the bytecode. Both grow while the compiler walks the
// scope, the line table interleaved with the instructions, so they are kept as two offsets:
// code info at code_base + code_info_offset, bytecode at code_base + code_info_size +
// bytecode_offset, where code_info_size is the previous pass's. Before the emit pass nothing
// is written: every write goes to dummy_data and only the offsets move. Suppressed
// (unreachable) bytecode does not even move the offset.
//
// Invariants:
//  * every pass from the stack-size pass on sees the same sequence of operations, so jumps,
//    labels, children and operand sizes line up by their order of appearance;
//  * qstr and constant indices are given out from the stack-size pass on and never change,
//    so every operand but a jump offset has its final size from that pass;
//  * jumps never grow from one pass to the next, so labels only move earlier and the code
//    measured in the code-size pass always fits the buffer allocated after it;
//  * the emit pass is final only when no label moved and no size changed in it;
//  * a fixed stack effect is taken from the opcode list, never restated here.
#include <cstring>

#include "py/emit.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/vnstate.h"

static constexpr size_t LABEL_UNASSIGNED = SIZE_MAX;

// The operation pairs below are laid out so that the kind selects the opcode.
static_assert(VN_BC_LOAD_NAME + VN_EMIT_IDOP_GLOBAL_GLOBAL == VN_BC_LOAD_GLOBAL);
static_assert(VN_BC_STORE_NAME + VN_EMIT_IDOP_GLOBAL_GLOBAL == VN_BC_STORE_GLOBAL);
static_assert(VN_BC_DELETE_NAME + VN_EMIT_IDOP_GLOBAL_GLOBAL == VN_BC_DELETE_GLOBAL);
static_assert(VN_BC_LOAD_FAST_N + VN_EMIT_IDOP_LOCAL_DEREF == VN_BC_LOAD_DEREF);
static_assert(VN_BC_STORE_FAST_N + VN_EMIT_IDOP_LOCAL_DEREF == VN_BC_STORE_DEREF);
static_assert(VN_BC_DELETE_FAST + VN_EMIT_IDOP_LOCAL_DEREF == VN_BC_DELETE_DEREF);
static_assert(VN_BC_SETUP_WITH + VN_EMIT_SETUP_BLOCK_EXCEPT == VN_BC_SETUP_EXCEPT);
static_assert(VN_BC_SETUP_WITH + VN_EMIT_SETUP_BLOCK_FINALLY == VN_BC_SETUP_FINALLY);
static_assert(VN_BC_CALL_FUNCTION + 1 == VN_BC_CALL_FUNCTION_VAR_KW);
static_assert(VN_BC_CALL_METHOD + 1 == VN_BC_CALL_METHOD_VAR_KW);
static_assert(VN_BC_RAISE_LAST + 1 == VN_BC_RAISE_OBJ && VN_BC_RAISE_LAST + 2 == VN_BC_RAISE_FROM);
static_assert(VN_BC_YIELD_VALUE + VN_EMIT_YIELD_FROM == VN_BC_YIELD_FROM);
static_assert(VN_BC_LOAD_FAST_MULTI_COUNT == VN_BC_STORE_FAST_MULTI_COUNT);
static_assert(VN_BC_UNARY_OP_MULTI_COUNT == VN_UNARY_OP_NOT + 1);
static_assert(VN_BC_BINARY_OP_MULTI_COUNT == VN_BINARY_OP_NUM_BYTECODE);

// ---- Shared collection state ------------------------------------------------------------------

void vn_emit_common_init(vn_emit_common_t *common, qstr source_file) {
    memset(common, 0, sizeof(*common));
    vn_map_init(&common->qstr_map, 0);
    vn_emit_common_use_qstr(common, source_file);
}

size_t vn_emit_common_use_qstr(vn_emit_common_t *common, qstr qst) {
    vn_map_elem_t *elem =
        vn_map_lookup(&common->qstr_map, VN_OBJ_NEW_QSTR(qst), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == VN_OBJ_NULL) {
        elem->value = VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(common->qstr_map.used - 1));
    }
    return static_cast<size_t>(VN_OBJ_SMALL_INT_VALUE(elem->value));
}

static bool float_bits_equal(vn_float_t a, vn_float_t b) {
    uint32_t x;
    uint32_t y;
    memcpy(&x, &a, sizeof(x));
    memcpy(&y, &b, sizeof(y));
    return x == y;
}

// Two constants that may share one table entry: the program cannot tell them apart.
static bool constants_strictly_equal(vn_obj_t a, vn_obj_t b) {
    if (a == b) {
        return true;
    }
    // Immediate words (floats included: they are packed in the word, so equal floats with the
    // same sign are the same word) are strictly equal only when identical.
    if (a == VN_OBJ_NULL || b == VN_OBJ_NULL || !VN_OBJ_IS_OBJ(a) || !VN_OBJ_IS_OBJ(b)) {
        return false;
    }
    const vn_obj_type_t *type = vn_obj_get_type(a);
    if (type != vn_obj_get_type(b)) {
        return false;
    }
    if (type == &vn_type_tuple) {
        size_t len_a;
        size_t len_b;
        vn_obj_t *items_a;
        vn_obj_t *items_b;
        vn_obj_tuple_get(a, &len_a, &items_a);
        vn_obj_tuple_get(b, &len_b, &items_b);
        if (len_a != len_b) {
            return false;
        }
        for (size_t i = 0; i < len_a; i++) {
            if (!constants_strictly_equal(items_a[i], items_b[i])) {
                return false;
            }
        }
        return true;
    }
#if VANTOR_ENABLE_COMPLEX
    if (type == &vn_type_complex) {
        vn_float_t real_a;
        vn_float_t imag_a;
        vn_float_t real_b;
        vn_float_t imag_b;
        vn_obj_complex_get(a, &real_a, &imag_a);
        vn_obj_complex_get(b, &real_b, &imag_b);
        return float_bits_equal(real_a, real_b) && float_bits_equal(imag_a, imag_b);
    }
#else
    (void)float_bits_equal;
#endif
    return vn_obj_equal(a, b);
}

size_t vn_emit_common_use_const_obj(vn_emit_common_t *common, vn_obj_t obj) {
    for (size_t i = 0; i < common->const_obj_len; i++) {
        if (constants_strictly_equal(common->const_obj_list[i], obj)) {
            return i;
        }
    }
    if (common->const_obj_len == common->const_obj_alloc) {
        size_t alloc = common->const_obj_alloc == 0 ? 4 : 2 * common->const_obj_alloc;
        common->const_obj_list = m_renew(common->const_obj_list, alloc);
        common->const_obj_alloc = alloc;
    }
    common->const_obj_list[common->const_obj_len] = obj;
    return common->const_obj_len++;
}

void vn_emit_common_populate_module_context(vn_emit_common_t *common, vn_module_context_t *context) {
    size_t n_qstr = common->qstr_map.used;
    size_t n_obj = common->const_obj_len;
    // One block: the 16-bit qstr table rounded up to whole words, the object table after it.
    size_t qstr_bytes = VN_ALIGN_UP(n_qstr * sizeof(qstr_short_t), sizeof(vn_obj_t));
    uint8_t *mem = static_cast<uint8_t *>(m_malloc(qstr_bytes + n_obj * sizeof(vn_obj_t)));
    qstr_short_t *qstr_table = reinterpret_cast<qstr_short_t *>(mem);
    vn_obj_t *obj_table = reinterpret_cast<vn_obj_t *>(mem + qstr_bytes);
    vn_map_t *map = &common->qstr_map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!vn_map_slot_is_filled(map, i)) {
            continue;
        }
        qstr qst = VN_OBJ_QSTR_VALUE(map->table[i].key);
        if (qst > UINT16_MAX) {
            // The table holds 16-bit numbers; a name interned beyond them cannot be referred to.
            vn_raise_RuntimeError(VN_ERROR_TEXT("bytecode overflow"));
        }
        size_t index = static_cast<size_t>(VN_OBJ_SMALL_INT_VALUE(map->table[i].value));
        VN_ASSERT(index < n_qstr);
        qstr_table[index] = static_cast<qstr_short_t>(qst);
    }
    if (n_obj > 0) {
        memcpy(obj_table, common->const_obj_list, n_obj * sizeof(vn_obj_t));
    }
    context->constants.qstr_table = qstr_table;
    context->constants.obj_table = obj_table;
    context->constants.n_qstr = static_cast<uint32_t>(n_qstr);
    context->constants.n_obj = static_cast<uint32_t>(n_obj);
}

// ---- Emitter record ---------------------------------------------------------------------------

emit_t *vn_emit_bc_new(vn_emit_common_t *emit_common) {
    emit_t *emit = m_new_obj<emit_t>();
    emit->emit_common = emit_common;
    return emit;
}

void vn_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    emit->label_offsets = max_num_labels > 0 ? m_new<size_t>(max_num_labels) : nullptr;
}

void vn_emit_bc_free(emit_t *emit) {
    m_del(emit->label_offsets);
    m_del(emit->jump_short);
    m_del(emit->code_base);  // left over when an emission was abandoned (given away otherwise)
    m_del(emit);
}

// ---- Writing ----------------------------------------------------------------------------------

// Where the next n bytes of code info go.
static uint8_t *emit_get_cur_to_write_code_info(emit_t *emit, size_t n) {
    VN_ASSERT(n <= sizeof(emit->dummy_data));
    size_t at = emit->code_info_offset;
    emit->code_info_offset = at + n;
    if (emit->pass < VN_PASS_EMIT) {
        return emit->dummy_data;
    }
    if (at + n > emit->code_info_size) {
        // The code info grew past where this pass put the bytecode: the pass runs again.
        emit->unstable = true;
        return emit->dummy_data;
    }
    return emit->code_base + at;
}

// Where the next n bytes of bytecode go.
static uint8_t *emit_get_cur_to_write_bytecode(emit_t *emit, size_t n) {
    VN_ASSERT(n <= sizeof(emit->dummy_data));
    if (emit->suppress) {
        return emit->dummy_data;
    }
    size_t at = emit->bytecode_offset;
    emit->bytecode_offset = at + n;
    if (emit->pass < VN_PASS_EMIT) {
        return emit->dummy_data;
    }
    size_t pos = emit->code_info_size + at;
    if (pos + n > emit->code_alloc) {
        emit->unstable = true;  // cannot happen while jumps only shrink; never write past
        return emit->dummy_data;
    }
    return emit->code_base + pos;
}

static void emit_write_code_info_bytes(emit_t *emit, const uint8_t *data, size_t n) {
    while (n > 0) {
        size_t chunk = n < sizeof(emit->dummy_data) ? n : sizeof(emit->dummy_data);
        memcpy(emit_get_cur_to_write_code_info(emit, chunk), data, chunk);
        data += chunk;
        n -= chunk;
    }
}

static void emit_write_code_info_uint(emit_t *emit, vn_uint_t v) {
    uint8_t buf[VN_BC_UINT_MAX_BYTES];
    size_t n = vn_bc_encode_uint(buf, v);
    memcpy(emit_get_cur_to_write_code_info(emit, n), buf, n);
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    emit_write_code_info_uint(emit,
                              static_cast<vn_uint_t>(vn_emit_common_use_qstr(emit->emit_common, qst)));
}

// Stack effects come from the opcode list: writers are given LISTED for an opcode whose
// effect is fixed there, and the effect itself only where the list says it depends on the
// operand.
static constexpr int LISTED = VN_BC_SE_VAR;

static int emit_stack_adj(uint8_t op, int given) {
    int listed = vn_bc_opcode_table[op].stack;
    if (given == LISTED) {
        VN_ASSERT(listed != VN_BC_SE_VAR);
        return listed;
    }
    VN_ASSERT(listed == VN_BC_SE_VAR);  // a fixed effect is never restated by hand
    return given;
}

// Tracks the value-stack depth before an instruction. False in the scope pass, where nothing
// at all is emitted.
static bool emit_bc_pre(emit_t *emit, int stack_adj) {
    if (emit->pass == VN_PASS_SCOPE) {
        return false;
    }
    VN_ASSERT(emit->stack_size + stack_adj >= 0);
    emit->stack_size += stack_adj;
    if (emit->stack_size > emit->scope->stack_size) {
        if (emit->stack_size > UINT16_MAX) {
            emit->overflow = true;
        } else {
            emit->scope->stack_size = static_cast<uint16_t>(emit->stack_size);
        }
    }
    return true;
}

static void emit_write_bytecode_raw_byte(emit_t *emit, uint8_t b) {
    *emit_get_cur_to_write_bytecode(emit, 1) = b;
}

static void emit_write_bytecode_raw_uint(emit_t *emit, vn_uint_t v) {
    uint8_t buf[VN_BC_UINT_MAX_BYTES];
    size_t n = vn_bc_encode_uint(buf, v);
    memcpy(emit_get_cur_to_write_bytecode(emit, n), buf, n);
}

static void emit_write_bytecode_byte(emit_t *emit, int stack_adj, uint8_t op) {
    if (emit_bc_pre(emit, emit_stack_adj(op, stack_adj))) {
        emit_write_bytecode_raw_byte(emit, op);
    }
}

static void emit_write_bytecode_byte_uint(emit_t *emit, int stack_adj, uint8_t op, vn_uint_t v) {
    if (emit_bc_pre(emit, emit_stack_adj(op, stack_adj))) {
        emit_write_bytecode_raw_byte(emit, op);
        emit_write_bytecode_raw_uint(emit, v);
    }
}

static void emit_write_bytecode_byte_int(emit_t *emit, int stack_adj, uint8_t op, vn_int_t v) {
    if (emit_bc_pre(emit, emit_stack_adj(op, stack_adj))) {
        emit_write_bytecode_raw_byte(emit, op);
        uint8_t buf[VN_BC_INT_MAX_BYTES];
        size_t n = vn_bc_encode_int(buf, v);
        memcpy(emit_get_cur_to_write_bytecode(emit, n), buf, n);
    }
}

static void emit_write_bytecode_byte_qstr(emit_t *emit, int stack_adj, uint8_t op, qstr qst) {
    if (emit_bc_pre(emit, emit_stack_adj(op, stack_adj))) {
        emit_write_bytecode_raw_byte(emit, op);
        emit_write_bytecode_raw_uint(
            emit, static_cast<vn_uint_t>(vn_emit_common_use_qstr(emit->emit_common, qst)));
    }
}

static void emit_write_bytecode_byte_obj(emit_t *emit, int stack_adj, uint8_t op, vn_obj_t obj) {
    if (emit_bc_pre(emit, emit_stack_adj(op, stack_adj))) {
        emit_write_bytecode_raw_byte(emit, op);
        emit_write_bytecode_raw_uint(
            emit, static_cast<vn_uint_t>(vn_emit_common_use_const_obj(emit->emit_common, obj)));
    }
}

// Children are numbered in the order the scope makes them; the emit pass files each code
// record under its number.
static bool emit_write_bytecode_byte_child(emit_t *emit, int stack_adj, uint8_t op, vn_raw_code_t *rc) {
    if (!emit_bc_pre(emit, emit_stack_adj(op, stack_adj))) {
        return false;
    }
    vn_emit_common_t *common = emit->emit_common;
    size_t index = common->ct_cur_child++;
    if (emit->pass == VN_PASS_EMIT) {
        VN_ASSERT(index < emit->n_children);
        common->children[index] = rc;
    }
    emit_write_bytecode_raw_byte(emit, op);
    emit_write_bytecode_raw_uint(emit, static_cast<vn_uint_t>(index));
    return true;
}

// A jump to `label` (see "Jump sizes" in py/emit.h). The stack-size pass writes every jump
// long with offset 0; later passes estimate the offset from the label's latest position.
static bool emit_write_bytecode_byte_label(emit_t *emit, int stack_adj, uint8_t op, size_t label,
                                           bool is_signed) {
    if (!emit_bc_pre(emit, emit_stack_adj(op, stack_adj))) {
        return false;
    }
    size_t jump = emit->jump_count++;
    if (emit->suppress) {
        return true;  // unreachable: takes no bytes (the same in every pass)
    }
    emit_write_bytecode_raw_byte(emit, op);
    if (emit->pass == VN_PASS_STACK_SIZE) {
        uint8_t *c = emit_get_cur_to_write_bytecode(emit, 2);
        c[0] = 0x80;
        c[1] = 0x00;
        return true;
    }
    VN_ASSERT(label < emit->max_num_labels);
    VN_ASSERT(jump < emit->jump_alloc);
    size_t dest = emit->label_offsets[label];
    VN_ASSERT(dest != LABEL_UNASSIGNED);
    uint8_t bit = static_cast<uint8_t>(1u << (jump & 7));
    bool was_short = emit->pass == VN_PASS_EMIT && (emit->jump_short[jump >> 3] & bit) != 0;
    // The offset counts from the end of the offset bytes: one byte after here if short. A
    // forward label still has its position from the previous pass (a backward one is already
    // placed in this pass); if this jump was long then, its label moves one byte earlier when
    // the jump becomes short, which the estimate can count on.
    size_t here = emit->bytecode_offset - 1;  // the opcode
    bool forward = dest > here;
    ptrdiff_t own_shrink = forward && !was_short ? 1 : 0;
    ptrdiff_t offset = static_cast<ptrdiff_t>(dest) - own_shrink - static_cast<ptrdiff_t>(emit->bytecode_offset + 1);
    bool fits = is_signed ? (offset >= VN_BC_SLABEL_SHORT_MIN && offset <= VN_BC_SLABEL_SHORT_MAX)
                          : (offset >= 0 && offset <= VN_BC_ULABEL_SHORT_MAX);
    if (was_short || fits) {
        // A short jump stays short: its true offset has only shrunk since it fitted. Until the
        // pass is final the estimate may still be off, and the value is rewritten then; in the
        // final pass it is exact and fits (checked at the end of the pass).
        emit->short_misfit |= !fits;
        ptrdiff_t v = is_signed ? offset + VN_BC_SLABEL_SHORT_BIAS : offset;
        emit_write_bytecode_raw_byte(emit, static_cast<uint8_t>(v & 0x7f));
        emit->jump_short[jump >> 3] |= bit;
    } else {
        offset += own_shrink - 1;  // staying long: the label does not move for this jump
        ptrdiff_t v = is_signed ? offset + VN_BC_SLABEL_LONG_BIAS : offset;
        if (v < 0 || v > VN_BC_LABEL_LONG_MAX) {
            emit->overflow = true;
        }
        uint8_t *c = emit_get_cur_to_write_bytecode(emit, 2);
        c[0] = static_cast<uint8_t>(0x80 | (v & 0x7f));
        c[1] = static_cast<uint8_t>((v >> 7) & 0xff);
    }
    return true;
}

// ---- Passes -----------------------------------------------------------------------------------

static size_t scope_count_cells(const scope_t *scope) {
    size_t n = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        n += scope->id_info[i].kind == ID_INFO_KIND_CELL;
    }
    return n;
}

// The name of the parameter in slot `slot`, or "*" when a free variable occupies it.
static qstr scope_param_name_at(const scope_t *scope, size_t slot) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        const id_info_t *id = &scope->id_info[i];
        if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == slot) {
            return id->qst;
        }
    }
    return VN_QSTR__star_;
}

void vn_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    vn_emit_common_t *common = emit->emit_common;
    emit->pass = pass;
    emit->scope = scope;
    common->pass = pass;
    if (pass == VN_PASS_SCOPE) {
        return;
    }
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->unstable = false;
    emit->short_misfit = false;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;
    emit->jump_count = 0;
    common->ct_cur_child = 0;

    if (pass == VN_PASS_STACK_SIZE) {
        scope->stack_size = 0;
        for (size_t i = 0; i < emit->max_num_labels; i++) {
            emit->label_offsets[i] = LABEL_UNASSIGNED;
        }
        emit->n_cell = scope_count_cells(scope);
        emit->n_info = 0;
        emit->code_info_size = 0;
        emit->bytecode_size = 0;
        emit->code_base = nullptr;
        emit->code_alloc = 0;
        common->children = nullptr;
    } else if (pass == VN_PASS_CODE_SIZE) {
        if (emit->n_children > 0) {
            common->children = m_new<vn_raw_code_t *>(emit->n_children);
        }
        if (emit->jump_alloc > 0) {
            memset(emit->jump_short, 0, (emit->jump_alloc + 7) / 8);
        }
    } else {
        // A repeated emit pass may need more room than the last one only if its code info grew.
        size_t need = emit->code_info_size + emit->bytecode_size;
        if (need > emit->code_alloc) {
            emit->code_base = m_renew(emit->code_base, need);
            emit->code_alloc = need;
        }
    }

    // Signature: its fields are final from the code-size pass on.
    vn_bc_signature_t sig;
    sig.n_state = static_cast<size_t>(scope->stack_size) + scope->num_locals;
    if (sig.n_state == 0) {
        sig.n_state = 1;
    } else if (sig.n_state > UINT16_MAX) {
        emit->overflow = true;  // the frame records n_state in 16 bits
        sig.n_state = UINT16_MAX;
    }
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = static_cast<uint8_t>(scope->scope_flags & VN_SCOPE_FLAG_PRELUDE_MASK);
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    uint8_t buf[VN_BC_SIGNATURE_MAX_BYTES > VN_BC_SIZES_MAX_BYTES ? VN_BC_SIGNATURE_MAX_BYTES
                                                                  : VN_BC_SIZES_MAX_BYTES];
    emit_write_code_info_bytes(emit, buf, vn_bc_encode_signature(buf, &sig));

    // Sizes: the info block is only measured at the end of a pass, so the previous pass's
    // measure is written; the emit pass runs again if it changes.
    if (pass >= VN_PASS_CODE_SIZE) {
        emit_write_code_info_bytes(emit, buf, vn_bc_encode_sizes(buf, emit->n_info, emit->n_cell));
    }

    emit->info_start = emit->code_info_offset;
    emit_write_code_info_qstr(emit, scope->simple_name);
    size_t n_params = static_cast<size_t>(scope->num_pos_args) + scope->num_kwonly_args;
    for (size_t i = 0; i < n_params; i++) {
        emit_write_code_info_qstr(emit, scope_param_name_at(scope, i));
    }
}

bool vn_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == VN_PASS_SCOPE) {
        return true;
    }
    VN_ASSERT(emit->stack_size == 0);  // every scope body ends balanced
    scope_t *scope = emit->scope;
    vn_emit_common_t *common = emit->emit_common;

    size_t n_info = emit->code_info_offset - emit->info_start;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            if (id->local_num > 255) {
                emit->overflow = true;  // the cell list holds one-byte slots
            }
            *emit_get_cur_to_write_code_info(emit, 1) = static_cast<uint8_t>(id->local_num);
        }
    }
    size_t code_info_size = emit->code_info_offset;
    size_t bytecode_size = emit->bytecode_offset;

    if (emit->pass == VN_PASS_STACK_SIZE) {
        emit->n_children = common->ct_cur_child;
        if (emit->jump_count > emit->jump_alloc) {
            emit->jump_short = m_renew(emit->jump_short, (emit->jump_count + 7) / 8);
            emit->jump_alloc = emit->jump_count;
        }
    } else if (emit->pass == VN_PASS_CODE_SIZE) {
        emit->code_alloc = code_info_size + bytecode_size;
        emit->code_base = m_new<uint8_t>(emit->code_alloc);
    } else {
        VN_ASSERT(emit->pass == VN_PASS_EMIT);
        VN_ASSERT(common->ct_cur_child == emit->n_children);
        if (emit->unstable || n_info != emit->n_info || code_info_size != emit->code_info_size ||
            bytecode_size != emit->bytecode_size) {
            emit->n_info = n_info;
            emit->code_info_size = code_info_size;
            emit->bytecode_size = bytecode_size;
            return false;
        }
        // A misfit short jump in a final pass would contradict the sizing argument: rather an
        // error than a wrong jump.
        VN_ASSERT(!emit->short_misfit);
        if (emit->overflow || emit->short_misfit) {
            vn_raise_RuntimeError(VN_ERROR_TEXT("bytecode overflow"));
        }
        size_t len = code_info_size + bytecode_size;
        uint8_t *code = emit->code_base;
        if (len < emit->code_alloc) {
            uint8_t *shrunk = m_renew_maybe(code, len, false);
            if (shrunk != nullptr) {
                code = shrunk;
            }
        }
        vn_emit_glue_assign_bytecode(scope->raw_code, code, len, common->children, scope->scope_flags);
        emit->code_base = nullptr;  // the code record owns it now
        emit->code_alloc = 0;
        common->children = nullptr;
    }
    emit->n_info = n_info;
    emit->code_info_size = code_info_size;
    emit->bytecode_size = bytecode_size;
    return true;
}

void vn_emit_bc_set_source_line(emit_t *emit, size_t line) {
    if (emit->pass == VN_PASS_SCOPE || emit->suppress) {
        return;  // unreachable code takes no bytes and needs no line
    }
    if (VN_STATE_VM(vn_optimise_value) >= 3) {
        return;  // optimisation level 3 keeps no line numbers
    }
    if (line <= emit->last_source_line) {
        return;  // the table only goes forward
    }
    size_t bytes = emit->bytecode_offset - emit->last_source_line_offset;
    size_t lines = line - emit->last_source_line;
    while (bytes != 0 || lines != 0) {
        uint8_t entry[VN_BC_LINE_ENTRY_MAX_BYTES];
        size_t n = vn_bc_line_table_entry(entry, &bytes, &lines);
        memcpy(emit_get_cur_to_write_code_info(emit, n), entry, n);
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = line;
}

void vn_emit_bc_label_assign(emit_t *emit, size_t label) {
    if (emit->pass == VN_PASS_SCOPE) {
        return;
    }
    emit->suppress = false;
    VN_ASSERT(label < emit->max_num_labels);
    size_t *slot = &emit->label_offsets[label];
    if (emit->pass == VN_PASS_STACK_SIZE) {
        VN_ASSERT(*slot == LABEL_UNASSIGNED);  // each label is assigned once
    } else {
        VN_ASSERT(emit->bytecode_offset <= *slot);  // code only shrinks between passes
        if (emit->bytecode_offset != *slot) {
            emit->unstable = true;
        }
    }
    *slot = emit->bytecode_offset;
}

void vn_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    emit_bc_pre(emit, delta);
}

// ---- Names ------------------------------------------------------------------------------------

void vn_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    VN_ASSERT(kind == VN_EMIT_IDOP_LOCAL_FAST || kind == VN_EMIT_IDOP_LOCAL_DEREF);
    if (kind == VN_EMIT_IDOP_LOCAL_FAST && local_num < VN_BC_LOAD_FAST_MULTI_COUNT) {
        emit_write_bytecode_byte(emit, LISTED, static_cast<uint8_t>(VN_BC_LOAD_FAST_MULTI + local_num));
    } else {
        emit_write_bytecode_byte_uint(emit, LISTED, static_cast<uint8_t>(VN_BC_LOAD_FAST_N + kind),
                                      static_cast<vn_uint_t>(local_num));
    }
}

void vn_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    VN_ASSERT(kind == VN_EMIT_IDOP_LOCAL_FAST || kind == VN_EMIT_IDOP_LOCAL_DEREF);
    if (kind == VN_EMIT_IDOP_LOCAL_FAST && local_num < VN_BC_STORE_FAST_MULTI_COUNT) {
        emit_write_bytecode_byte(emit, LISTED, static_cast<uint8_t>(VN_BC_STORE_FAST_MULTI + local_num));
    } else {
        emit_write_bytecode_byte_uint(emit, LISTED, static_cast<uint8_t>(VN_BC_STORE_FAST_N + kind),
                                      static_cast<vn_uint_t>(local_num));
    }
}

void vn_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    VN_ASSERT(kind == VN_EMIT_IDOP_LOCAL_FAST || kind == VN_EMIT_IDOP_LOCAL_DEREF);
    emit_write_bytecode_byte_uint(emit, LISTED, static_cast<uint8_t>(VN_BC_DELETE_FAST + kind),
                                  static_cast<vn_uint_t>(local_num));
}

void vn_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    VN_ASSERT(kind == VN_EMIT_IDOP_GLOBAL_NAME || kind == VN_EMIT_IDOP_GLOBAL_GLOBAL);
    emit_write_bytecode_byte_qstr(emit, LISTED, static_cast<uint8_t>(VN_BC_LOAD_NAME + kind), qst);
}

void vn_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    VN_ASSERT(kind == VN_EMIT_IDOP_GLOBAL_NAME || kind == VN_EMIT_IDOP_GLOBAL_GLOBAL);
    emit_write_bytecode_byte_qstr(emit, LISTED, static_cast<uint8_t>(VN_BC_STORE_NAME + kind), qst);
}

void vn_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    VN_ASSERT(kind == VN_EMIT_IDOP_GLOBAL_NAME || kind == VN_EMIT_IDOP_GLOBAL_GLOBAL);
    emit_write_bytecode_byte_qstr(emit, LISTED, static_cast<uint8_t>(VN_BC_DELETE_NAME + kind), qst);
}

const vn_emit_method_table_id_ops_t vn_emit_bc_method_table_load_id_ops = {
    vn_emit_bc_load_local,
    vn_emit_bc_load_global,
};
const vn_emit_method_table_id_ops_t vn_emit_bc_method_table_store_id_ops = {
    vn_emit_bc_store_local,
    vn_emit_bc_store_global,
};
const vn_emit_method_table_id_ops_t vn_emit_bc_method_table_delete_id_ops = {
    vn_emit_bc_delete_local,
    vn_emit_bc_delete_global,
};

// ---- Constants --------------------------------------------------------------------------------

void vn_emit_bc_load_const_tok(emit_t *emit, vn_token_kind_t tok) {
    switch (tok) {
        case VN_TOKEN_KW_FALSE:
            emit_write_bytecode_byte(emit, LISTED, VN_BC_LOAD_CONST_FALSE);
            break;
        case VN_TOKEN_KW_NONE:
            emit_write_bytecode_byte(emit, LISTED, VN_BC_LOAD_CONST_NONE);
            break;
        case VN_TOKEN_KW_TRUE:
            emit_write_bytecode_byte(emit, LISTED, VN_BC_LOAD_CONST_TRUE);
            break;
        case VN_TOKEN_KW___DEBUG__:
            // __debug__ is true unless the code is compiled with optimisation
            emit_write_bytecode_byte(emit, LISTED, VN_STATE_VM(vn_optimise_value) == 0
                                                  ? VN_BC_LOAD_CONST_TRUE
                                                  : VN_BC_LOAD_CONST_FALSE);
            break;
        case VN_TOKEN_ELLIPSIS:
            vn_emit_bc_load_const_obj(emit, vn_const_ellipsis);
            break;
        default:
            VN_UNREACHABLE();  // no other token is a constant
    }
}

void vn_emit_bc_load_const_small_int(emit_t *emit, vn_int_t value) {
    VN_ASSERT(VN_SMALL_INT_FITS(value));
    if (value >= VN_BC_SMALL_INT_MULTI_MIN && value <= VN_BC_SMALL_INT_MULTI_MAX) {
        emit_write_bytecode_byte(
            emit, LISTED, static_cast<uint8_t>(VN_BC_LOAD_CONST_SMALL_INT_MULTI + VN_BC_SMALL_INT_MULTI_EXCESS + value));
    } else {
        emit_write_bytecode_byte_int(emit, LISTED, VN_BC_LOAD_CONST_SMALL_INT, value);
    }
}

void vn_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_write_bytecode_byte_qstr(emit, LISTED, VN_BC_LOAD_CONST_STRING, qst);
}

void vn_emit_bc_load_const_obj(emit_t *emit, vn_obj_t obj) {
    emit_write_bytecode_byte_obj(emit, LISTED, VN_BC_LOAD_CONST_OBJ, obj);
}

void vn_emit_bc_load_null(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_LOAD_NULL);
}

// ---- Attributes and subscripts ----------------------------------------------------------------

void vn_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    if (is_super) {
        emit_write_bytecode_byte_qstr(emit, LISTED, VN_BC_LOAD_SUPER_METHOD, qst);
    } else {
        emit_write_bytecode_byte_qstr(emit, LISTED, VN_BC_LOAD_METHOD, qst);
    }
}

void vn_emit_bc_load_build_class(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_LOAD_BUILD_CLASS);
}

void vn_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    switch (kind) {
        case VN_EMIT_ATTR_LOAD:
            emit_write_bytecode_byte_qstr(emit, LISTED, VN_BC_LOAD_ATTR, qst);
            break;
        case VN_EMIT_ATTR_DELETE:
            // storing a null value deletes
            vn_emit_bc_load_null(emit);
            vn_emit_bc_rot_two(emit);
            [[fallthrough]];
        case VN_EMIT_ATTR_STORE:
            emit_write_bytecode_byte_qstr(emit, LISTED, VN_BC_STORE_ATTR, qst);
            break;
        default:
            VN_UNREACHABLE();
    }
}

void vn_emit_bc_subscr(emit_t *emit, int kind) {
    switch (kind) {
        case VN_EMIT_ATTR_LOAD:
            emit_write_bytecode_byte(emit, LISTED, VN_BC_LOAD_SUBSCR);
            break;
        case VN_EMIT_ATTR_DELETE:
            vn_emit_bc_load_null(emit);
            vn_emit_bc_rot_three(emit);
            [[fallthrough]];
        case VN_EMIT_ATTR_STORE:
            emit_write_bytecode_byte(emit, LISTED, VN_BC_STORE_SUBSCR);
            break;
        default:
            VN_UNREACHABLE();
    }
}

// ---- Stack ------------------------------------------------------------------------------------

void vn_emit_bc_dup_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_DUP_TOP);
}

void vn_emit_bc_dup_top_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_DUP_TOP_TWO);
}

void vn_emit_bc_pop_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_POP_TOP);
}

void vn_emit_bc_rot_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_ROT_TWO);
}

void vn_emit_bc_rot_three(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_ROT_THREE);
}

// ---- Control flow -----------------------------------------------------------------------------

void vn_emit_bc_jump(emit_t *emit, size_t label) {
    if (emit_write_bytecode_byte_label(emit, LISTED, VN_BC_JUMP, label, true)) {
        emit->suppress = true;
    }
}

void vn_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, LISTED, cond ? VN_BC_POP_JUMP_IF_TRUE : VN_BC_POP_JUMP_IF_FALSE,
                                   label, true);
}

void vn_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, LISTED, cond ? VN_BC_JUMP_IF_TRUE_OR_POP : VN_BC_JUMP_IF_FALSE_OR_POP,
                                   label, false);
}

void vn_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    bool from_for = (label & VN_EMIT_BREAK_FROM_FOR) != 0;
    label &= ~VN_EMIT_BREAK_FROM_FOR;
    if (except_depth == 0) {
        if (from_for && emit->pass != VN_PASS_SCOPE) {
            // Drop the four iterator slots. The compiler's depth model is that of the loop
            // body, which the code after this jump continues, so the depth is left alone.
            for (int i = 0; i < 4; i++) {
                emit_write_bytecode_raw_byte(emit, VN_BC_POP_TOP);
            }
        }
        vn_emit_bc_jump(emit, label);
        return;
    }
    // While it unwinds, the instruction keeps its destination, the level count and the count
    // still to go on the value stack: reserve them.
    vn_emit_bc_adjust_stack_size(emit, 3);
    bool written = emit_write_bytecode_byte_label(emit, LISTED, VN_BC_UNWIND_JUMP, label, true);
    vn_emit_bc_adjust_stack_size(emit, -3);
    if (written) {
        if (except_depth > VN_EMIT_UNWIND_MAX_DEPTH) {
            emit->overflow = true;
        }
        emit_write_bytecode_raw_byte(emit, static_cast<uint8_t>((from_for ? 0x80 : 0) | (except_depth & 0x7f)));
        emit->suppress = true;
    }
}

void vn_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    VN_ASSERT(kind >= VN_EMIT_SETUP_BLOCK_WITH && kind <= VN_EMIT_SETUP_BLOCK_FINALLY);
    // SETUP_WITH leaves __exit__, the manager and the result of __enter__ for the manager
    emit_write_bytecode_byte_label(emit, LISTED, static_cast<uint8_t>(VN_BC_SETUP_WITH + kind), label,
                                   false);
}

void vn_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    vn_emit_bc_load_const_tok(emit, VN_TOKEN_KW_NONE);
    vn_emit_bc_label_assign(emit, label);
    // The call of __exit__ takes three arguments above the exit pair and the value: reserve
    // two more slots than the instruction's net effect shows.
    vn_emit_bc_adjust_stack_size(emit, 2);
    emit_write_bytecode_byte(emit, LISTED, VN_BC_WITH_CLEANUP);
    vn_emit_bc_adjust_stack_size(emit, -2);
}

void vn_emit_bc_end_finally(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_END_FINALLY);
}

void vn_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    if (use_stack) {
        emit_write_bytecode_byte(emit, LISTED, VN_BC_GET_ITER_STACK);
    } else {
        emit_write_bytecode_byte(emit, LISTED, VN_BC_GET_ITER);
    }
}

void vn_emit_bc_for_iter(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, LISTED, VN_BC_FOR_ITER, label, false);
}

void vn_emit_bc_for_iter_end(emit_t *emit) {
    vn_emit_bc_adjust_stack_size(emit, -4);  // the exhausted iterator's four slots are gone
}

void vn_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    if (emit_write_bytecode_byte_label(emit, LISTED, VN_BC_POP_EXCEPT_JUMP, label, false)) {
        emit->suppress = true;
    }
}

void vn_emit_bc_start_except_handler(emit_t *emit) {
    vn_emit_bc_adjust_stack_size(emit, 4);
}

void vn_emit_bc_end_except_handler(emit_t *emit) {
    vn_emit_bc_adjust_stack_size(emit, -3);
}

void vn_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_aexit_no_exc,
                                         size_t label_finally_block, size_t label_ret_unwind_jump) {
    vn_emit_bc_load_const_tok(emit, VN_TOKEN_KW_NONE);
    vn_emit_bc_rot_two(emit);
    vn_emit_bc_jump(emit, label_aexit_no_exc);
    vn_emit_bc_label_assign(emit, label_finally_block);
    vn_emit_bc_dup_top(emit);
    vn_emit_bc_load_global(emit, VN_QSTR_BaseException, VN_EMIT_IDOP_GLOBAL_GLOBAL);
    vn_emit_bc_binary_op(emit, VN_BINARY_OP_EXCEPTION_MATCH);
    vn_emit_bc_pop_jump_if(emit, false, label_ret_unwind_jump);
}

// ---- Operators --------------------------------------------------------------------------------

void vn_emit_bc_unary_op(emit_t *emit, vn_unary_op_t op) {
    VN_ASSERT(op < VN_BC_UNARY_OP_MULTI_COUNT);
    emit_write_bytecode_byte(emit, LISTED, static_cast<uint8_t>(VN_BC_UNARY_OP_MULTI + op));
}

void vn_emit_bc_binary_op(emit_t *emit, vn_binary_op_t op) {
    bool invert = false;
    if (op == VN_BINARY_OP_NOT_IN) {
        invert = true;
        op = VN_BINARY_OP_IN;
    } else if (op == VN_BINARY_OP_IS_NOT) {
        invert = true;
        op = VN_BINARY_OP_IS;
    }
    VN_ASSERT(op < VN_BC_BINARY_OP_MULTI_COUNT);
    emit_write_bytecode_byte(emit, LISTED, static_cast<uint8_t>(VN_BC_BINARY_OP_MULTI + op));
    if (invert) {
        vn_emit_bc_unary_op(emit, VN_UNARY_OP_NOT);
    }
}

// ---- Building and unpacking -------------------------------------------------------------------

void vn_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    int n = static_cast<int>(n_args);
    vn_uint_t arg = static_cast<vn_uint_t>(n_args);
    switch (kind) {
        case VN_EMIT_BUILD_TUPLE:
            emit_write_bytecode_byte_uint(emit, 1 - n, VN_BC_BUILD_TUPLE, arg);
            break;
        case VN_EMIT_BUILD_LIST:
            emit_write_bytecode_byte_uint(emit, 1 - n, VN_BC_BUILD_LIST, arg);
            break;
        case VN_EMIT_BUILD_MAP:
            emit_write_bytecode_byte_uint(emit, LISTED, VN_BC_BUILD_MAP, arg);  // empty, sized for n
            break;
        case VN_EMIT_BUILD_SET:
            emit_write_bytecode_byte_uint(emit, 1 - n, VN_BC_BUILD_SET, arg);
            break;
        case VN_EMIT_BUILD_SLICE:
            VN_ASSERT(n_args == 2 || n_args == 3);
            emit_write_bytecode_byte_uint(emit, 1 - n, VN_BC_BUILD_SLICE, arg);
            break;
        default:
            VN_UNREACHABLE();
    }
}

void vn_emit_bc_store_map(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_STORE_MAP);
}

void vn_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    vn_uint_t comp_kind;
    int stack_adj;
    switch (kind) {
        case SCOPE_LIST_COMP:
            comp_kind = 0;
            stack_adj = -1;
            break;
        case SCOPE_DICT_COMP:
            comp_kind = 1;
            stack_adj = -2;  // key and value
            break;
        case SCOPE_SET_COMP:
            comp_kind = 2;
            stack_adj = -1;
            break;
        default:
            VN_UNREACHABLE();
    }
    emit_write_bytecode_byte_uint(emit, stack_adj, VN_BC_STORE_COMP,
                                  static_cast<vn_uint_t>(collection_stack_index << 2) | comp_kind);
}

void vn_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    emit_write_bytecode_byte_uint(emit, static_cast<int>(n_args) - 1, VN_BC_UNPACK_SEQUENCE,
                                  static_cast<vn_uint_t>(n_args));
}

void vn_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    if (emit->pass != VN_PASS_SCOPE && (n_left > 0xff || n_right > 0xffffff)) {
        emit->overflow = true;  // left count in 8 bits, right count in the rest of the word
    }
    emit_write_bytecode_byte_uint(emit, static_cast<int>(n_left + n_right), VN_BC_UNPACK_EX,
                                  static_cast<vn_uint_t>((n_left & 0xff) | (n_right << 8)));
}

// ---- Functions and calls ----------------------------------------------------------------------

void vn_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_child(emit, LISTED, VN_BC_MAKE_FUNCTION, scope->raw_code);
    } else {
        // pops the default tuple and dictionary (either may be null)
        emit_write_bytecode_byte_child(emit, LISTED, VN_BC_MAKE_FUNCTION_DEFARGS, scope->raw_code);
    }
}

void vn_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    int n = static_cast<int>(n_closed_over);
    bool written;
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        written = emit_write_bytecode_byte_child(emit, 1 - n, VN_BC_MAKE_CLOSURE, scope->raw_code);
    } else {
        written = emit_write_bytecode_byte_child(emit, -1 - n, VN_BC_MAKE_CLOSURE_DEFARGS, scope->raw_code);
    }
    if (written) {
        if (n_closed_over > 0xff) {
            emit->overflow = true;  // the cell count is one byte
        }
        emit_write_bytecode_raw_byte(emit, static_cast<uint8_t>(n_closed_over));
    }
}

// The operand packs the positional count in the low byte and the keyword count above it; the
// _VAR_KW form has one more slot on top, the bitmap of star arguments.
static void emit_bc_call_function_method(emit_t *emit, int stack_adj, uint8_t op, size_t n_positional,
                                         size_t n_keyword, size_t star_flags) {
    if (emit->pass != VN_PASS_SCOPE && (n_positional > 0xff || n_keyword > 0xff)) {
        emit->overflow = true;
    }
    stack_adj -= static_cast<int>(n_positional) + 2 * static_cast<int>(n_keyword);
    if (star_flags != 0) {
        stack_adj -= 1;
        op = static_cast<uint8_t>(op + 1);
    }
    emit_write_bytecode_byte_uint(emit, stack_adj, op,
                                  static_cast<vn_uint_t>((n_positional & 0xff) | ((n_keyword & 0xff) << 8)));
}

void vn_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    emit_bc_call_function_method(emit, 0, VN_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void vn_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    // the method and self (or null) below the arguments
    emit_bc_call_function_method(emit, -1, VN_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void vn_emit_bc_return_value(emit_t *emit) {
    emit_write_bytecode_byte(emit, LISTED, VN_BC_RETURN_VALUE);
    if (emit->pass != VN_PASS_SCOPE) {
        emit->suppress = true;
    }
}

void vn_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    VN_ASSERT(n_args <= 2);
    emit_write_bytecode_byte(emit, LISTED, static_cast<uint8_t>(VN_BC_RAISE_LAST + n_args));
    if (emit->pass != VN_PASS_SCOPE) {
        emit->suppress = true;
    }
}

void vn_emit_bc_yield(emit_t *emit, int kind) {
    VN_ASSERT(kind == VN_EMIT_YIELD_VALUE || kind == VN_EMIT_YIELD_FROM);
    if (emit->pass == VN_PASS_SCOPE) {
        return;
    }
    emit_write_bytecode_byte(emit, LISTED, static_cast<uint8_t>(VN_BC_YIELD_VALUE + kind));
    emit->scope->scope_flags |= VN_SCOPE_FLAG_GENERATOR;
}

void vn_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    switch (kind) {
        case VN_EMIT_IMPORT_NAME:
            emit_write_bytecode_byte_qstr(emit, LISTED, VN_BC_IMPORT_NAME, qst);  // pops level, fromlist
            break;
        case VN_EMIT_IMPORT_FROM:
            emit_write_bytecode_byte_qstr(emit, LISTED, VN_BC_IMPORT_FROM, qst);
            break;
        case VN_EMIT_IMPORT_STAR:
            emit_write_bytecode_byte(emit, LISTED, VN_BC_IMPORT_STAR);
            break;
        default:
            VN_UNREACHABLE();
    }
}
