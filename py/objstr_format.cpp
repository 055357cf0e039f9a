// The % operator and str.format.
//
// Both write into one vstr through a print target, so numbers go through the shared printers
// (vn_print_vn_int, vn_print_float) with the formatting flags of py/vnprint.h, and the result
// adopts the buffer. Text is measured in characters where the result is a str: widths pad to
// a number of characters and precisions cut whole characters, so a formatted str is always
// valid UTF-8; a %c or {:c} of a code point writes its UTF-8 encoding for the same reason
// (one byte only into bytes).
//
// Floats are formatted from vn_obj_get_float's single-precision value; the digits come from
// vn_print_float (the float printer of the core).
#include "py/formatfloat.h"
#include "py/objstr.h"

#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vnprint.h"

namespace {

// Pads text to `width` characters (bytes for a bytes result) with the fill and flags.
void fmt_pad_text(const vn_print_t *print, const uint8_t *s, size_t len, bool count_chars,
                  unsigned int flags, char fill, int width) {
    if (width > 0 && count_chars) {
        size_t extra = len - utf8_charlen(s, len);  // bytes that do not start a character
        width += static_cast<int>(extra);
    }
    vn_print_strn(print, reinterpret_cast<const char *>(s), len, flags, fill, width);
}

// The object printed with `kind`, as bytes in a new vstr.
void fmt_print_to_vstr(vstr_t *vstr, vn_obj_t arg, vn_print_kind_t kind) {
    vn_print_t print;
    vstr_init_print(vstr, 16, &print);
    vn_obj_print_helper(&print, arg, kind);
}

// One character for %c / {:c}: the code point's UTF-8 bytes (str) or one byte (bytes).
size_t fmt_char_bytes(vn_int_t c, bool into_bytes, uint8_t *out) {
    if (into_bytes) {
        if (c < 0 || c > 255) {
            vn_raise_msg(&vn_type_OverflowError, VN_ERROR_TEXT("%c arg not in range(256)"));
        }
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0 || c > 0x10ffff) {
        vn_raise_msg(&vn_type_OverflowError, VN_ERROR_TEXT("%c arg not in range(0x110000)"));
    }
    return utf8_encode(static_cast<unichar>(c), out);
}

// An integer object for the integer conversions; bool becomes 0/1.
vn_obj_t fmt_int_arg(vn_obj_t arg, bool truncate_float) {
    if (vn_obj_is_int(arg)) {
        return arg;
    }
    if (truncate_float && vn_obj_is_float(arg)) {
        return vn_obj_new_int_from_float(vn_obj_float_get(arg));
    }
    return vn_obj_new_int(vn_obj_get_int(arg));
}

// Parses decimal digits at *s (saturating far above any useful width).
int fmt_parse_num(const uint8_t **s, const uint8_t *top) {
    int n = 0;
    while (*s < top && unichar_isdigit(**s)) {
        if (n < 100000000) {
            n = n * 10 + (**s - '0');
        }
        (*s)++;
    }
    return n;
}

}  // namespace

// ---- The % operator --------------------------------------------------------------------------

vn_obj_t vn_str_modulo_format(vn_obj_t pattern, vn_obj_t args_in) {
    const vn_obj_type_t *type = vn_obj_get_type(pattern);
    bool is_bytes = type != &vn_type_str;
    size_t plen;
    const uint8_t *start = vn_obj_str_data(pattern, &plen);
    const uint8_t *top = start + plen;

    // A tuple (anything iterating like one) gives the positional arguments; a dict enables
    // %(key) and counts as one argument itself; anything else is one argument.
    size_t n_args = 1;
    vn_obj_t *args = &args_in;
    vn_obj_t dict = VN_OBJ_NULL;
    const vn_obj_type_t *args_type = vn_obj_get_type(args_in);
    if (VN_OBJ_TYPE_HAS_SLOT(args_type, iter) &&
        (args_type->flags & VN_TYPE_FLAG_ITER_MASK) == VN_TYPE_FLAG_ITER_IS_GETITER &&
        VN_OBJ_TYPE_GET_SLOT(args_type, iter) == vn_obj_tuple_getiter) {
        vn_obj_tuple_get(args_in, &n_args, &args);
    } else if (vn_obj_is_dict_or_ordereddict(args_in)) {
        dict = args_in;
    }
    size_t arg_i = 0;
    auto next_arg = [&]() -> vn_obj_t {
        if (arg_i >= n_args) {
            vn_raise_TypeError(VN_ERROR_TEXT("format string needs more arguments"));
        }
        return args[arg_i++];
    };

    vstr_t vstr;
    vn_print_t print;
    vstr_init_print(&vstr, plen + 16, &print);
    for (const uint8_t *s = start; s < top; s++) {
        if (*s != '%') {
            const uint8_t *e = static_cast<const uint8_t *>(memchr(s, '%', static_cast<size_t>(top - s)));
            if (e == nullptr) {
                e = top;
            }
            vstr_add_strn(&vstr, reinterpret_cast<const char *>(s), static_cast<size_t>(e - s));
            s = e - 1;
            continue;
        }
        if (++s >= top) {
            vn_raise_ValueError(VN_ERROR_TEXT("incomplete format"));
        }
        if (*s == '%') {
            vstr_add_byte(&vstr, '%');
            continue;
        }

        vn_obj_t arg = VN_OBJ_NULL;
        if (*s == '(') {
            if (dict == VN_OBJ_NULL) {
                vn_raise_TypeError(VN_ERROR_TEXT("format needs a dict"));
            }
            const uint8_t *key = ++s;
            while (s < top && *s != ')') {
                s++;
            }
            if (s >= top) {
                vn_raise_ValueError(VN_ERROR_TEXT("incomplete format key"));
            }
            vn_obj_t key_obj = vn_obj_new_str_of_type(is_bytes ? &vn_type_bytes : &vn_type_str, key,
                                                      static_cast<size_t>(s - key));
            vn_map_elem_t *elem = vn_map_lookup(vn_obj_dict_get_map(dict), key_obj, VN_MAP_LOOKUP);
            if (elem == nullptr) {
                vn_raise_type_arg(&vn_type_KeyError, key_obj);
            }
            arg = elem->value;
            s++;
        }

        unsigned int flags = 0;
        char fill = ' ';
        for (; s < top; s++) {
            if (*s == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*s == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*s == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*s == '#') {
                flags |= PF_FLAG_SHOW_PREFIX;
            } else if (*s == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        if (s < top && *s == '*') {
            width = vn_obj_get_int(next_arg());
            if (width < 0) {
                flags |= PF_FLAG_LEFT_ADJUST;
                width = -width;
            }
            s++;
        } else {
            width = fmt_parse_num(&s, top);
        }
        if (flags & PF_FLAG_LEFT_ADJUST) {
            // Zeros after a left-adjusted number would change its value: '-' wins over '0'.
            flags &= ~PF_FLAG_PAD_AFTER_SIGN;
            fill = ' ';
        }
        int prec = -1;
        if (s < top && *s == '.') {
            s++;
            if (s < top && *s == '*') {
                prec = vn_obj_get_int(next_arg());
                s++;
            } else {
                prec = fmt_parse_num(&s, top);
            }
        }
        if (s >= top) {
            vn_raise_ValueError(VN_ERROR_TEXT("incomplete format"));
        }
        if (arg == VN_OBJ_NULL) {
            arg = next_arg();
        }

        // Text conversions pad with spaces, whatever the flags said about numbers.
        unsigned int text_flags = flags & PF_FLAG_LEFT_ADJUST;
        switch (*s) {
            case 'c': {
                uint8_t buf[4];
                const uint8_t *text = buf;
                size_t n;
                if (vn_obj_is_str(arg)) {
                    text = vn_obj_str_data(arg, &n);
                    if (utf8_charlen(text, n) != 1) {
                        vn_raise_TypeError(VN_ERROR_TEXT("%c needs int or char"));
                    }
                } else if (vn_obj_is_integer(arg)) {
                    n = fmt_char_bytes(vn_obj_get_int(arg), is_bytes, buf);
                } else {
                    vn_raise_TypeError(VN_ERROR_TEXT("%c needs int or char"));
                }
                fmt_pad_text(&print, text, n, !is_bytes, text_flags, ' ', width);
                break;
            }
            case 'd':
            case 'i':
            case 'u':
                vn_print_vn_int(&print, fmt_int_arg(arg, true), 10, 'a', flags, fill, width, prec < 0 ? 0 : prec);
                break;
            case 'x':
            case 'X':
                vn_print_vn_int(&print, fmt_int_arg(arg, false), 16, *s == 'x' ? 'a' : 'A', flags, fill,
                                width, prec < 0 ? 0 : prec);
                break;
            case 'o':
                vn_print_vn_int(&print, fmt_int_arg(arg, false), 8, 'a', flags | PF_FLAG_SHOW_OCTAL_LETTER,
                                fill, width, prec < 0 ? 0 : prec);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                vn_print_float(&print, vn_obj_get_float(arg), static_cast<char>(*s), flags, fill, width, prec);
                break;
            case 'r':
            case 's': {
                if (*s == 's' && is_bytes && (vn_obj_is_bytes(arg) || vn_obj_is_type(arg, &vn_type_bytearray))) {
                    // Bytes into bytes: the raw contents.
                    size_t n;
                    const uint8_t *d = vn_str_self_data(arg, &n);
                    if (prec >= 0 && static_cast<size_t>(prec) < n) {
                        n = static_cast<size_t>(prec);
                    }
                    fmt_pad_text(&print, d, n, false, text_flags, ' ', width);
                    break;
                }
                vn_print_kind_t kind = *s == 'r' ? PRINT_REPR : PRINT_STR;
                if (prec < 0 && width == 0) {
                    vn_obj_print_helper(&print, arg, kind);
                    break;
                }
                vstr_t text;
                fmt_print_to_vstr(&text, arg, kind);
                const uint8_t *d = reinterpret_cast<const uint8_t *>(text.buf);
                size_t n = text.len;
                if (prec >= 0) {
                    n = is_bytes ? (static_cast<size_t>(prec) < n ? static_cast<size_t>(prec) : n)
                                 : utf8_bytes_for_chars(d, d + n, static_cast<size_t>(prec));
                }
                fmt_pad_text(&print, d, n, !is_bytes, text_flags, ' ', width);
                vstr_clear(&text);
                break;
            }
            default: {
                // Name the whole character, so the message stays valid text.
                char ch[5] = {};
                unichar code = *s;
                if (is_bytes || *s < 0x80) {
                    ch[0] = static_cast<char>(*s < 0x80 ? *s : '?');
                } else {
                    code = utf8_get_char(s);
                    memcpy(ch, s, utf8_lead_len(*s));
                }
                vn_raise_ValueError_varg(VN_ERROR_TEXT("unsupported format character '%s' (0x%x) at index %d"),
                                         ch, static_cast<unsigned int>(code), static_cast<int>(s - start));
            }
        }
    }
    if (dict == VN_OBJ_NULL && arg_i != n_args) {
        vn_raise_TypeError(VN_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return vn_obj_new_str_type_from_vstr(type, &vstr);
}

// ---- str.format ------------------------------------------------------------------------------

namespace {

struct fmt_args_t {
    size_t n_args;           // positional arguments after the format string
    const vn_obj_t *args;
    vn_map_t *kwargs;        // may be null
    size_t next_auto;        // the next automatically numbered argument
    bool used_auto;
    bool used_manual;
    // The object holding the format text. It lives here, in a record in memory, so that the
    // collector sees it for the whole expansion even though the parser only holds pointers
    // into the middle of the text.
    vn_obj_t text_owner;
};

bool fmt_is_align(uint8_t c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// The argument a field name selects.
vn_obj_t fmt_field_arg(fmt_args_t *fa, const uint8_t *name, const uint8_t *name_end) {
    for (const uint8_t *p = name; p < name_end; p++) {
        if (*p == '.' || *p == '[') {
            vn_raise_NotImplementedError(VN_ERROR_TEXT("attributes not supported"));
        }
    }
    size_t index;
    if (name == name_end) {
        if (fa->used_manual) {
            vn_raise_ValueError(VN_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
        }
        fa->used_auto = true;
        index = fa->next_auto++;
    } else if (unichar_isdigit(*name)) {
        const uint8_t *p = name;
        int n = fmt_parse_num(&p, name_end);
        if (p != name_end) {
            // Digits followed by anything else is a keyword name that no call can pass.
            vn_raise_type_arg(&vn_type_KeyError, vn_obj_new_str_of_type(&vn_type_str, name, static_cast<size_t>(name_end - name)));
        }
        if (fa->used_auto) {
            vn_raise_ValueError(VN_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
        }
        fa->used_manual = true;
        index = static_cast<size_t>(n);
    } else {
        // Keyword names are interned, so a name that is not interned cannot be one.
        size_t n = static_cast<size_t>(name_end - name);
        qstr q = n <= VANTOR_QSTR_MAX_LEN ? qstr_find_strn(reinterpret_cast<const char *>(name), n) : VN_QSTRnull;
        vn_map_elem_t *elem = nullptr;
        if (q != VN_QSTRnull && fa->kwargs != nullptr) {
            elem = vn_map_lookup(fa->kwargs, VN_OBJ_NEW_QSTR(q), VN_MAP_LOOKUP);
        }
        if (elem == nullptr) {
            vn_raise_type_arg(&vn_type_KeyError, vn_obj_new_str_of_type(&vn_type_str, name, n));
        }
        return elem->value;
    }
    if (index >= fa->n_args) {
        vn_raise_IndexError(VN_ERROR_TEXT("tuple index out of range"));
    }
    return fa->args[index];
}

VN_NORETURN void fmt_unknown_code(uint8_t type, vn_obj_t arg) {
    vn_raise_ValueError_varg(VN_ERROR_TEXT("unknown format code '%c' for object of type '%q'"),
                             type, vn_obj_get_type_qstr(arg));
}

// Formats one value with a spec (already expanded) into print.
void fmt_format_field(const vn_print_t *print, vn_obj_t arg, const uint8_t *s, const uint8_t *top,
                      bool into_bytes) {
    char fill = ' ';
    uint8_t align = 0;
    uint8_t sign = 0;
    bool alt = false;
    bool zero = false;
    uint8_t sep = 0;
    int prec = -1;
    uint8_t type = 0;
    if (top - s >= 2 && fmt_is_align(s[1])) {
        fill = static_cast<char>(s[0]);
        align = s[1];
        s += 2;
    } else if (s < top && fmt_is_align(*s)) {
        align = *s++;
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        sign = *s++;
    }
    if (s < top && *s == '#') {
        alt = true;
        s++;
    }
    if (s < top && *s == '0') {
        zero = true;
        s++;
    }
    int width = fmt_parse_num(&s, top);
    if (s < top && (*s == ',' || *s == '_')) {
        sep = *s++;
    }
    if (s < top && *s == '.') {
        s++;
        if (s == top || !unichar_isdigit(*s)) {
            vn_raise_ValueError(VN_ERROR_TEXT("invalid format specifier"));
        }
        prec = fmt_parse_num(&s, top);
    }
    if (s < top && memchr("bcdeEfFgGnosxX%", *s, 15) != nullptr) {
        type = *s++;
    }
    if (s < top) {
        vn_raise_ValueError(VN_ERROR_TEXT("invalid format specifier"));
    }
    if (sign != 0 && type == 's') {
        vn_raise_ValueError(VN_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    if (sign != 0 && type == 'c') {
        vn_raise_ValueError(VN_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
    }
    bool is_int = vn_obj_is_integer(arg);
    bool as_float = vn_obj_is_float(arg);
    if (zero) {
        fill = '0';
        if (align == 0 && (is_int || as_float)) {
            align = '=';
        }
    }

    unsigned int flags = 0;
    if (sign == '+') {
        flags |= PF_FLAG_SHOW_SIGN;
    } else if (sign == ' ') {
        flags |= PF_FLAG_SPACE_SIGN;
    }
    if (alt) {
        flags |= PF_FLAG_SHOW_PREFIX;
    }
    if (align == '<') {
        flags |= PF_FLAG_LEFT_ADJUST;
    } else if (align == '^') {
        flags |= PF_FLAG_CENTER_ADJUST;
    } else if (align == '=') {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }
    flags |= static_cast<unsigned int>(sep) << PF_FLAG_SEP_POS;

    if (is_int) {
        int base = 10;
        char base_char = 'a';
        switch (type) {
            case 0:
            case 'd':
            case 'n':
                break;
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                break;
            case 'x':
                base = 16;
                break;
            case 'X':
                base = 16;
                base_char = 'A';
                break;
            case 'c': {
                uint8_t buf[4];
                size_t n = fmt_char_bytes(vn_obj_get_int(arg), into_bytes, buf);
                fmt_pad_text(print, buf, n, !into_bytes, flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST),
                             fill, width);
                return;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                as_float = true;  // formatted as the float of the integer
                break;
            default:
                fmt_unknown_code(type, arg);
        }
        if (!as_float) {
            if (prec >= 0) {
                vn_raise_ValueError(VN_ERROR_TEXT("precision not allowed in integer format specifier"));
            }
            vn_print_vn_int(print, fmt_int_arg(arg, false), base, base_char, flags, fill, width, 0);
            return;
        }
    }

    if (as_float) {
        // The presentation types, digit grouping included, and the unknown-code error.
        vn_print_float_presentation(print, vn_obj_get_float(arg), static_cast<char>(type), flags, fill, width,
                                    prec);
        return;
    }

    // Any other value must be text by now.
    if (align == '=') {
        vn_raise_ValueError(VN_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (type != 0 && type != 's') {
        fmt_unknown_code(type, arg);
    }
    if (!vn_obj_is_str(arg)) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("unsupported format string passed to %q.__format__"),
                                vn_obj_get_type_qstr(arg));
    }
    if (sign != 0) {
        vn_raise_ValueError(VN_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    size_t len;
    const uint8_t *d = vn_obj_str_data(arg, &len);
    if (prec >= 0) {
        len = utf8_bytes_for_chars(d, d + len, static_cast<size_t>(prec));
    }
    if (align == 0) {
        flags |= PF_FLAG_LEFT_ADJUST;  // text aligns left by default
    }
    fmt_pad_text(print, d, len, !into_bytes, flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST), fill, width);
}

// Expands the format text [s, top) into vstr (through print).
void fmt_expand(vstr_t *vstr, const vn_print_t *print, const uint8_t *s, const uint8_t *top,
                fmt_args_t *fa, bool into_bytes) {
    while (s < top) {
        const uint8_t *lit = s;
        while (s < top && *s != '{' && *s != '}') {
            s++;
        }
        if (s > lit) {
            vstr_add_strn(vstr, reinterpret_cast<const char *>(lit), static_cast<size_t>(s - lit));
        }
        if (s == top) {
            break;
        }
        uint8_t c = *s++;
        if (c == '}') {
            if (s < top && *s == '}') {
                vstr_add_byte(vstr, '}');
                s++;
                continue;
            }
            vn_raise_ValueError(VN_ERROR_TEXT("unmatched '}' in format"));
        }
        if (s < top && *s == '{') {
            vstr_add_byte(vstr, '{');
            s++;
            continue;
        }

        // A replacement field: name [!conversion] [:spec] }
        const uint8_t *name = s;
        while (s < top && *s != '}' && *s != '!' && *s != ':') {
            s++;
        }
        const uint8_t *name_end = s;
        uint8_t conv = 0;
        if (s < top && *s == '!') {
            if (++s == top) {
                vn_raise_ValueError(VN_ERROR_TEXT("unmatched '{' in format"));
            }
            conv = *s++;
            if (conv != 'r' && conv != 's') {
                vn_raise_ValueError(VN_ERROR_TEXT("bad conversion specifier"));
            }
        }
        const uint8_t *spec = nullptr;
        const uint8_t *spec_end = nullptr;
        bool nested = false;
        if (s < top && *s == ':') {
            spec = ++s;
            int depth = 0;
            for (; s < top; s++) {
                if (*s == '{') {
                    depth++;
                    nested = true;
                } else if (*s == '}') {
                    if (depth == 0) {
                        break;
                    }
                    depth--;
                }
            }
            spec_end = s;
        }
        if (s == top) {
            vn_raise_ValueError(VN_ERROR_TEXT("unmatched '{' in format"));
        }
        if (*s != '}') {
            vn_raise_ValueError(VN_ERROR_TEXT("expected ':' after format specifier"));
        }
        s++;

        vn_obj_t arg = fmt_field_arg(fa, name, name_end);
        if (spec == spec_end) {
            // No spec: the text of the value (repr with !r).
            vn_obj_print_helper(print, arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
            continue;
        }
        if (conv != 0) {
            vstr_t text;
            fmt_print_to_vstr(&text, arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
            arg = vn_obj_new_str_from_vstr(&text);
        }
        vstr_t spec_vstr;
        if (nested) {
            // Nested fields in the format spec are expanded first, with the same argument numbering.
            vn_cstack_check();
            vn_print_t spec_print;
            vstr_init_print(&spec_vstr, 16, &spec_print);
            fmt_expand(&spec_vstr, &spec_print, spec, spec_end, fa, false);
            spec = reinterpret_cast<const uint8_t *>(spec_vstr.buf);
            spec_end = spec + spec_vstr.len;
        }
        fmt_format_field(print, arg, spec, spec_end, into_bytes);
        if (nested) {
            vstr_clear(&spec_vstr);
        }
    }
}

}  // namespace

vn_obj_t vn_str_format(size_t n_args, const vn_obj_t *args, vn_map_t *kwargs) {
    vn_obj_t self_in = args[0];
    const vn_obj_type_t *type = vn_obj_get_type(self_in);
    fmt_args_t fa = {n_args - 1, args + 1, kwargs, 0, false, false, self_in};
    if (!vn_obj_is_str_or_bytes(self_in)) {
        // A mutable format (bytearray) could be resized by the code that prints an argument;
        // expand a snapshot of it instead.
        size_t n;
        const uint8_t *d = vn_str_self_data(self_in, &n);
        fa.text_owner = vn_obj_new_str_copy(&vn_type_bytes, d, n);
    }
    size_t len;
    const uint8_t *s = vn_obj_str_data(fa.text_owner, &len);
    vstr_t vstr;
    vn_print_t print;
    vstr_init_print(&vstr, len + 16, &print);
    fmt_expand(&vstr, &print, s, s + len, &fa, type != &vn_type_str);
    return vn_obj_new_str_type_from_vstr(type, &vstr);
}
