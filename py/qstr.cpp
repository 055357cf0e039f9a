// Interned strings (model and invariants: py/qstr.h).
#include "py/qstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/vnstate.h"

// ---- The build-time pools --------------------------------------------------------------------

namespace {

// Entries of one pool in number order, split into the static part and the main part.
#define VN_X(id, hash, len, text) text,
constexpr const char *all_texts[] = {VN_INTERNED_POOL_LIST(VN_X)};
#undef VN_X
#define VN_X(id, hash, len, text) hash,
constexpr qstr_hash_t all_hashes[] = {VN_INTERNED_POOL_LIST(VN_X)};
#undef VN_X
#define VN_X(id, hash, len, text) len,
constexpr qstr_len_t all_lengths[] = {VN_INTERNED_POOL_LIST(VN_X)};
#undef VN_X
static_assert(VN_ARRAY_SIZE(all_texts) == VN_QSTRnumber_of);

}  // namespace

// (Outside the unnamed namespace: the pool records defined with these types are external.)
// The pool records need their text pointers inline (the open array qstrs[]), so each pool is a
// record of fixed size laid out like qstr_pool_t.
template <size_t N> struct vn_qstr_const_pool_n_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : (8 * sizeof(size_t) - 1);
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    const qstr_hash_t *hashes;
    const qstr_len_t *lengths;
    const char *qstrs[N];
};
static_assert(offsetof(vn_qstr_const_pool_n_t<1>, qstrs) == offsetof(qstr_pool_t, qstrs));

template <size_t N, size_t First> constexpr vn_qstr_const_pool_n_t<N> vn_qstr_make_pool(const qstr_pool_t *prev, bool sorted) {
    vn_qstr_const_pool_n_t<N> p{};
    p.prev = prev;
    p.total_prev_len = First;
    p.is_sorted = sorted;
    // Both build-time pools record a capacity of 10: only the growth of the first run-time
    // pool (twice the newest pool's capacity) reads it.
    p.alloc = 10;
    p.len = N;
    p.hashes = all_hashes + First;
    p.lengths = all_lengths + First;
    for (size_t i = 0; i < N; i++) {
        p.qstrs[i] = all_texts[First + i];
    }
    return p;
}

constexpr size_t kStatic = VN_QSTRnumber_of_static;
constexpr size_t kMain = VN_QSTRnumber_of - VN_QSTRnumber_of_static;

extern const vn_qstr_const_pool_n_t<kStatic> vn_qstr_const_pool_static_record_ __asm__("vn_qstr_const_pool_static");
constexpr vn_qstr_const_pool_n_t<kStatic> vn_qstr_const_pool_static_record_ =
    vn_qstr_make_pool<kStatic, 0>(nullptr, false);
extern const vn_qstr_const_pool_n_t<kMain> vn_qstr_const_pool_record_ __asm__("vn_qstr_const_pool");
constexpr vn_qstr_const_pool_n_t<kMain> vn_qstr_const_pool_record_ =
    vn_qstr_make_pool<kMain, kStatic>(&vn_qstr_const_pool_static, true);

// ---- Lookup ----------------------------------------------------------------------------------

size_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; i++) {
        h = (h * 33) ^ data[i];
    }
    h &= 0xff;
    return h == 0 ? 1 : h;
}

void qstr_init() {
    VN_STATE_VM(last_pool) = &vn_qstr_const_pool;
    VN_STATE_VM(qstr_last_chunk) = nullptr;
    VN_STATE_VM(qstr_last_alloc) = 0;
    VN_STATE_VM(qstr_last_used) = 0;
}

void qstr_reset() {
    qstr_init();
}

static const qstr_pool_t *find_pool(qstr q, size_t *index) {
    for (const qstr_pool_t *pool = VN_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (q >= pool->total_prev_len) {
            size_t i = q - pool->total_prev_len;
            VN_FATAL_IF(i >= pool->len);  // not a valid qstr
            *index = i;
            return pool;
        }
    }
    VN_UNREACHABLE();
}

// strncmp(probe, entry, n) > 0, inline: names are a few bytes long, and the binary search
// makes about a dozen of these comparisons for every string a program builds.
static bool probe_sorts_after(const char *probe, const char *entry, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char a = static_cast<unsigned char>(probe[i]);
        unsigned char b = static_cast<unsigned char>(entry[i]);
        if (a != b) {
            return a > b;
        }
        if (a == 0) {
            return false;
        }
    }
    return false;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return VN_QSTR_;
    }
    size_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), str_len);
    for (const qstr_pool_t *pool = VN_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        size_t low = 0;
        size_t high = pool->len - 1;
        if (pool->is_sorted) {
            // Prefix comparison: a string that is a prefix of the probe sorts before it, so the
            // final linear scan over [low, high] still sees the exact entry.
            while (high - low > 1) {
                size_t mid = (low + high) / 2;
                if (probe_sorts_after(str, pool->qstrs[mid], str_len)) {
                    low = mid;
                } else {
                    high = mid;
                }
            }
        }
        // Only entries with the same 8-bit hash can match: memchr finds them without a
        // comparison per entry (an unsorted pool is scanned whole).
        const qstr_hash_t *hashes = pool->hashes;
        for (size_t i = low; i <= high; i++) {
            const void *next = memchr(hashes + i, static_cast<int>(hash), high + 1 - i);
            if (next == nullptr) {
                break;
            }
            i = static_cast<size_t>(static_cast<const qstr_hash_t *>(next) - hashes);
            if (pool->lengths[i] == str_len && memcmp(pool->qstrs[i], str, str_len) == 0) {
                return static_cast<qstr>(pool->total_prev_len + i);
            }
        }
    }
    return VN_QSTRnull;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != VN_QSTRnull) {
        return q;
    }
    if (len > VANTOR_QSTR_MAX_LEN) {
        vn_raise_msg(&vn_type_RuntimeError, VN_ERROR_TEXT("name too long"));
    }

    // Room for the text and its zero byte.
    size_t n = len + 1;
    char *chunk = VN_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && VN_STATE_VM(qstr_last_used) + n > VN_STATE_VM(qstr_last_alloc)) {
        size_t grown = VN_STATE_VM(qstr_last_alloc) + n;
        if (m_realloc_maybe(chunk, grown, false) != nullptr) {
            VN_STATE_VM(qstr_last_alloc) = grown;
        } else {
            // Shrink the old chunk to what it uses and start another one.
            m_realloc_maybe(chunk, VN_STATE_VM(qstr_last_used), false);
            VN_STATE_VM(qstr_last_chunk) = chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t al = n < VANTOR_QSTR_CHUNK_MIN_ALLOC ? VANTOR_QSTR_CHUNK_MIN_ALLOC : n;
        chunk = static_cast<char *>(m_malloc_maybe_without_collect(al));
        if (chunk == nullptr) {
            al = n;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(al));
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        VN_STATE_VM(qstr_last_chunk) = chunk;
        VN_STATE_VM(qstr_last_alloc) = al;
        VN_STATE_VM(qstr_last_used) = 0;
    }
    char *text = chunk + VN_STATE_VM(qstr_last_used);
    VN_STATE_VM(qstr_last_used) += n;
    memcpy(text, str, len);
    text[len] = '\0';

    // The pool entry.
    const qstr_pool_t *last = VN_STATE_VM(last_pool);
    if (last->len >= last->alloc) {
        size_t new_alloc = last->alloc * 2;
        size_t bytes = sizeof(qstr_pool_t) + (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t)) * new_alloc;
        // Pool records hold text pointers, so they are scanned.
        qstr_pool_t *pool = static_cast<qstr_pool_t *>(m_malloc_maybe(bytes));
        if (pool == nullptr) {
            // The text stays in the chunk unused; forget the chunk so nothing depends on it.
            VN_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(bytes);
        }
        pool->prev = last;
        pool->total_prev_len = last->total_prev_len + last->len;
        pool->is_sorted = 0;
        pool->alloc = new_alloc;
        pool->len = 0;
        pool->hashes = reinterpret_cast<qstr_hash_t *>(pool->qstrs + new_alloc);
        pool->lengths = pool->hashes + new_alloc;
        VN_STATE_VM(last_pool) = last = pool;
    }
    // Run-time pools are heap blocks the interpreter owns; the const view is for the build-time ones.
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(last);
    size_t at = pool->len;
    pool->hashes[at] = static_cast<qstr_hash_t>(qstr_compute_hash(reinterpret_cast<const uint8_t *>(text), len));
    pool->lengths[at] = static_cast<qstr_len_t>(len);
    pool->qstrs[at] = text;
    pool->len++;
    return static_cast<qstr>(pool->total_prev_len + at);
}

size_t qstr_hash(qstr q) {
    size_t i;
    const qstr_pool_t *pool = find_pool(q, &i);
    return pool->hashes[i];
}

size_t qstr_len(qstr q) {
    size_t i;
    const qstr_pool_t *pool = find_pool(q, &i);
    return pool->lengths[i];
}

const char *qstr_str(qstr q) {
    size_t i;
    const qstr_pool_t *pool = find_pool(q, &i);
    return pool->qstrs[i];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    size_t i;
    const qstr_pool_t *pool = find_pool(q, &i);
    *len = pool->lengths[i];
    return reinterpret_cast<const uint8_t *>(pool->qstrs[i]);
}

qstr qstr_total() {
    const qstr_pool_t *p = VN_STATE_VM(last_pool);
    return static_cast<qstr>(p->total_prev_len + p->len);
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes) {
    *n_pool = *n_qstr = *n_str_data_bytes = *n_total_bytes = 0;
    for (const qstr_pool_t *pool = VN_STATE_VM(last_pool); pool != nullptr && pool != &vn_qstr_const_pool;
         pool = pool->prev) {
        *n_pool += 1;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; i++) {
            *n_str_data_bytes += pool->lengths[i] + 1;
        }
        *n_total_bytes += gc_nbytes(pool);
    }
    *n_total_bytes += *n_str_data_bytes;
}
