// The disassembler (output format in py/showbc.h). It is used on code that may be damaged
// (that is when one needs it most): instructions are checked against the end of the bytecode
// and qstr and constant indices against the module's tables, and what does not fit is printed
// as such instead of followed.
#include "py/showbc.h"

#include "py/qstr.h"
#include "py/vnprint.h"

// The names follow the order of the operator list, so an opcode's distance from
// VN_BC_UNARY_OP_MULTI is its index here.
static const char *const unary_op_names[] = {
#define VN_X(name, value) #name,
    VN_UNARY_OP_LIST(VN_X)
#undef VN_X
};

// The order must match the operator numbering of the bytecode: comparisons first, then the
// in-place forms, then the plain arithmetic ones. The printer indexes by distance from
// VN_BC_BINARY_OP_MULTI.
static const char *const binary_op_names[] = {
    "LESS", "MORE", "EQUAL", "LESS_EQUAL", "MORE_EQUAL", "NOT_EQUAL", "IN", "IS", "EXCEPTION_MATCH",
#define VN_X(name) "INPLACE_" #name,
    VN_BINARY_ARITH_LIST(VN_X)
#undef VN_X
#define VN_X(name) #name,
    VN_BINARY_ARITH_LIST(VN_X)
#undef VN_X
};
// A missing or extra binary name would shift the names or allow a read past the table, so the
// counts must agree exactly. The unary table may hold more names than there are opcodes with a
// built-in operator.
static_assert(VN_ARRAY_SIZE(binary_op_names) == VN_BC_BINARY_OP_MULTI_COUNT);
static_assert(VN_ARRAY_SIZE(unary_op_names) >= VN_BC_UNARY_OP_MULTI_COUNT);

static void print_qstr_name(const vn_print_t *print, const vn_module_constants_t *cm, size_t index) {
    // An index outside the table is shown as a number with a question mark, such as #12?, and the
    // listing goes on.
    if (index >= cm->n_qstr) {
        vn_printf(print, "#%u?", static_cast<unsigned>(index));
        return;
    }
    vn_print_str(print, qstr_str(cm->qstr_table[index]));
}

// A string constant in quotes, escaped so that it stays on one line.
static void print_qstr_quoted(const vn_print_t *print, const vn_module_constants_t *cm, size_t index) {
    if (index >= cm->n_qstr) {
        vn_printf(print, "#%u?", static_cast<unsigned>(index));
        return;
    }
    size_t len;
    const uint8_t *data = qstr_data(cm->qstr_table[index], &len);
    vn_print_str(print, "'");
    // The loop goes by length, not by a terminator, so an embedded zero byte is printed as \x00
    // instead of ending the string.
    for (size_t i = 0; i < len; i++) {
        uint8_t c = data[i];
        if (c == '\'' || c == '\\') {
            vn_printf(print, "\\%c", c);
        } else if (c == '\n') {
            vn_print_str(print, "\\n");
        } else if (c == '\t') {
            vn_print_str(print, "\\t");
        } else if (c < 0x20 || c == 0x7f) {
            vn_printf(print, "\\x%02x", c);
        } else {
            // Bytes from 0x80 up pass unchanged, one at a time, so a multi-byte UTF-8 character
            // comes out whole.
            vn_print_strn(print, reinterpret_cast<const char *>(&data[i]), 1, 0, ' ', 0);
        }
    }
    vn_print_str(print, "'");
}

// The simple name of a child, from its prelude.
static void print_child(const vn_print_t *print, vn_raw_code_t *const *children, size_t index,
                        const vn_module_constants_t *cm) {
    vn_printf(print, "#%u", static_cast<unsigned>(index));
    // The index has been printed already, so a child that is absent or holds no bytecode still
    // shows its number, followed by a question mark.
    const vn_raw_code_t *rc = children != nullptr ? children[index] : nullptr;
    if (rc == nullptr || rc->kind != VN_CODE_BYTECODE) {
        vn_print_str(print, " ?");
        return;
    }
    vn_bc_prelude_t prelude;
    // The child's prelude holds only an index for its name; it is resolved in the same constants
    // table as the parent's names.
    vn_bc_decode_prelude(rc->fun_data, &prelude);
    vn_print_str(print, " ");
    print_qstr_name(print, cm, prelude.name_index);
}

// The size of the instruction at ip as vn_bc_instruction_size gives it, but reading nothing
// at or after end; truncated is set when the instruction does not end before end.
static size_t instruction_size_within(const uint8_t *ip, const uint8_t *end, bool *truncated) {
    // ip must lie before end, since the opcode byte is read without a check. From here p may step
    // beyond end, but it is then only compared, not read.
    const uint8_t *p = ip + 1;
    auto skip_uint = [&] {
        while (p < end && (*p & 0x80)) {
            // A set high bit means another byte follows. The operand 0x81 0x05 takes two bytes,
            // making a three-byte instruction.
            p++;
        }
        p++;  // the last byte (if it is there)
    };
    switch (vn_bc_opcode_table[*ip].format) {
        // An invalid opcode counts as one byte, so a scan can carry on at the next byte.
        case VN_BC_FMT_INVALID:
        case VN_BC_FMT_NONE:
            break;
        case VN_BC_FMT_QSTR:
        case VN_BC_FMT_UINT:
        case VN_BC_FMT_OBJ:
        case VN_BC_FMT_CHILD:
        case VN_BC_FMT_INT:
            skip_uint();
            break;
        case VN_BC_FMT_CHILD_BYTE:
            skip_uint();
            // One raw byte, the number of cells, follows the child index.
            p++;
            break;
        case VN_BC_FMT_SLABEL:
        case VN_BC_FMT_ULABEL:
        case VN_BC_FMT_SLABEL_BYTE:
            // The high bit of the first label byte selects the two-byte form. With no byte left, p
            // still advances by one, and passing end is what marks the instruction truncated.
            p += (p < end && (*p & 0x80)) ? 2 : 1;
            // The comparison adds 1 for the extra byte after the label of this format and 0 for
            // the other label formats.
            p += vn_bc_opcode_table[*ip].format == VN_BC_FMT_SLABEL_BYTE;
            break;
    }
    *truncated = p > end;
    // A truncated instruction is given the bytes that remain, at least the opcode itself, so
    // callers always move forward and can dump those bytes.
    return static_cast<size_t>((*truncated ? end : p) - ip);
}

// Prints one instruction and returns the address of the next. ip must be before code_end; offsets
// and jump targets are shown relative to code_start.
const uint8_t *vn_bytecode_print_instruction(const vn_print_t *print, const uint8_t *ip,
                                             const uint8_t *code_start, const uint8_t *code_end,
                                             vn_raw_code_t *const *children,
                                             const vn_module_constants_t *cm) {
    uint8_t op = *ip;
    const vn_bc_opcode_info_t *info = &vn_bc_opcode_table[op];
    bool truncated;
    // The size is settled before any operand is decoded, because the decoders used below are given
    // no end address. They are reached only when the whole instruction fits.
    size_t size = instruction_size_within(ip, code_end, &truncated);

    // offset, raw bytes (padded to five bytes' width), name
    vn_printf(print, "  %4u  ", static_cast<unsigned>(ip - code_start));
    // Five bytes take 2 + 4 * 3 = 14 columns. A longer instruction is printed in full and merely
    // pushes its name to the right.
    size_t width = 0;
    for (size_t i = 0; i < size; i++) {
        vn_printf(print, i == 0 ? "%02x" : " %02x", ip[i]);
        width += i == 0 ? 2 : 3;
    }
    for (; width < 14; width++) {
        vn_print_str(print, " ");
    }
    vn_print_str(print, " ");
    // Only one byte is skipped after an unknown opcode, so decoding tries again at the very next
    // byte.
    if (info->name == nullptr) {
        vn_print_str(print, "INVALID\n");
        return ip + 1;
    }
    vn_print_str(print, info->name);
    // The bytes and the name are already out, but the operand is incomplete. Returning code_end
    // finishes the caller's loop.
    if (truncated) {
        vn_print_str(print, " (truncated)\n");
        return code_end;
    }

    const uint8_t *p = ip + 1;
    switch (info->format) {
        case VN_BC_FMT_INVALID:
        case VN_BC_FMT_NONE:
            // These opcodes carry their operand in the opcode number, as the distance from the
            // start of their range. Small integers are also shifted down by the excess, so the
            // first opcode of that range stands for a negative number. Opcodes in none of the
            // ranges print their name alone.
            if (op >= VN_BC_LOAD_CONST_SMALL_INT_MULTI && op < VN_BC_LOAD_FAST_MULTI) {
                vn_printf(print, " %d",
                          op - VN_BC_LOAD_CONST_SMALL_INT_MULTI - VN_BC_SMALL_INT_MULTI_EXCESS);
            } else if (op >= VN_BC_LOAD_FAST_MULTI && op < VN_BC_LOAD_FAST_MULTI + VN_BC_LOAD_FAST_MULTI_COUNT) {
                vn_printf(print, " %u", op - VN_BC_LOAD_FAST_MULTI);
            } else if (op >= VN_BC_STORE_FAST_MULTI && op < VN_BC_STORE_FAST_MULTI + VN_BC_STORE_FAST_MULTI_COUNT) {
                vn_printf(print, " %u", op - VN_BC_STORE_FAST_MULTI);
            } else if (op >= VN_BC_UNARY_OP_MULTI && op < VN_BC_UNARY_OP_MULTI + VN_BC_UNARY_OP_MULTI_COUNT) {
                // The last test of this chain has no upper limit, so an operand-less opcode placed
                // above the binary operators would need its own branch before it.
                vn_printf(print, " %s", unary_op_names[op - VN_BC_UNARY_OP_MULTI]);
            } else if (op >= VN_BC_BINARY_OP_MULTI) {
                vn_printf(print, " %s", binary_op_names[op - VN_BC_BINARY_OP_MULTI]);
            }
            break;
        case VN_BC_FMT_QSTR: {
            size_t index = vn_bc_decode_uint(&p);
            vn_print_str(print, " ");
            // String constants are quoted and escaped since they can hold any bytes; the other
            // operands of this format are printed as bare names.
            if (op == VN_BC_LOAD_CONST_STRING) {
                print_qstr_quoted(print, cm, index);
            } else {
                print_qstr_name(print, cm, index);
            }
            break;
        }
        case VN_BC_FMT_UINT: {
            vn_uint_t v = vn_bc_decode_uint(&p);
            switch (op) {
                case VN_BC_CALL_FUNCTION:
                case VN_BC_CALL_FUNCTION_VAR_KW:
                case VN_BC_CALL_METHOD:
                case VN_BC_CALL_METHOD_VAR_KW:
                    // The low byte counts positional arguments and the next byte keyword
                    // arguments: 0x0102 prints n=2 kw=1.
                    vn_printf(print, " n=%u kw=%u", v & 0xff, (v >> 8) & 0xff);
                    break;
                case VN_BC_UNPACK_EX:
                    vn_printf(print, " left=%u right=%u", v & 0xff, v >> 8);
                    break;
                case VN_BC_STORE_COMP: {
                    // The low two bits pick the container and the rest is the index: 9 prints dict
                    // index=2. The fourth entry keeps the unused value 3 inside the array.
                    static const char *const kinds[] = {"list", "dict", "set", "?"};
                    vn_printf(print, " %s index=%u", kinds[v & 3], v >> 2);
                    break;
                }
                default:
                    vn_printf(print, " %u", v);
                    break;
            }
            break;
        }
        case VN_BC_FMT_OBJ: {
            size_t index = vn_bc_decode_uint(&p);
            vn_printf(print, " #%u", static_cast<unsigned>(index));
            if (index < cm->n_obj) {
                vn_print_str(print, " ");
                vn_obj_print_helper(print, cm->obj_table[index], PRINT_REPR);
            } else {
                vn_print_str(print, "?");
            }
            break;
        }
        case VN_BC_FMT_CHILD:
        case VN_BC_FMT_CHILD_BYTE: {
            size_t index = vn_bc_decode_uint(&p);
            vn_print_str(print, " ");
            print_child(print, children, index, cm);
            if (info->format == VN_BC_FMT_CHILD_BYTE) {
                // Decoding the index moved p past it, so p now points at the cell count.
                vn_printf(print, " cells=%u", *p);
            }
            break;
        }
        case VN_BC_FMT_INT:
            vn_printf(print, " %d", static_cast<int>(vn_bc_decode_int(&p)));
            break;
        case VN_BC_FMT_SLABEL:
        case VN_BC_FMT_SLABEL_BYTE:
        case VN_BC_FMT_ULABEL: {
            // The label must be decoded in a statement of its own, because the target counts from
            // the byte after the label, where decoding leaves p. For an instruction at 10 with a
            // one-byte label, p is at 12, and an offset of 5 prints 17.
            ptrdiff_t offset = info->format == VN_BC_FMT_ULABEL ? vn_bc_decode_ulabel(&p) : vn_bc_decode_slabel(&p);
            vn_printf(print, " %d", static_cast<int>(p - code_start + offset));
            if (info->format == VN_BC_FMT_SLABEL_BYTE) {
                // The extra byte packs a level count in its low seven bits and a flag in the top
                // bit: 0x83 prints levels=3 for.
                vn_printf(print, " levels=%u%s", *p & 0x7f, (*p & 0x80) ? " for" : "");
            }
            break;
        }
    }
    vn_print_str(print, "\n");
    return ip + size;
}

// Lists offset:line wherever the line changes, the way a lookup resolves the table: entries
// that advance no bytes fold into the next point.
static void print_line_table(const vn_print_t *print, const uint8_t *line_info, const uint8_t *top) {
    vn_print_str(print, "  lines:");
    size_t offset = 0;
    size_t line = 1;
    // Lines start at 1, so 0 matches no line and the first point is printed even when nothing has
    // changed yet.
    size_t shown_line = 0;
    const uint8_t *p = line_info;
    for (;;) {
        // gather entries at this offset
        while (p < top) {
            size_t b;
            size_t l;
            if (*p & 0x80) {
                // Half of a two-byte entry at the end of the table is dropped, and the table
                // counts as finished.
                if (p + 1 >= top) {
                    p = top;
                    break;
                }
                // The two-byte form has four bits of byte count and eleven of line count: 0x93
                // 0x05 means 3 bytes and 256 + 5 = 261 lines.
                b = p[0] & 0x0f;
                l = (size_t(p[0] & 0x70) << 4) | p[1];
            } else {
                // The one-byte form has five bits of byte count and three of line count: 0x45
                // means 5 bytes and 2 lines.
                b = p[0] & 0x1f;
                l = p[0] >> 5;
            }
            // An entry that advances bytes is left unread at p. The point at the current offset
            // has to be printed before the entry is applied.
            if (b != 0) {
                break;
            }
            line += l;
            p += (*p & 0x80) ? 2 : 1;
        }
        if (line != shown_line) {
            vn_printf(print, " %u:%u", static_cast<unsigned>(offset), static_cast<unsigned>(line));
            shown_line = line;
        }
        if (p >= top) {
            break;
        }
        // the next entry advances bytes
        if (*p & 0x80) {
            // The second byte is known to exist: the gathering loop stops at a two-byte entry only
            // after checking it, and otherwise sets p to top.
            offset += p[0] & 0x0f;
            line += (size_t(p[0] & 0x70) << 4) | p[1];
            p += 2;
        } else {
            // Offset and line move together, so a table of the single byte 0x24 prints 0:1 and
            // then 4:2.
            offset += p[0] & 0x1f;
            line += p[0] >> 5;
            p += 1;
        }
    }
    vn_print_str(print, "\n");
}

void vn_bytecode_print(const vn_print_t *print, const uint8_t *fun_data, size_t len,
                       vn_raw_code_t *const *children, const vn_module_constants_t *cm) {
    vn_bc_prelude_t prelude;
    vn_bc_decode_prelude(fun_data, &prelude);
    const uint8_t *end = fun_data + len;
    // This has to come before the listing, which starts at prelude.opcodes and measures the
    // bytecode as the distance from there to end.
    if (prelude.opcodes > end) {
        vn_print_str(print, "function (prelude runs past the end of the code)\n");
        return;
    }

    vn_print_str(print, "function ");
    print_qstr_name(print, cm, prelude.name_index);
    const vn_bc_signature_t *sig = &prelude.sig;
    vn_printf(print, "\n  signature: n_state %u, n_exc_stack %u, pos %u, kwonly %u, defaults %u, flags",
              static_cast<unsigned>(sig->n_state), static_cast<unsigned>(sig->n_exc_stack),
              static_cast<unsigned>(sig->n_pos_args), static_cast<unsigned>(sig->n_kwonly_args),
              static_cast<unsigned>(sig->n_def_pos_args));
    // The position of each name is its bit number in scope_flags, so the order matters: a value of
    // 5 prints generator and *args.
    static const char *const flag_names[] = {"generator", "**kwargs", "*args", "kwonly-defaults", "async"};
    if (sig->scope_flags == 0) {
        vn_print_str(print, " -");
    }
    for (unsigned i = 0; i < VN_ARRAY_SIZE(flag_names); i++) {
        if (sig->scope_flags & (1u << i)) {
            vn_printf(print, " %s", flag_names[i]);
        }
    }

    vn_print_str(print, "\n  args:");
    const uint8_t *p = prelude.arg_names;
    // The names are variable-length indices stored back to back, so each one must be decoded to
    // find the next. *args and **kwargs are not in this count and appear only among the flags.
    for (size_t i = sig->n_pos_args + sig->n_kwonly_args; i > 0; i--) {
        vn_print_str(print, " ");
        print_qstr_name(print, cm, vn_bc_decode_uint(&p));
    }
    vn_print_str(print, "\n  cells:");
    for (size_t i = 0; i < prelude.n_cell; i++) {
        vn_printf(print, " %u", prelude.cells[i]);
    }
    vn_print_str(print, "\n");
    print_line_table(print, prelude.line_info, prelude.line_info_top);
    vn_printf(print, "  prelude %u bytes, bytecode %u bytes\n",
              static_cast<unsigned>(prelude.opcodes - fun_data), static_cast<unsigned>(end - prelude.opcodes));

    // Each call returns an address beyond ip and not beyond end, so the loop finishes even on
    // damaged code.
    for (const uint8_t *ip = prelude.opcodes; ip < end;) {
        ip = vn_bytecode_print_instruction(print, ip, prelude.opcodes, end, children, cm);
    }
}

// Children are numbered by the MAKE_FUNCTION / MAKE_CLOSURE operands, each used once: their
// count is one more than the highest operand.
static size_t count_children(const vn_raw_code_t *rc) {
    vn_bc_prelude_t prelude;
    vn_bc_decode_prelude(rc->fun_data, &prelude);
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    size_t n = 0;
    bool truncated = false;
    for (const uint8_t *ip = prelude.opcodes; ip < end && !truncated;) {
        size_t size = instruction_size_within(ip, end, &truncated);
        vn_bc_format_t format = vn_bc_opcode_table[*ip].format;
        // The operand of a truncated instruction is not decoded, as that could read past the end.
        // Such an instruction is also the last one scanned.
        if (!truncated && (format == VN_BC_FMT_CHILD || format == VN_BC_FMT_CHILD_BYTE)) {
            const uint8_t *q = ip + 1;
            size_t index = vn_bc_decode_uint(&q);
            // Operands may come in any order: 0, 2, 1 gives a count of 3.
            if (index + 1 > n) {
                n = index + 1;
            }
        }
        ip += size;
    }
    return n;
}

// Prints a function and then its children, depth first, with a blank line before each child. Names
// and constants at every level come from the same cm.
void vn_raw_code_print(const vn_print_t *print, const vn_raw_code_t *rc, const vn_module_constants_t *cm) {
    if (rc->kind != VN_CODE_BYTECODE) {
        vn_print_str(print, "function (not filled)\n");
        return;
    }
    vn_bytecode_print(print, rc->fun_data, rc->fun_data_len, rc->children, cm);
    // The record's child array is used without a stored length here, so its size is worked out
    // from the bytecode, and only when there is an array.
    size_t n = rc->children != nullptr ? count_children(rc) : 0;
    for (size_t i = 0; i < n; i++) {
        vn_print_str(print, "\n");
        // An empty slot is reported here because the recursive call reads the record's kind at
        // once and cannot take null.
        if (rc->children[i] == nullptr) {
            vn_print_str(print, "function (missing)\n");
        } else {
            vn_raw_code_print(print, rc->children[i], cm);
        }
    }
}
