// The element codec (model in py/binary.h).
#include "py/binary.h"

#include <bit>
#include <cstring>

#include "py/objint.h"
#include "py/runtime.h"

// Native array elements are read and written with memcpy of the host's own types; that is the
// target's layout only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the native element layout is little-endian");

// ---- Sizes -----------------------------------------------------------------------------------

// The plain size of a typecode, 0 for an unknown one.
static size_t typecode_size(char typecode) {
    switch (typecode) {
        case 1:  // bytearray
        case 'b':
        case 'B':
        case 'x':
        case 's':
            return 1;
        case 'h':
        case 'H':
        case 'e':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        default:
            return 0;
    }
}

size_t vn_binary_get_size_maybe(char mode, char typecode, size_t *palign) {
    size_t size = 0;
    switch (mode) {
        case VN_BINARY_MODE_NATIVE:
        case '<':
        case '>':
        case '!':
            size = typecode_size(typecode);
            break;
        default:  // '=' and anything else: no typecode is valid
            break;
    }
    if (palign != nullptr) {
        *palign = mode == VN_BINARY_MODE_NATIVE && size != 0 ? size : 1;
    }
    return size;
}

size_t vn_binary_get_size(char mode, char typecode, size_t *palign) {
    size_t size = vn_binary_get_size_maybe(mode, typecode, palign);
    if (size == 0) {
        vn_raise_ValueError(VN_ERROR_TEXT("bad typecode"));
    }
    return size;
}

size_t vn_binary_array_item_size(char typecode) {
    if (typecode == 'x' || typecode == 's') {
        vn_raise_ValueError(VN_ERROR_TEXT("bad typecode"));
    }
    return vn_binary_get_size(VN_BINARY_MODE_NATIVE, typecode, nullptr);
}

bool vn_binary_typecode_is_float(char typecode) {
    return typecode == 'f' || typecode == 'd' || typecode == 'e';
}

bool vn_binary_typecode_is_unsigned(char typecode) {
    switch (typecode) {
        case 1:
        case 'B':
        case 'H':
        case 'I':
        case 'L':
        case 'Q':
            return true;
        default:
            return false;
    }
}

// ---- Half precision --------------------------------------------------------------------------

vn_float_t vn_binary_float_from_half(uint16_t h) {
    uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ff;
    uint32_t bits;
    if (exp == 0x1f) {
        bits = sign | 0x7f800000u | (mant << 13);  // infinity, or NaN (mantissa kept non-zero)
    } else if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // A subnormal: shift the mantissa up until its leading one is the implicit bit.
            int e = -14;
            while ((mant & 0x400) == 0) {
                mant <<= 1;
                e--;
            }
            mant &= 0x3ff;
            bits = sign | (static_cast<uint32_t>(e + 127) << 23) | (mant << 13);
        }
    } else {
        bits = sign | ((exp - 15 + 127) << 23) | (mant << 13);
    }
    return std::bit_cast<vn_float_t>(bits);
}

uint16_t vn_binary_float_to_half(vn_float_t f) {
    uint32_t bits = std::bit_cast<uint32_t>(f);
    uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    int exp = static_cast<int>((bits >> 23) & 0xff);
    uint32_t mant = bits & 0x7fffff;
    if (exp == 0xff) {
        // Infinity keeps a zero mantissa; a NaN whose payload lies only in the dropped bits
        // must stay a NaN.
        uint16_t m = static_cast<uint16_t>(mant >> 13);
        if (mant != 0 && m == 0) {
            m = 0x200;
        }
        return static_cast<uint16_t>(sign | 0x7c00 | m);
    }
    int e16 = exp - 127 + 15;
    if (e16 >= 0x1f) {
        return static_cast<uint16_t>(sign | 0x7c00);  // too large: infinity
    }
    if (e16 <= 0) {
        // A subnormal half: the full 24-bit significand shifted into the 2^-24 unit. More than
        // 24 places below the smallest subnormal nothing, not even the rounding bit, is left.
        int shift = 14 - e16;
        if (shift > 24 || exp == 0) {
            return sign;
        }
        uint32_t full = 0x800000u | mant;
        uint32_t m = (full >> shift) + ((full >> (shift - 1)) & 1);
        // A carry into bit 10 makes the smallest normal number, which this layout encodes.
        return static_cast<uint16_t>(sign | m);
    }
    uint32_t h = (static_cast<uint32_t>(e16) << 10) + (mant >> 13) + ((mant >> 12) & 1);
    // A rounding carry may move into the exponent, up to infinity (0x7c00) but not past it.
    return static_cast<uint16_t>(sign | h);
}

// ---- Integer conversion with range checks ----------------------------------------------------

VN_NORETURN static void raise_does_not_fit(size_t size) {
    vn_raise_OverflowError_varg(VN_ERROR_TEXT("value must fit in %d byte(s)"), static_cast<int>(size));
}

// A big integer (one outside the small-integer range, so it never fits fewer than 4 bytes):
// checked and converted by the int type itself.
static uint64_t big_int_for_field(vn_obj_t val, size_t size, bool is_signed) {
    if (!vn_obj_int_fits_bytes(val, size, is_signed)) {
        raise_does_not_fit(size);
    }
    uint8_t bytes[8];
    vn_obj_int_to_bytes_impl(val, false, size, bytes);
    return static_cast<uint64_t>(vn_binary_get_int(size, false, false, bytes));
}

// The two's complement bit pattern of an integer value for a field of `size` bytes (1..8);
// OverflowError when it does not fit. Other objects convert as vn_obj_get_int converts them.
static uint64_t int_for_field(vn_obj_t val, size_t size, bool is_signed) {
    if (vn_obj_is_type(val, &vn_type_int)) {
        return big_int_for_field(val, size, is_signed);
    }
    vn_int_t v = VN_OBJ_IS_SMALL_INT(val) ? VN_OBJ_SMALL_INT_VALUE(val) : vn_obj_get_int(val);
    if (size < 4) {
        int64_t limit = int64_t(1) << (8 * size);
        int64_t lo = is_signed ? -limit / 2 : 0;
        int64_t hi = is_signed ? limit / 2 : limit;
        if (v < lo || v >= hi) {
            raise_does_not_fit(size);
        }
    } else if (!is_signed && v < 0) {
        raise_does_not_fit(size);
    }
    return static_cast<uint64_t>(static_cast<int64_t>(v));  // sign-extended for wide fields
}

static vn_obj_t int_from_ll(long long v) {
    if (VN_SMALL_INT_FITS(v)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(v));
    }
    return vn_obj_new_int_from_ll(v);
}

static vn_obj_t int_from_ull(unsigned long long v) {
    if (v <= static_cast<unsigned long long>(VN_SMALL_INT_MAX)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(v));
    }
    return vn_obj_new_int_from_ull(v);
}

// ---- Native arrays ---------------------------------------------------------------------------

template <typename T> static T load(const void *p, size_t index) {
    T v;
    memcpy(&v, static_cast<const uint8_t *>(p) + index * sizeof(T), sizeof(T));
    return v;
}

template <typename T> static void store(void *p, size_t index, T v) {
    memcpy(static_cast<uint8_t *>(p) + index * sizeof(T), &v, sizeof(T));
}

vn_obj_t vn_binary_get_val_array(char typecode, const void *p, size_t index) {
    switch (typecode) {
        case 'b':
            return VN_OBJ_NEW_SMALL_INT(load<int8_t>(p, index));
        case 1:
        case 'B':
            return VN_OBJ_NEW_SMALL_INT(load<uint8_t>(p, index));
        case 'h':
            return VN_OBJ_NEW_SMALL_INT(load<int16_t>(p, index));
        case 'H':
            return VN_OBJ_NEW_SMALL_INT(load<uint16_t>(p, index));
        case 'i':
        case 'l':
            return int_from_ll(load<int32_t>(p, index));
        case 'I':
        case 'L':
            return int_from_ull(load<uint32_t>(p, index));
        case 'q':
            return int_from_ll(load<int64_t>(p, index));
        case 'Q':
            return int_from_ull(load<uint64_t>(p, index));
        case 'f':
            return vn_obj_new_float(load<float>(p, index));
        case 'd':
            return vn_obj_new_float(static_cast<vn_float_t>(load<double>(p, index)));
        case 'e':
            return vn_obj_new_float(vn_binary_float_from_half(load<uint16_t>(p, index)));
        default:
            VN_UNREACHABLE();  // array typecodes are checked when the array is made
    }
}

void vn_binary_set_val_array(char typecode, void *p, size_t index, vn_obj_t val_in) {
    if (vn_binary_typecode_is_float(typecode)) {
        vn_float_t f = vn_obj_get_float(val_in);
        switch (typecode) {
            case 'f':
                store<float>(p, index, f);
                return;
            case 'd':
                store<double>(p, index, f);
                return;
            default:
                store<uint16_t>(p, index, vn_binary_float_to_half(f));
                return;
        }
    }
    size_t size = typecode_size(typecode);
    VN_ASSERT(size != 0);
    uint64_t v = int_for_field(val_in, size, !vn_binary_typecode_is_unsigned(typecode));
    switch (size) {
        case 1:
            store<uint8_t>(p, index, static_cast<uint8_t>(v));
            return;
        case 2:
            store<uint16_t>(p, index, static_cast<uint16_t>(v));
            return;
        case 4:
            store<uint32_t>(p, index, static_cast<uint32_t>(v));
            return;
        default:
            store<uint64_t>(p, index, v);
            return;
    }
}

// ---- Packed values ---------------------------------------------------------------------------

long long vn_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    VN_ASSERT(size >= 1 && size <= 8);
    uint64_t v = 0;
    for (size_t i = 0; i < size; i++) {
        uint8_t b = big_endian ? src[i] : src[size - 1 - i];
        v = (v << 8) | b;
    }
    if (is_signed && size < 8 && (v & (uint64_t(1) << (8 * size - 1))) != 0) {
        v |= ~uint64_t(0) << (8 * size);  // sign extension
    }
    return static_cast<long long>(v);
}

void vn_binary_set_int(size_t size, bool big_endian, uint8_t *dest, unsigned long long val) {
    VN_ASSERT(size >= 1 && size <= 8);
    for (size_t i = 0; i < size; i++) {
        uint8_t b = static_cast<uint8_t>(val >> (8 * i));
        dest[big_endian ? size - 1 - i : i] = b;
    }
}

// The position of the next value: aligned to its own size from p_base in native mode.
template <typename P> static P align_from(char mode, P p_base, P ptr, size_t align) {
    if (mode == VN_BINARY_MODE_NATIVE) {
        size_t off = static_cast<size_t>(ptr - p_base);
        ptr = p_base + VN_ALIGN_UP(off, align);
    }
    return ptr;
}

vn_obj_t vn_binary_get_val(char mode, char typecode, const uint8_t *p_base, const uint8_t **ptr) {
    size_t align;
    size_t size = vn_binary_get_size(mode, typecode, &align);
    VN_ASSERT(typecode != 's' && typecode != 'x');
    const uint8_t *p = align_from(mode, p_base, *ptr, align);
    *ptr = p + size;
    bool big_endian = mode == '>' || mode == '!';
    if (vn_binary_typecode_is_float(typecode)) {
        if (typecode == 'd') {
            // Two 4-byte halves, each in the mode's byte order, low half first for
            // little-endian.
            uint64_t v = static_cast<uint64_t>(vn_binary_get_int(8, false, big_endian, p));
            return vn_obj_new_float(static_cast<vn_float_t>(std::bit_cast<double>(v)));
        }
        uint64_t v = static_cast<uint64_t>(vn_binary_get_int(size, false, big_endian, p));
        if (typecode == 'f') {
            return vn_obj_new_float(std::bit_cast<vn_float_t>(static_cast<uint32_t>(v)));
        }
        return vn_obj_new_float(vn_binary_float_from_half(static_cast<uint16_t>(v)));
    }
    bool is_signed = !vn_binary_typecode_is_unsigned(typecode);
    long long v = vn_binary_get_int(size, is_signed, big_endian, p);
    if (!is_signed && size == 8) {
        return int_from_ull(static_cast<unsigned long long>(v));
    }
    return int_from_ll(v);
}

void vn_binary_set_val(char mode, char typecode, vn_obj_t val_in, const uint8_t *p_base, uint8_t **ptr) {
    size_t align;
    size_t size = vn_binary_get_size(mode, typecode, &align);
    VN_ASSERT(typecode != 's' && typecode != 'x');
    bool big_endian = mode == '>' || mode == '!';
    uint64_t v;
    if (vn_binary_typecode_is_float(typecode)) {
        vn_float_t f = vn_obj_get_float(val_in);
        if (typecode == 'f') {
            v = std::bit_cast<uint32_t>(f);
        } else if (typecode == 'd') {
            v = std::bit_cast<uint64_t>(static_cast<double>(f));
        } else {
            v = vn_binary_float_to_half(f);
        }
    } else {
        v = int_for_field(val_in, size, !vn_binary_typecode_is_unsigned(typecode));
    }
    uint8_t *p = align_from(mode, const_cast<uint8_t *>(p_base), *ptr, align);
    vn_binary_set_int(size, big_endian, p, v);
    *ptr = p + size;
}
