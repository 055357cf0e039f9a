// vn_map_t and vn_set_t: the capacity sequence, deleted markers and probing, interned-string
// maps, ordered and fixed tables, the lookup cache, and lookups whose keys run code that
// raises or changes the map.
#include <vector>

#include "../list/seq_test_util.h"

using namespace seq_test;

namespace {

class MapTest : public VnFixture {};

// A key with a chosen hash: equal to another probe only when the ids match. Counts the calls
// of its __hash__ and __eq__, and can be told to raise from __hash__ or to change a map from
// __eq__.
struct probe_t {
    vn_obj_base_t base;
    vn_int_t hash;
    vn_int_t id;
};
int hash_calls;
int eq_calls;
vn_int_t raise_hash_for_id = -1;
vn_map_t *grow_on_eq = nullptr;

vn_obj_t probe_unary_op(vn_unary_op_t op, vn_obj_t o) {
    probe_t *p = static_cast<probe_t *>(VN_OBJ_TO_PTR(o));
    if (op != VN_UNARY_OP_HASH) {
        return VN_OBJ_NULL;
    }
    hash_calls++;
    if (p->id == raise_hash_for_id) {
        vn_raise_TypeError("no hash today");
    }
    return I(p->hash);
}

vn_obj_t probe_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (op != VN_BINARY_OP_EQUAL) {
        return VN_OBJ_NULL;
    }
    eq_calls++;
    if (grow_on_eq != nullptr) {
        vn_map_t *map = grow_on_eq;
        grow_on_eq = nullptr;
        for (int i = 0; i < 40; i++) {
            vn_map_lookup(map, I(1000 + i), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
        }
    }
    const probe_t *a = static_cast<const probe_t *>(VN_OBJ_TO_PTR(lhs));
    if (!VN_OBJ_IS_OBJ(rhs) || vn_obj_get_type(rhs) != a->base.type) {
        return vn_const_false;
    }
    const probe_t *b = static_cast<const probe_t *>(VN_OBJ_TO_PTR(rhs));
    return vn_obj_new_bool(a->id == b->id);
}

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(map_test_probe_type, VN_QSTR_object, VN_TYPE_FLAG_NONE,
                         unary_op, probe_unary_op,
                         binary_op, probe_binary_op);

namespace {

vn_obj_t probe(vn_int_t hash, vn_int_t id) {
    probe_t *p = vn_obj_malloc<probe_t>(&map_test_probe_type);
    p->hash = hash;
    p->id = id;
    return VN_OBJ_FROM_PTR(p);
}

vn_map_elem_t *add(vn_map_t *map, vn_obj_t key, vn_obj_t value) {
    vn_map_elem_t *elem = vn_map_lookup(map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = value;
    return elem;
}

vn_obj_t find(vn_map_t *map, vn_obj_t key) {
    vn_map_elem_t *elem = vn_map_lookup(map, key, VN_MAP_LOOKUP);
    return elem != nullptr ? elem->value : VN_OBJ_NULL;
}

void reset_probes() {
    hash_calls = 0;
    eq_calls = 0;
    raise_hash_for_id = -1;
    grow_on_eq = nullptr;
}

TEST_F(MapTest, GrowsAlongTheCapacitySequence) {
    vn_map_t map;
    vn_map_init(&map, 2);
    std::vector<size_t> allocs = {map.alloc};
    for (int i = 0; i < 200; i++) {
        add(&map, I(i), I(-i));
        if (map.alloc != allocs.back()) {
            allocs.push_back(map.alloc);
        }
    }
    std::vector<size_t> expect = {2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223};
    EXPECT_EQ(allocs, expect);
    EXPECT_EQ(map.used, 200u);
    for (int i = 0; i < 200; i++) {
        EXPECT_EQ(find(&map, I(i)), I(-i));
    }
    // A table grows only when every slot is live: a lookup of a missing key in a full table
    // visits them all and finds nothing.
    vn_map_t full;
    vn_map_init(&full, 4);
    for (int i = 0; i < 4; i++) {
        add(&full, I(i), I(i));
    }
    EXPECT_EQ(full.alloc, 4u);
    EXPECT_EQ(vn_map_lookup(&full, I(9), VN_MAP_LOOKUP), nullptr);
    add(&full, I(9), I(9));
    EXPECT_EQ(full.alloc, 6u);
}

class BigMapTest : public VnFixture {
  protected:
    size_t heap_bytes() const override {
        return 8 * 1024 * 1024;
    }
};

TEST_F(BigMapTest, BeyondTheLastCapacityGrowsByHalf) {
    vn_map_t map;
    vn_map_init(&map, 54907);
    for (int i = 0; i <= 54907; i++) {
        add(&map, I(i), vn_const_none);
    }
    EXPECT_EQ(map.alloc, 82363u);  // (54908 + 54908 / 2) | 1
    EXPECT_EQ(map.used, 54908u);
    EXPECT_EQ(find(&map, I(54907)), vn_const_none);
}

TEST_F(MapTest, DeletedMarkersKeepProbeChainsWhole) {
    vn_map_t map;
    vn_map_init(&map, 6);
    add(&map, I(1), Q("one"));    // slot 1
    add(&map, I(7), Q("seven"));  // collides: slot 2
    add(&map, I(2), Q("two"));    // slot 2 taken: slot 3
    ASSERT_EQ(map.table[1].key, I(1));
    ASSERT_EQ(map.table[2].key, I(7));
    ASSERT_EQ(map.table[3].key, I(2));

    // The next slot is live: the removed one becomes a deleted marker, and keys after it are
    // still found. The removed element still holds its value for the caller.
    vn_map_elem_t *gone = vn_map_lookup(&map, I(1), VN_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->value, Q("one"));
    EXPECT_EQ(map.table[1].key, VN_OBJ_SENTINEL);
    EXPECT_EQ(find(&map, I(7)), Q("seven"));
    EXPECT_EQ(find(&map, I(2)), Q("two"));
    EXPECT_EQ(find(&map, I(1)), VN_OBJ_NULL);

    // The next slot is empty: the removed one becomes empty.
    vn_map_lookup(&map, I(2), VN_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[3].key, VN_OBJ_NULL);

    // An insertion reuses the first deleted slot on its way.
    add(&map, I(13), Q("thirteen"));
    EXPECT_EQ(map.table[1].key, I(13));
    EXPECT_EQ(map.used, 2u);
    EXPECT_EQ(vn_map_lookup(&map, I(4), VN_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(map.used, 2u);
}

TEST_F(MapTest, InternedStringKeys) {
    reset_probes();
    for (bool ordered : {false, true}) {
        vn_map_t map;
        vn_map_init(&map, 0);
        map.is_ordered = ordered;
        add(&map, Q("alpha"), I(1));
        add(&map, Q("beta"), I(2));
        EXPECT_TRUE(map.all_keys_are_qstrs);
        // A heap str with the same text finds the entry.
        EXPECT_EQ(find(&map, heap_str("beta")), I(2)) << ordered;
        // Any other key cannot be there: no hash is even computed.
        EXPECT_EQ(find(&map, probe(5, 5)), VN_OBJ_NULL);
        EXPECT_EQ(vn_map_lookup(&map, probe(5, 5), VN_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        EXPECT_EQ(hash_calls, 0);
        EXPECT_EQ(find(&map, I(7)), VN_OBJ_NULL);
        // Adding one clears the flag, and equal heap and interned strings still meet.
        add(&map, heap_str("gamma"), I(3));
        EXPECT_FALSE(map.all_keys_are_qstrs);
        EXPECT_EQ(find(&map, Q("gamma")), I(3));
        EXPECT_EQ(find(&map, heap_str("alpha")), I(1));
        EXPECT_EQ(map.used, 3u);
    }
}

// String keys probe past one another on their stored hash and length; only text decides.
// Every key below hashes to 174 (slot 4 of 17) except "kap" (191, also slot 4), so they all
// share one probe run.
TEST_F(MapTest, StringKeysInOneProbeRun) {
    vn_map_t map;
    vn_map_init(&map, 17);
    struct {
        vn_obj_t key;
        size_t slot;
    } const placed[] = {
        {heap_str("kaa"), 4}, {heap_str("kap"), 5}, {I(4), 6},
        {heap_str("en"), 7},  {Q("mf"), 8},         {heap_str("kii"), 9},
    };
    for (size_t i = 0; i < VN_ARRAY_SIZE(placed); i++) {
        EXPECT_EQ(add(&map, placed[i].key, I(100 + i)) - map.table, static_cast<ptrdiff_t>(placed[i].slot));
    }
    struct {
        vn_obj_t key;
        vn_obj_t value;  // null: absent
    } const lookups[] = {
        {heap_str("kii"), I(105)},  // same hash and length as "kaa": the bytes decide
        {heap_str("kqq"), VN_OBJ_NULL},
        {heap_str("kap"), I(101)},
        {heap_str("mf"), I(104)},   // a heap key meets an interned slot key
        {Q("kaa"), I(100)},         // an interned key meets a heap slot key
        {Q("en"), I(103)},
        {heap_str("e"), VN_OBJ_NULL},
        {I(4), I(102)},
    };
    // A set of the same keys answers alike: it holds the slot key that the text matched.
    vn_set_t set;
    vn_set_init(&set, 17);
    for (const auto &p : placed) {
        vn_set_lookup(&set, p.key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    for (const auto &l : lookups) {
        vn_map_elem_t *elem = vn_map_lookup(&map, l.key, VN_MAP_LOOKUP);
        EXPECT_EQ(elem != nullptr ? elem->value : VN_OBJ_NULL, l.value) << vn_obj_get_type_str(l.key);
        vn_obj_t member = vn_set_lookup(&set, l.key, VN_MAP_LOOKUP);
        EXPECT_EQ(member, l.value == VN_OBJ_NULL ? VN_OBJ_NULL : elem->key);
    }
    // Removing "kaa" leaves a deleted marker (slot 5 is live); the next new key of the run
    // takes that slot, as the first deleted one on its way.
    EXPECT_EQ(vn_map_lookup(&map, heap_str("kaa"), VN_MAP_LOOKUP_REMOVE_IF_FOUND)->value, I(100));
    EXPECT_EQ(map.table[4].key, VN_OBJ_SENTINEL);
    EXPECT_EQ(find(&map, heap_str("kii")), I(105));
    EXPECT_EQ(add(&map, heap_str("kqq"), I(7)) - map.table, 4);
    EXPECT_EQ(map.used, 6u);

    // A full table: an absent string goes all the way round, and adding one grows the table.
    vn_map_t full;
    vn_map_init(&full, 2);
    add(&full, heap_str("kaa"), I(1));
    add(&full, heap_str("kab"), I(2));
    EXPECT_EQ(find(&full, heap_str("zz")), VN_OBJ_NULL);  // probing starts at slot 1
    EXPECT_EQ(find(&full, heap_str("en")), VN_OBJ_NULL);  // and at slot 0
    EXPECT_EQ(find(&full, Q("zz")), VN_OBJ_NULL);
    add(&full, heap_str("zz"), I(3));
    EXPECT_EQ(full.alloc, 4u);
    EXPECT_EQ(find(&full, heap_str("kab")), I(2));
    EXPECT_EQ(find(&full, Q("zz")), I(3));
}

TEST_F(MapTest, EqualNumbersAreOneKey) {
    vn_map_t map;
    vn_map_init(&map, 0);
    add(&map, I(1), Q("a"));
    EXPECT_EQ(find(&map, vn_obj_new_float(1.0f)), Q("a"));
    EXPECT_EQ(find(&map, vn_const_true), Q("a"));
    add(&map, vn_obj_new_float(1.0f), Q("b"));
    EXPECT_EQ(map.used, 1u);
    EXPECT_EQ(find(&map, I(1)), Q("b"));
}

TEST_F(MapTest, OrderedTables) {
    vn_map_t map;
    vn_map_init(&map, 0);
    map.is_ordered = 1;
    const char *names[] = {"e", "d", "c", "b", "a"};
    for (int i = 0; i < 5; i++) {
        add(&map, Q(names[i]), I(i));
    }
    EXPECT_EQ(map.alloc, 8u);  // grown four slots at a time
    vn_map_elem_t *gone = vn_map_lookup(&map, Q("d"), VN_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone, &map.table[4]);  // the freed last position
    EXPECT_EQ(gone->key, VN_OBJ_NULL);
    EXPECT_EQ(gone->value, I(1));
    add(&map, Q("d"), I(9));
    std::string order;
    for (size_t i = 0; i < map.used; i++) {
        order += qstr_str(VN_OBJ_QSTR_VALUE(map.table[i].key));
    }
    EXPECT_EQ(order, "ecbad");  // insertion order, the re-added key last

    static const vn_rom_map_elem_t fixed_table[] = {
        {VN_ROM_QSTR(VN_QSTR_start), VN_ROM_INT(1)},
        {VN_ROM_QSTR(VN_QSTR_stop), VN_ROM_INT(2)},
    };
    vn_map_t fixed;
    vn_map_init_fixed_table(&fixed, 2, reinterpret_cast<const vn_obj_t *>(fixed_table));
    EXPECT_TRUE(fixed.is_fixed && fixed.is_ordered && fixed.all_keys_are_qstrs);
    EXPECT_EQ(fixed.used, 2u);
    EXPECT_EQ(find(&fixed, VN_OBJ_NEW_QSTR(VN_QSTR_stop)), I(2));
    EXPECT_EQ(find(&fixed, Q("step")), VN_OBJ_NULL);
    vn_map_clear(&fixed);  // leaves the read-only table alone
    EXPECT_EQ(fixed.used, 0u);
    EXPECT_EQ(fixed_table[1].value, VN_ROM_INT(2));
}

TEST_F(MapTest, LookupCacheMakesARepeatedLookupOneComparison) {
    reset_probes();
    vn_map_t map;
    vn_map_init(&map, 8);
    vn_obj_t a = probe(3, 1);
    vn_obj_t b = probe(3, 2);  // same hash: one slot after a
    add(&map, a, I(1));
    add(&map, b, I(2));
    EXPECT_EQ(map.table[4].key, b);
    // Spoil the hint, so that this lookup has to probe past a.
    VN_STATE_VM(map_lookup_cache)[(b >> 2) & 127] = 0;
    eq_calls = 0;
    EXPECT_EQ(find(&map, b), I(2));
    EXPECT_EQ(eq_calls, 1);
    EXPECT_EQ(VN_STATE_VM(map_lookup_cache)[(b >> 2) & 127], 4);
    EXPECT_EQ(find(&map, b), I(2));
    EXPECT_EQ(eq_calls, 1);  // the hint found it at once
    // A stale hint is only a guess.
    VN_STATE_VM(map_lookup_cache)[(b >> 2) & 127] = 3;
    EXPECT_EQ(find(&map, b), I(2));
}

TEST_F(MapTest, AnEqualityThatChangesTheMapDoesNotStrandTheLookup) {
    reset_probes();
    for (bool ordered : {false, true}) {
        vn_map_t map;
        vn_map_init(&map, 2);
        map.is_ordered = ordered;
        vn_obj_t a = probe(3, 1);
        vn_obj_t b = probe(3, 2);
        add(&map, a, I(1));
        add(&map, b, I(2));
        // The lookup of b compares with a first; a's __eq__ then grows the map (the old table is
        // freed), and the lookup must go on in the new one.
        grow_on_eq = &map;
        uint8_t slot_of_a = map.table[0].key == a ? 0 : 1;
        VN_STATE_VM(map_lookup_cache)[(b >> 2) & 127] = slot_of_a;  // no shortcut to b
        vn_map_elem_t *found = vn_map_lookup(&map, b, VN_MAP_LOOKUP);
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(found >= map.table && found < map.table + map.alloc) << "found in the current table";
        EXPECT_EQ(found->value, I(2));
        EXPECT_EQ(map.used, 42u);
        EXPECT_EQ(find(&map, I(1039)), I(39));
    }
}

TEST_F(MapTest, FailedGrowthLeavesTheMapAsItWas) {
    reset_probes();
    vn_map_t map;
    vn_map_init(&map, 4);
    for (int i = 0; i < 4; i++) {
        add(&map, probe(i, i), I(i));
    }
    vn_map_elem_t *table = map.table;

    // A key's __hash__ raises while the table is rebuilt.
    raise_hash_for_id = 2;
    EXPECT_EQ(raises([&] { add(&map, I(99), I(99)); }), "TypeError: no hash today");
    raise_hash_for_id = -1;
    // No memory for the bigger table.
    gc_fail_after(0);
    EXPECT_EQ(raises([&] { add(&map, I(99), I(99)); }).substr(0, 12), "MemoryError:");
    gc_fail_after(-1);

    EXPECT_EQ(map.table, table);
    EXPECT_EQ(map.alloc, 4u);
    EXPECT_EQ(map.used, 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(find(&map, probe(i, i)), I(i));
    }
    add(&map, I(99), I(99));
    EXPECT_EQ(map.alloc, 6u);
    EXPECT_EQ(map.used, 5u);
}

TEST_F(MapTest, FirstWordHoldsTheFlagsAndTheCount) {
    vn_map_t map;
    vn_map_init(&map, 0);
    map.is_ordered = 1;
    map.used = 5;
    map.all_keys_are_qstrs = 0;
    size_t word;
    memcpy(&word, &map, sizeof(word));
    EXPECT_EQ(word, (5u << 3) | 4u);  // bit 0 qstr keys, bit 1 fixed, bit 2 ordered, then used
    map.used = 0;
}

TEST_F(MapTest, Sets) {
    vn_set_t set;
    vn_set_init(&set, 0);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(vn_set_lookup(&set, I(i), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(i));
    }
    EXPECT_EQ(set.used, 20u);
    EXPECT_EQ(set.alloc, 23u);  // the maps' capacity sequence
    EXPECT_EQ(vn_set_lookup(&set, I(3), VN_MAP_LOOKUP), I(3));
    EXPECT_EQ(vn_set_lookup(&set, vn_obj_new_float(3.0f), VN_MAP_LOOKUP), I(3));
    EXPECT_EQ(vn_set_lookup(&set, I(30), VN_MAP_LOOKUP), VN_OBJ_NULL);

    // Kind 3 toggles membership.
    vn_set_lookup(&set, I(3), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_EQ(vn_set_lookup(&set, I(3), VN_MAP_LOOKUP), VN_OBJ_NULL);
    vn_set_lookup(&set, I(3), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_EQ(vn_set_lookup(&set, I(3), VN_MAP_LOOKUP), I(3));
    EXPECT_EQ(set.used, 20u);

    // remove_first takes the lowest live slot.
    vn_set_t small;
    vn_set_init(&small, 6);
    vn_set_lookup(&small, I(1), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    vn_set_lookup(&small, I(7), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);  // slot 2
    EXPECT_EQ(vn_set_remove_first(&small), I(1));
    EXPECT_EQ(small.table[1], VN_OBJ_SENTINEL);  // slot 2 is live
    EXPECT_EQ(vn_set_lookup(&small, I(7), VN_MAP_LOOKUP_REMOVE_IF_FOUND), I(7));
    EXPECT_EQ(small.table[2], VN_OBJ_NULL);
    EXPECT_EQ(vn_set_remove_first(&small), VN_OBJ_NULL);
    vn_set_clear(&small);
    EXPECT_EQ(small.alloc, 0u);
}

}  // namespace
