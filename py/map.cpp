// The hash map behind globals, class dictionaries, keyword arguments, method tables and dict,
// and the key-only set behind set and frozenset.
//
// A vn_map_t is one of two shapes, chosen by is_ordered:
//
//  * a hash table: open addressing with linear probing. A slot's key is the null word (empty:
//    ends every probe sequence), the sentinel word 4 (deleted: probing goes on past it and an
//    insertion may reuse it) or a live key. The table has no load-factor limit: it grows only
//    when an insertion finds every slot live, to the next size of a fixed, mostly prime
//    capacity sequence. Removing a key leaves an empty slot when the slot after it is empty
//    (no probe sequence can pass through the slot then), otherwise a deleted marker;
//  * an ordered array: live entries packed in table[0..used), searched linearly, grown four
//    slots at a time. Read-only tables built into the firmware (method tables, module globals)
//    are always of this kind, with is_fixed set; OrderedDict uses it too.
//
// all_keys_are_qstrs records that every key is an interned string, so that keys compare by
// word identity without an equality call. A heap str key whose text is interned elsewhere
// still finds its entry: such a lookup compares by value.
//
// String hashes are 8 bits and a table fills up before it grows, so a dict of a few hundred
// run-time strings probes long runs of other strings for every lookup. A str key therefore
// never goes through the general equality for a string slot: a slot is passed over on its
// stored hash (heap str) or its number (two interned strings), and only equal hashes and
// lengths lead to a byte comparison. The slots visited, and so placement and iteration
// order, are exactly those of the plain probe.
//
// The lookup cache (128 bytes in the interpreter state, one slot hint per key word bucket,
// shared by every map) turns a repeated lookup of the same key in the same map into a single
// word comparison. A hint is only ever a guess: it is accepted only when the slot it names
// holds that very key word.
//
// Lookups may run Python code (__hash__, __eq__), and that code may change the map being
// searched. A lookup therefore re-checks the table after every equality call and starts again
// when the table was replaced, so it never reads storage the map has given up; rehashing
// builds the new table aside and installs it only when every key is in, so an exception from
// a __hash__ leaves the map as it was.
#include <cstring>

#include "py/objstr.h"
#include "py/runtime.h"

// The layouts the firmware's constant tables are written against.
static_assert(sizeof(vn_map_elem_t) == 2 * sizeof(vn_obj_t), "an entry is a key word and a value word");
static_assert(sizeof(vn_map_t) == 3 * sizeof(size_t), "flags and used share the first word");
static_assert(sizeof(vn_set_t) == 3 * sizeof(size_t));

// Hash-table capacities; growth goes to the first entry not smaller than the old capacity + 1.
static const uint16_t map_capacity_sequence[] = {
    0,    2,    4,    6,    8,     10,    12,    17,    23,    29,    37,    47,
    59,   73,   97,   127,  167,   223,   293,   389,   521,   691,   919,   1223,
    1627, 2161, 3229, 4831, 7243,  10861, 16273, 24407, 36607, 54907,
};
static_assert(VN_ARRAY_SIZE(map_capacity_sequence) == 34);

// The first capacity not smaller than min_alloc; beyond the table, half as much again, odd.
static size_t map_capacity_at_least(size_t min_alloc) {
    for (uint16_t c : map_capacity_sequence) {
        if (c >= min_alloc) {
            return c;
        }
    }
    return (min_alloc + min_alloc / 2) | 1;
}

// x mod alloc for a probe start or a cache hint (x below 2^32, alloc > 0). Most of them are
// already below alloc (hints are 8 bits, string hashes 8 bits), and the rest fit a 32-bit
// division, which costs a fraction of a 64-bit one on a 64-bit host.
static inline size_t map_slot_of(uint32_t x, size_t alloc) {
    if (x < alloc) {
        return x;
    }
    return x % static_cast<uint32_t>(alloc);  // alloc < x < 2^32 here
}

static uint8_t *map_cache_hint(vn_obj_t key) {
    static_assert((VANTOR_MAP_LOOKUP_CACHE_SIZE & (VANTOR_MAP_LOOKUP_CACHE_SIZE - 1)) == 0);
    return &VN_STATE_VM(map_lookup_cache)[(key >> 2) & (VANTOR_MAP_LOOKUP_CACHE_SIZE - 1)];
}

// The number a hash table is probed with: the pool hash of an interned string, otherwise the
// object's hash, as an unsigned 32-bit number.
static uint32_t map_hash(vn_obj_t key) {
    if (VN_OBJ_IS_QSTR(key)) {
        return static_cast<uint32_t>(qstr_hash(VN_OBJ_QSTR_VALUE(key)));
    }
    if (VN_OBJ_IS_SMALL_INT(key)) {
        return static_cast<uint32_t>(VN_OBJ_SMALL_INT_VALUE(key));
    }
    if (vn_obj_is_type(key, &vn_type_str)) {
        return static_cast<uint32_t>(vn_obj_str_get_hash(key));  // stored at creation
    }
    vn_obj_t h = vn_unary_op(VN_UNARY_OP_HASH, key);
    if (VN_OBJ_IS_SMALL_INT(h)) {
        return static_cast<uint32_t>(VN_OBJ_SMALL_INT_VALUE(h));
    }
    return static_cast<uint32_t>(vn_obj_get_int_truncated(h));
}

// A str lookup key taken apart once, so that probing past the other string keys of a table
// costs a hash and length comparison instead of a full equality dispatch per slot. Its bytes
// are fetched only when a slot's hash and length both match.
struct map_str_key_t {
    vn_obj_t word;
    size_t hash;  // qstr hash of the bytes, never 0
    size_t len;
    const uint8_t *data;  // null until needed
};

static void map_str_key_init(map_str_key_t *k, vn_obj_t key, size_t hash) {
    k->word = key;
    k->data = nullptr;
    k->len = 0;
    k->hash = hash;
}

static bool map_str_key_bytes_equal(map_str_key_t *k, const uint8_t *data, size_t len) {
    if (k->data == nullptr) {
        k->data = vn_obj_str_data(k->word, &k->len);
    }
    return len == k->len && memcmp(data, k->data, len) == 0;
}

// Whether a str key equals a live slot key other than its own word: 1 equal, 0 not, -1 when
// the slot key is not a string and only the general equality can tell. The answers agree
// with vn_obj_equal: two strings compare by value (two interned strings only by number), a
// small integer never equals a str. A heap str slot, the common case in a dict of run-time
// strings, is rejected on its stored hash without leaving the probe loop.
static inline int map_str_key_match(map_str_key_t *k, vn_obj_t slot) {
    if (VN_OBJ_IS_OBJ(slot)) {
        const vn_obj_str_t *s = VN_OBJ_TO_PTR(slot);
        if (s->base.type != &vn_type_str) {
            return -1;
        }
        if (s->hash != k->hash && s->hash != 0) {
            return 0;
        }
        return map_str_key_bytes_equal(k, s->data, s->len);
    }
    if (VN_OBJ_IS_QSTR(slot)) {
        if (VN_OBJ_IS_QSTR(k->word)) {
            return 0;
        }
        qstr q = VN_OBJ_QSTR_VALUE(slot);
        if (qstr_hash(q) != k->hash) {
            return 0;
        }
        size_t len;
        const uint8_t *data = qstr_data(q, &len);
        return map_str_key_bytes_equal(k, data, len);
    }
    if (VN_OBJ_IS_SMALL_INT(slot)) {
        return 0;
    }
    return -1;
}

// Whether a slot can be passed over at once by a probe for a str key: a heap str whose stored
// hash differs, a small integer, or (for an interned key) another interned string. Empty and
// deleted slots, the key's own word and anything that needs a closer look are not.
static inline bool map_str_slot_skippable(const map_str_key_t *k, vn_obj_t slot) {
    if (VN_OBJ_IS_OBJ(slot)) {
        if (slot <= VN_OBJ_SENTINEL) {
            return false;
        }
        const vn_obj_str_t *s = VN_OBJ_TO_PTR(slot);
        return s->base.type == &vn_type_str && s->hash != k->hash && s->hash != 0;
    }
    return VN_OBJ_IS_SMALL_INT(slot) || (VN_OBJ_IS_QSTR(slot) && VN_OBJ_IS_QSTR(k->word) && slot != k->word);
}

// ---- Maps: set-up and tear-down ---------------------------------------------------------------

void vn_map_init(vn_map_t *map, size_t n) {
    map->table = n == 0 ? nullptr : m_new<vn_map_elem_t>(n);
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void vn_map_init_fixed_table(vn_map_t *map, size_t n, const vn_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = const_cast<vn_map_elem_t *>(reinterpret_cast<const vn_map_elem_t *>(table));
}

vn_map_t *vn_map_new(size_t n) {
    vn_map_t *map = m_new_obj<vn_map_t>();
    vn_map_init(map, n);
    return map;
}

void vn_map_deinit(vn_map_t *map) {
    if (!map->is_fixed) {
        m_del(map->table);
    }
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

void vn_map_free(vn_map_t *map) {
    vn_map_deinit(map);
    m_del(map);
}

void vn_map_clear(vn_map_t *map) {
    if (!map->is_fixed) {
        m_del(map->table);
    }
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;  // an empty map with no table owns whatever table it gets next
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

// ---- Maps: rehash and lookup -----------------------------------------------------------------

vn_obj_t vn_map_rehash(vn_map_t *map) {
    // Only hash tables rehash; an ordered table grows by itself when it is full.
    VN_ASSERT(!map->is_fixed && !map->is_ordered);
    if (map->is_fixed || map->is_ordered) {
        return vn_const_none;
    }
    size_t old_alloc = map->alloc;
    vn_map_elem_t *old_table = map->table;
    // The new table is filled as a map of its own, so that an exception from a key's __hash__
    // leaves `map` untouched (the half-built table is garbage).
    vn_map_t grown;
    grown.alloc = map_capacity_at_least(old_alloc + 1);
    grown.table = m_new<vn_map_elem_t>(grown.alloc);
    grown.used = 0;
    grown.all_keys_are_qstrs = 1;
    grown.is_fixed = 0;
    grown.is_ordered = 0;
    for (size_t i = 0; i < old_alloc; i++) {
        vn_obj_t key = old_table[i].key;
        if (key != VN_OBJ_NULL && key != VN_OBJ_SENTINEL) {
            vn_map_lookup(&grown, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old_table[i].value;
        }
    }
    if (map->table != old_table || map->alloc != old_alloc) {
        // A __hash__ changed the map meanwhile: its own table is the newer one; keep it.
        m_del(grown.table);
        return vn_const_none;
    }
    map->alloc = grown.alloc;
    map->table = grown.table;
    map->used = grown.used;
    map->all_keys_are_qstrs = grown.all_keys_are_qstrs;
    m_del(old_table);
    return vn_const_none;
}

// Stores a new key into a free slot of the map and counts it.
static vn_map_elem_t *map_insert(vn_map_t *map, vn_map_elem_t *elem, vn_obj_t key) {
    map->used++;
    elem->key = key;
    elem->value = VN_OBJ_NULL;
    if (!VN_OBJ_IS_QSTR(key)) {
        map->all_keys_are_qstrs = 0;
    }
    *map_cache_hint(key) = static_cast<uint8_t>(elem - map->table);
    return elem;
}

static vn_map_elem_t *map_lookup_ordered(vn_map_t *map, vn_obj_t key, vn_map_lookup_kind_t kind,
                                         bool identity_only) {
restart:
    for (size_t i = 0; i < map->used; i++) {
        vn_map_elem_t *elem = &map->table[i];
        if (elem->key != key) {
            if (identity_only) {
                continue;
            }
            vn_map_elem_t *table = map->table;
            size_t used = map->used;
            bool equal = vn_obj_equal(elem->key, key);
            if (map->table != table || map->used != used) {
                goto restart;  // __eq__ changed the map
            }
            if (!equal) {
                continue;
            }
        }
        *map_cache_hint(key) = static_cast<uint8_t>(i);
        if (kind == VN_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // Close the gap; the freed last position hands the removed value to the caller.
            vn_obj_t value = elem->value;
            map->used--;
            memmove(elem, elem + 1, (map->used - i) * sizeof(vn_map_elem_t));
            elem = &map->table[map->used];
            elem->key = VN_OBJ_NULL;
            elem->value = value;
        }
        return elem;
    }
    if (!(kind & VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t new_alloc = map->alloc + 4;
        map->table = m_renew(map->table, new_alloc);
        memset(&map->table[map->alloc], 0, (new_alloc - map->alloc) * sizeof(vn_map_elem_t));
        map->alloc = new_alloc;
    }
    return map_insert(map, &map->table[map->used], key);
}

// How a hash-table probe compares its key with the live keys it meets.
enum class map_match_t {
    identity,  // word identity only: an interned key in a map of interned keys
    str,       // a str key by value: string slot keys on stored hash, length and bytes
    general,   // word identity, then the general equality (which may run Python code)
};

// Probes a hash table (alloc > 0) for key. In str mode, string slot keys that cannot match
// are passed over in a loop of a few instructions: a dict of run-time strings with 8-bit
// hashes probes long runs of them.
template <map_match_t Match>
static vn_map_elem_t *map_lookup_hashed(vn_map_t *map, vn_obj_t key, vn_map_lookup_kind_t kind,
                                        uint32_t hash) {
    constexpr bool StrKeys = Match == map_match_t::str;
    map_str_key_t str_key;
    if (StrKeys) {
        map_str_key_init(&str_key, key, hash);
    }
restart:
    size_t alloc = map->alloc;
    vn_map_elem_t *table = map->table;
    size_t start = map_slot_of(hash, alloc);
    size_t pos = start;
    vn_map_elem_t *avail = nullptr;  // first deleted slot on the way
    for (;;) {
        if (StrKeys) {
            // Skip in two straight runs, [pos, alloc) then [0, start), so the wrap costs no
            // test per slot.
            for (;;) {
                const size_t end = pos >= start ? alloc : start;
                while (pos < end && map_str_slot_skippable(&str_key, table[pos].key)) {
                    pos++;
                }
                if (pos < end) {
                    break;  // this slot needs a closer look
                }
                if (end == start || start == 0) {
                    goto went_round;
                }
                pos = 0;
            }
        }
        vn_map_elem_t *elem = &table[pos];
        const vn_obj_t slot = elem->key;
        if (slot == VN_OBJ_NULL) {
            if (!(kind & VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                return nullptr;
            }
            return map_insert(map, avail != nullptr ? avail : elem, key);
        }
        if (slot == VN_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = elem;
            }
        } else {
            bool found = slot == key;
            if (!found && Match != map_match_t::identity) {
                int match = StrKeys ? map_str_key_match(&str_key, slot) : -1;
                if (match >= 0) {
                    found = match != 0;
                } else {
                    found = vn_obj_equal(slot, key);
                    if (map->table != table || map->alloc != alloc) {
                        goto restart;  // __eq__ replaced the table
                    }
                }
            }
            if (found) {
                if (kind == VN_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map->used--;
                    elem->key = table[(pos + 1) % alloc].key == VN_OBJ_NULL ? VN_OBJ_NULL
                                                                            : VN_OBJ_SENTINEL;
                }
                *map_cache_hint(key) = static_cast<uint8_t>(pos);
                return elem;
            }
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
        if (pos == start) {
            break;
        }
    }
went_round:
    // The key is absent and no slot is empty.
    if (!(kind & VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return nullptr;
    }
    if (avail != nullptr) {
        return map_insert(map, avail, key);
    }
    vn_map_rehash(map);
    goto restart;
}

vn_map_elem_t *vn_map_lookup(vn_map_t *map, vn_obj_t key, vn_map_lookup_kind_t kind) {
    // Read-only tables allow plain lookups only; callers refuse mutation before they get here.
    VN_FATAL_IF(map->is_fixed && kind != VN_MAP_LOOKUP);
    VN_ASSERT(key != VN_OBJ_NULL && key != VN_OBJ_SENTINEL);

    if (kind != VN_MAP_LOOKUP_REMOVE_IF_FOUND && map->alloc > 0) {
        vn_map_elem_t *hinted = &map->table[map_slot_of(*map_cache_hint(key), map->alloc)];
        if (hinted->key == key) {
            return hinted;
        }
    }

    bool identity_only = map->all_keys_are_qstrs;
    if (identity_only && !VN_OBJ_IS_QSTR(key)) {
        if (vn_obj_is_type(key, &vn_type_str)) {
            identity_only = false;  // a heap str may equal an interned key
        } else if (!(kind & VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return nullptr;  // no other kind of key can be in a map of interned keys
        }
    }

    if (map->is_ordered) {
        return map_lookup_ordered(map, key, kind, identity_only);
    }

    if (map->alloc == 0) {
        if (!(kind & VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return nullptr;
        }
        vn_map_rehash(map);
    }

    uint32_t hash = map_hash(key);
    if (identity_only) {
        return map_lookup_hashed<map_match_t::identity>(map, key, kind, hash);
    }
    if (VN_OBJ_IS_QSTR(key) || vn_obj_is_type(key, &vn_type_str)) {
        return map_lookup_hashed<map_match_t::str>(map, key, kind, hash);
    }
    return map_lookup_hashed<map_match_t::general>(map, key, kind, hash);
}

void vn_map_dump(vn_map_t *map) {
    vn_printf(&vn_plat_print, "map %p: used %u alloc %u%s%s%s\n", static_cast<void *>(map),
              static_cast<unsigned>(map->used), static_cast<unsigned>(map->alloc),
              map->all_keys_are_qstrs ? " qstr-keys" : "", map->is_fixed ? " fixed" : "",
              map->is_ordered ? " ordered" : "");
    for (size_t i = 0; i < map->alloc; i++) {
        vn_obj_t key = map->table[i].key;
        vn_printf(&vn_plat_print, "  [%u] ", static_cast<unsigned>(i));
        if (key == VN_OBJ_NULL) {
            vn_print_str(&vn_plat_print, "(empty)");
        } else if (key == VN_OBJ_SENTINEL) {
            vn_print_str(&vn_plat_print, "(deleted)");
        } else {
            vn_obj_print_helper(&vn_plat_print, key, PRINT_REPR);
            vn_print_str(&vn_plat_print, ": ");
            vn_obj_print_helper(&vn_plat_print, map->table[i].value, PRINT_REPR);
        }
        vn_print_str(&vn_plat_print, "\n");
    }
}

// ---- Sets ------------------------------------------------------------------------------------

void vn_set_init(vn_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new<vn_obj_t>(n);
}

void vn_set_rehash(vn_set_t *set) {
    size_t old_alloc = set->alloc;
    vn_obj_t *old_table = set->table;
    vn_set_t grown;
    vn_set_init(&grown, map_capacity_at_least(old_alloc + 1));
    for (size_t i = 0; i < old_alloc; i++) {
        vn_obj_t key = old_table[i];
        if (key != VN_OBJ_NULL && key != VN_OBJ_SENTINEL) {
            vn_set_lookup(&grown, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    if (set->table != old_table || set->alloc != old_alloc) {
        m_del(grown.table);  // a __hash__ changed the set meanwhile; keep its table
        return;
    }
    *set = grown;
    m_del(old_table);
}

vn_obj_t vn_set_lookup(vn_set_t *set, vn_obj_t key, vn_map_lookup_kind_t kind) {
    VN_ASSERT(key != VN_OBJ_NULL && key != VN_OBJ_SENTINEL);
    const bool add = (kind & VN_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (kind & VN_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!add) {
            return VN_OBJ_NULL;
        }
        vn_set_rehash(set);
    }
    uint32_t hash = map_hash(key);
    // A str key meets string slot keys without the general equality, as in a map.
    map_str_key_t str_key;
    const bool key_is_str = VN_OBJ_IS_QSTR(key) || vn_obj_is_type(key, &vn_type_str);
    if (key_is_str) {
        map_str_key_init(&str_key, key, hash);
    }
restart:
    size_t alloc = set->alloc;
    vn_obj_t *table = set->table;
    size_t start = map_slot_of(hash, alloc);
    size_t pos = start;
    vn_obj_t *avail = nullptr;
    for (;;) {
        vn_obj_t *slot = &table[pos];
        if (*slot == VN_OBJ_NULL) {
            if (!add) {
                return VN_OBJ_NULL;
            }
            if (avail == nullptr) {
                avail = slot;
            }
            set->used++;
            *avail = key;
            return key;
        }
        if (*slot == VN_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = slot;
            }
        } else {
            bool found = *slot == key;
            if (!found) {
                int match = key_is_str ? map_str_key_match(&str_key, *slot) : -1;
                if (match >= 0) {
                    found = match != 0;
                } else {
                    found = vn_obj_equal(*slot, key);
                    if (set->table != table || set->alloc != alloc) {
                        goto restart;  // __eq__ replaced the table
                    }
                }
            }
            if (found) {
                vn_obj_t elem = *slot;
                if (remove) {
                    set->used--;
                    *slot = table[(pos + 1) % alloc] == VN_OBJ_NULL ? VN_OBJ_NULL : VN_OBJ_SENTINEL;
                }
                return elem;
            }
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
        if (pos == start) {
            if (!add) {
                return VN_OBJ_NULL;
            }
            if (avail != nullptr) {
                set->used++;
                *avail = key;
                return key;
            }
            vn_set_rehash(set);
            goto restart;
        }
    }
}

vn_obj_t vn_set_remove_first(vn_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (vn_set_slot_is_filled(set, pos)) {
            vn_obj_t elem = set->table[pos];
            set->used--;
            set->table[pos] =
                set->table[(pos + 1) % set->alloc] == VN_OBJ_NULL ? VN_OBJ_NULL : VN_OBJ_SENTINEL;
            return elem;
        }
    }
    return VN_OBJ_NULL;
}

void vn_set_clear(vn_set_t *set) {
    m_del(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
