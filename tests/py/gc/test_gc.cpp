// The collected heap: block accounting, marking, finalisers, growth and return of areas,
// reallocation, the MemoryError paths, the verifier and the stress switch.
#include <cstring>

#include "../vn_fixture.h"
#include "gc_test_platform.h"
#include "py/gc.h"
#include "py/misc.h"

namespace {

// A collection whose only roots are the interpreter state and the given words: no native stack
// scan, so what is unreachable is exactly what the test did not list.
void collect_with_roots(std::initializer_list<void *> roots) {
    void *words[16];
    size_t n = 0;
    for (void *r : roots) {
        words[n++] = r;
    }
    gc_collect_start();
    gc_collect_root(words, n);
    gc_collect_end();
}

bool is_live(const void *p) {
    return gc_nbytes(p) != 0;
}

struct node_t {
    node_t *next;
    size_t index;
};

// Objects with a __del__ method that counts, and one whose __del__ raises.
int del_calls = 0;
vn_obj_t counting_del(vn_obj_t self) {
    (void)self;
    del_calls++;
    return vn_const_none;
}
vn_obj_t raising_del(vn_obj_t self) {
    (void)self;
    del_calls++;
    vn_raise_ValueError("boom");
}
VN_DEFINE_CONST_FUN_OBJ_1(counting_del_obj, counting_del);
VN_DEFINE_CONST_FUN_OBJ_1(raising_del_obj, raising_del);
const vn_rom_map_elem_t counting_table[] = {{VN_ROM_QSTR(VN_QSTR___del__), VN_ROM_PTR(&counting_del_obj)}};
const vn_rom_map_elem_t raising_table[] = {{VN_ROM_QSTR(VN_QSTR___del__), VN_ROM_PTR(&raising_del_obj)}};
VN_DEFINE_CONST_DICT(counting_dict, counting_table);
VN_DEFINE_CONST_DICT(raising_dict, raising_table);

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(gc_test_counting_type, VN_QSTR_object, VN_TYPE_FLAG_NONE, locals_dict, &counting_dict);
VN_DEFINE_CONST_OBJ_TYPE(gc_test_raising_type, VN_QSTR_object, VN_TYPE_FLAG_NONE, locals_dict, &raising_dict);

class GcTest : public VnFixture {
  protected:
    void SetUp() override {
        gc_test::outer_budget = 0;
        gc_test::console.clear();
        del_calls = 0;
        VnFixture::SetUp();
    }
    void TearDown() override {
        VnFixture::TearDown();
        EXPECT_EQ(gc_test::outer_blocks, 0u) << "gc_deinit returns every added area";
    }
};

TEST_F(GcTest, RequestsAreRoundedToWholeBlocks) {
    struct {
        size_t request;
        size_t bytes;
    } cases[] = {{1, 16}, {16, 16}, {17, 32}, {100, 112}, {1000, 1008}};
    for (auto c : cases) {
        void *p = gc_alloc(c.request, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.bytes) << c.request;
    }
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    gc_free(nullptr);  // ignored
}

// First fit with one-block holes near the front: the holes are still found first by requests
// that fit them, and larger requests are placed after the last one, not in front of it. The
// fixture's verifier then checks both search starts against the table.
TEST_F(GcTest, OneBlockHolesDoNotHideRunsAndStayFirstFit) {
    void *small[8];
    void *pairs[8];
    for (int i = 0; i < 8; i++) {
        small[i] = gc_alloc(16, 0);
        pairs[i] = gc_alloc(32, 0);
    }
    for (int i = 0; i < 8; i += 2) {
        gc_free(small[i]);  // four one-block holes between two-block allocations
    }
    void *big = gc_alloc(32, 0);
    EXPECT_GT(big, pairs[7]) << "a two-block request skips the one-block holes";
    void *after = gc_alloc(32, 0);
    EXPECT_EQ(static_cast<char *>(after), static_cast<char *>(big) + 32);
    void *hole = gc_alloc(16, 0);
    EXPECT_EQ(hole, small[0]) << "a one-block request still takes the first hole";
    gc_free(pairs[0]);  // a two-block run between live blocks
    void *again = gc_alloc(32, 0);
    EXPECT_EQ(again, pairs[0]) << "a freed two-block allocation is found again";
}

TEST_F(GcTest, AllocationIsZeroed) {
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(64, 0));
    memset(p, 0xff, 64);
    gc_free(p);
    uint8_t *q = static_cast<uint8_t *>(gc_alloc(64, 0));
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(q[i], 0) << i;
    }
}

TEST_F(GcTest, OnlyHeadPointersKeepAllocationsAlive) {
    char *rooted = static_cast<char *>(gc_alloc(32, 0));
    char *dropped = static_cast<char *>(gc_alloc(32, 0));
    char *interior = static_cast<char *>(gc_alloc(48, 0));
    collect_with_roots({rooted, interior + 4, interior + 16});
    EXPECT_TRUE(is_live(rooted));
    EXPECT_FALSE(is_live(dropped));
    EXPECT_FALSE(is_live(interior)) << "a pointer into the middle does not keep it alive";
}

TEST_F(GcTest, ChildrenOfScannedBlocksSurviveAndPureDataIsNotScanned) {
    void **parent = static_cast<void **>(gc_alloc(16, 0));
    void **data = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_NO_SCAN));
    void *child = gc_alloc(16, 0);
    void *hidden = gc_alloc(16, 0);
    parent[0] = child;
    data[0] = hidden;  // looks like a pointer, but the block is never scanned
    collect_with_roots({parent, data});
    EXPECT_TRUE(is_live(child));
    EXPECT_FALSE(is_live(hidden));
    data[0] = nullptr;
}

TEST_F(GcTest, ChainDeeperThanTheMarkStackIsMarkedCompletely) {
    node_t *head = nullptr;
    for (size_t i = 0; i < 1000; i++) {
        node_t *n = static_cast<node_t *>(gc_alloc(sizeof(node_t), 0));
        ASSERT_NE(n, nullptr);
        n->next = head;
        n->index = i;
        head = n;
    }
    collect_with_roots({head});
    size_t count = 0;
    for (node_t *n = head; n != nullptr; n = n->next) {
        ASSERT_TRUE(is_live(n));
        EXPECT_EQ(n->index, 999 - count);
        count++;
    }
    EXPECT_EQ(count, 1000u);
}

TEST_F(GcTest, LocalVariablesAreRoots) {
    node_t *volatile local = static_cast<node_t *>(gc_alloc(sizeof(node_t), 0));
    local->index = 7;
    gc_collect();
    EXPECT_TRUE(is_live(local));
    EXPECT_EQ(local->index, 7u);
}

TEST_F(GcTest, RegisteredRootsAndPystackKeepObjectsAlive) {
    // The interpreter state's root section and the pystack are scanned by every collection.
    VN_STATE_VM(vn_root_spare)[0] = VN_OBJ_FROM_PTR(gc_alloc(16, 0));
    void **frame = static_cast<void **>(vn_pystack_alloc(16));
    frame[0] = gc_alloc(16, 0);
    collect_with_roots({});
    EXPECT_TRUE(is_live(reinterpret_cast<void *>(VN_STATE_VM(vn_root_spare)[0])));
    EXPECT_TRUE(is_live(frame[0]));
    vn_pystack_free(frame);
    VN_STATE_VM(vn_root_spare)[0] = VN_OBJ_NULL;
}

TEST_F(GcTest, FinalisersRunForUnreachableObjectsOnly) {
    void *kept = vn_obj_malloc_with_finaliser_helper(16, &gc_test_counting_type);
    void *lost = vn_obj_malloc_with_finaliser_helper(16, &gc_test_counting_type);
    EXPECT_TRUE(gc_has_finaliser(lost));
    collect_with_roots({kept});
    EXPECT_EQ(del_calls, 1);
    EXPECT_FALSE(is_live(lost));
    EXPECT_TRUE(is_live(kept));
    collect_with_roots({kept});
    EXPECT_EQ(del_calls, 1) << "a finaliser runs once";
}

TEST_F(GcTest, RaisingFinaliserIsReportedAndTheCollectionCompletes) {
    void *a = vn_obj_malloc_with_finaliser_helper(16, &gc_test_raising_type);
    void *b = vn_obj_malloc_with_finaliser_helper(16, &gc_test_counting_type);
    collect_with_roots({});
    EXPECT_EQ(del_calls, 2);
    EXPECT_FALSE(is_live(a));
    EXPECT_FALSE(is_live(b));
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_test::console.find("ValueError: boom"), std::string::npos) << gc_test::console;
}

TEST_F(GcTest, FinaliserOfAnObjectNeverBuiltIsSkipped) {
    // Allocated with a finaliser but the type was never set (as when construction failed).
    gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER);
    collect_with_roots({});
    EXPECT_EQ(del_calls, 0);
}

TEST_F(GcTest, DeinitFinalisesEverything) {
    vn_obj_malloc_with_finaliser_helper(16, &gc_test_counting_type);
    void *rooted = vn_obj_malloc_with_finaliser_helper(16, &gc_test_counting_type);
    VN_STATE_VM(vn_root_spare)[0] = VN_OBJ_FROM_PTR(rooted);
    gc_sweep_all();
    EXPECT_EQ(del_calls, 2);
    VN_STATE_VM(vn_root_spare)[0] = VN_OBJ_NULL;
}

TEST_F(GcTest, WithAutomaticCollectionOffAFullHeapFailsWithoutCollecting) {
    gc_set_auto_collect(false);
    size_t before = gc_collections();
    size_t n = 0;
    while (gc_alloc(256, GC_ALLOC_FLAG_NO_SCAN) != nullptr) {
        n++;
    }
    EXPECT_GT(n, 100u);
    EXPECT_EQ(gc_collections(), before);
    gc_set_auto_collect(true);
    EXPECT_NE(gc_alloc(256, 0), nullptr) << "a collection frees the unreferenced blocks";
    EXPECT_EQ(gc_collections(), before + 1);
}

class GcGrowthTest : public GcTest {
  protected:
    size_t heap_bytes() const override {
        return 8192;
    }
};

TEST_F(GcGrowthTest, HeapGrowsByAboutItsSizeAndGivesTheAreaBack) {
    gc_test::outer_budget = 1 << 20;
    gc_info_t first;
    gc_info(&first);
    EXPECT_EQ(first.max_new_split, size_t(1) << 20);

    // Keep a reachable chain a little larger than the first area.
    node_t *volatile head = nullptr;
    size_t bytes = 0;
    while (bytes < first.total + 1024) {
        node_t *n = static_cast<node_t *>(gc_alloc(64, 0));
        ASSERT_NE(n, nullptr);
        n->next = head;
        head = n;
        bytes += 64;
    }
    gc_info_t grown;
    gc_info(&grown);
    EXPECT_EQ(gc_test::outer_blocks, 1u);
    EXPECT_GE(grown.total, 2 * first.total);
    EXPECT_LE(grown.total, 2 * first.total + 256);
    EXPECT_EQ(gc_verify(nullptr), 0u);

    head = nullptr;
    collect_with_roots({});
    gc_info_t after;
    gc_info(&after);
    EXPECT_EQ(gc_test::outer_blocks, 0u) << "the emptied area goes back to the outer heap";
    EXPECT_EQ(after.total, first.total);
    EXPECT_EQ(gc_get_max_new_split(), size_t(1) << 20);
}

TEST_F(GcGrowthTest, LargeRequestGetsAnAreaBigEnoughForIt) {
    gc_test::outer_budget = 1 << 20;
    void *big = gc_alloc(100000, GC_ALLOC_FLAG_NO_SCAN);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(gc_nbytes(big), 100000u);
    EXPECT_EQ(gc_test::outer_blocks, 1u);
}

TEST_F(GcGrowthTest, GrowthFailsWhenTheOuterHeapIsTooSmall) {
    gc_test::outer_budget = 4096;
    EXPECT_EQ(gc_alloc(8192, 0), nullptr);
    EXPECT_EQ(gc_test::outer_blocks, 0u);
}

TEST_F(GcTest, ReallocGrowsInPlaceShrinksAndMoves) {
    char *a = static_cast<char *>(gc_alloc(32, 0));
    memset(a, 'a', 32);
    EXPECT_EQ(gc_realloc(a, 64, false), a) << "free blocks follow: grows in place";
    EXPECT_EQ(gc_nbytes(a), 64u);
    EXPECT_EQ(a[31], 'a');
    EXPECT_EQ(a[32], 0) << "added blocks are zeroed";
    EXPECT_EQ(gc_realloc(a, 20, false), a);
    EXPECT_EQ(gc_nbytes(a), 32u);

    char *blocker = static_cast<char *>(gc_alloc(16, 0));
    ASSERT_EQ(blocker, a + 32);
    EXPECT_EQ(gc_realloc(a, 64, false), nullptr) << "blocked and not allowed to move";
    EXPECT_EQ(gc_nbytes(a), 32u);
    char *moved = static_cast<char *>(gc_realloc(a, 64, true));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(memcmp(moved, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 32), 0);
    EXPECT_FALSE(is_live(a)) << "the old allocation is freed";

    EXPECT_EQ(gc_realloc(moved, 0, true), nullptr);
    EXPECT_FALSE(is_live(moved));
    char *fresh = static_cast<char *>(gc_realloc(nullptr, 10, true));
    EXPECT_EQ(gc_nbytes(fresh), 16u);
}

TEST_F(GcTest, ReallocKeepsFinaliserAndScanProperties) {
    void *fin = gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER);
    void **data = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_NO_SCAN));
    gc_alloc(16, 0);  // blocks both from growing in place
    void *fin2 = gc_realloc(fin, 64, true);
    void **data2 = static_cast<void **>(gc_realloc(data, 64, true));
    EXPECT_TRUE(gc_has_finaliser(fin2));
    void *hidden = gc_alloc(16, 0);
    data2[0] = hidden;
    collect_with_roots({fin2, data2});
    EXPECT_FALSE(is_live(hidden)) << "the moved pure-data block is still not scanned";
    data2[0] = nullptr;
    // The finaliser block has no type, so nothing runs for it.
}

TEST_F(GcTest, MemoryErrorMessages) {
    gc_fail_after(0);
    vn_obj_t exc = vn_test::catch_exc([] { m_malloc(100); });
    EXPECT_EQ(vn_test::exception_line(exc), "MemoryError: memory allocation failed, allocating 100 bytes");

    gc_lock();
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(m_malloc_maybe(16), nullptr);
    exc = vn_test::catch_exc([] { m_malloc(16); });
    gc_unlock();
    EXPECT_EQ(vn_test::exception_line(exc), "MemoryError: memory allocation failed, heap is locked");
}

TEST_F(GcTest, FailInjectionCountsAllocations) {
    gc_fail_after(2, 2);
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_NE(gc_alloc(16, 0), nullptr) << "the switch turns itself off";
}

TEST_F(GcTest, TrackedAllocationsSurviveUntilFreed) {
    void *t1 = m_tracked_calloc(4, 8);
    void *t2 = m_tracked_calloc(1, 100);
    ASSERT_NE(t1, nullptr);
    memset(t2, 0x5a, 100);
    collect_with_roots({});
    EXPECT_EQ(static_cast<uint8_t *>(t2)[99], 0x5a);
    m_tracked_free(t1);
    collect_with_roots({});
    EXPECT_EQ(static_cast<uint8_t *>(t2)[0], 0x5a);
    m_tracked_free(t2);
    EXPECT_EQ(VN_STATE_VM(m_tracked_head), nullptr);
    EXPECT_EQ(m_tracked_calloc(SIZE_MAX / 2, 4), nullptr) << "size overflow is refused";
}

TEST_F(GcTest, VerifierFindsBrokenTablesAndDanglingReferences) {
    EXPECT_EQ(gc_verify(nullptr), 0u);
    void **holder = static_cast<void **>(gc_alloc(16, 0));
    void *target = gc_alloc(16, 0);
    holder[0] = target;
    gc_free(target);  // explicitly freed while still referenced
    std::string report;
    vn_print_t print = vn_test::string_print(&report);
    EXPECT_EQ(gc_verify(&print), 1u);
    EXPECT_NE(report.find("refers to a free block"), std::string::npos) << report;
    holder[0] = nullptr;

    // A TAIL entry with no HEAD before it.
    uint8_t *atb = VN_STATE_MEM(area).gc_alloc_table_start;
    size_t byte = VN_STATE_MEM(area).gc_alloc_table_byte_len - 1;
    uint8_t saved = atb[byte];
    atb[byte] = 0x80;  // block 3 of the last byte: TAIL
    EXPECT_GE(gc_verify(nullptr), 1u);
    atb[byte] = saved;
    EXPECT_EQ(gc_verify(nullptr), 0u);
}

TEST_F(GcTest, StressSwitchCollectsAtEveryAllocation) {
    gc_set_stress(true);
    size_t before = gc_collections();
    node_t *volatile head = nullptr;
    for (size_t i = 0; i < 50; i++) {
        node_t *n = static_cast<node_t *>(gc_alloc(sizeof(node_t), 0));
        n->next = head;
        n->index = i;
        head = n;
    }
    gc_set_stress(false);
    EXPECT_GE(gc_collections() - before, 50u);
    size_t i = 50;
    for (node_t *n = head; n != nullptr; n = n->next) {
        EXPECT_EQ(n->index, --i);
    }
    EXPECT_EQ(i, 0u);
}

TEST_F(GcTest, InfoCountsBlocksAndRuns) {
    gc_info_t before;
    gc_info(&before);
    void *one = gc_alloc(16, 0);
    void *two = gc_alloc(32, 0);
    void *five = gc_alloc(80, 0);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used - before.used, 128u);
    EXPECT_EQ(info.num_1block - before.num_1block, 1u);
    EXPECT_EQ(info.num_2block - before.num_2block, 1u);
    EXPECT_GE(info.max_block, 5u);
    EXPECT_EQ(info.used + info.free, info.total);
    (void)one;
    (void)two;
    (void)five;
}

// The Python gc module, called through its globals table.
TEST_F(GcTest, GcModule) {
    auto call = [](qstr name) {
        const vn_map_t &map = vn_module_gc.globals->map;
        for (size_t i = 0; i < map.used; i++) {
            if (map.table[i].key == VN_OBJ_NEW_QSTR(name)) {
                vn_obj_t f = map.table[i].value;
                return VN_OBJ_TYPE_GET_SLOT(vn_obj_get_type(f), call)(f, 0, 0, nullptr);
            }
        }
        ADD_FAILURE() << qstr_str(name);
        return VN_OBJ_NULL;
    };
    gc_test::outer_budget = 100000;
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(call(VN_QSTR_mem_alloc), VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(info.used)));
    EXPECT_EQ(call(VN_QSTR_mem_free), VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(info.free + 100000)))
        << "free bytes plus what the outer heap could still add";
    EXPECT_EQ(call(VN_QSTR_isenabled), vn_const_true);
    EXPECT_EQ(call(VN_QSTR_disable), vn_const_none);
    EXPECT_EQ(call(VN_QSTR_isenabled), vn_const_false);
    call(VN_QSTR_enable);
    EXPECT_TRUE(gc_auto_collect_enabled());
    size_t before = gc_collections();
    EXPECT_EQ(call(VN_QSTR_collect), vn_const_none);
    EXPECT_EQ(gc_collections(), before + 1);
}

// ---- First-fit placement with holes of mixed sizes -------------------------------------------
//
// The allocator keeps per-size-class search starts so that it need not rescan small holes;
// whatever they say, the blocks a request gets must be those a plain first-fit scan of the
// allocation table from block 0 of the first area would pick. The oracle below is that scan.

unsigned gc_verify_atb(const vn_state_mem_area_t *a, size_t block);

namespace {

void *plain_first_fit(size_t n_blocks) {
    for (const vn_state_mem_area_t *a = &VN_STATE_MEM(area); a != nullptr; a = a->next) {
        size_t total = a->gc_alloc_table_byte_len * 4;
        size_t run = 0;
        for (size_t b = 0; b < total; b++) {
            if (gc_verify_atb(a, b) != 0) {
                run = 0;
            } else if (++run == n_blocks) {
                return a->gc_pool_start + (b + 1 - n_blocks) * 16;
            }
        }
    }
    return nullptr;
}

// A step of a placement script: allocate n blocks (checked against the oracle), free or shrink
// the allocation made by step `ref`, or collect keeping every allocation not yet freed.
enum class op_t { alloc, free, shrink, collect };
struct step_t {
    op_t op;
    size_t n;    // blocks to allocate, or blocks to shrink to
    size_t ref;  // for free and shrink: the index of the step that allocated
};

step_t A(size_t n) {
    return {op_t::alloc, n, 0};
}
step_t F(size_t ref) {
    return {op_t::free, 0, ref};
}
step_t S(size_t ref, size_t n) {
    return {op_t::shrink, n, ref};
}
step_t C() {
    return {op_t::collect, 0, 0};
}

// Runs a script with automatic collection off; `live` holds the allocations by step index and
// is itself a scanned heap allocation, the only root of the collections.
void run_placement_script(const char *name, std::initializer_list<step_t> steps) {
    gc_set_auto_collect(false);
    void **live = static_cast<void **>(gc_alloc(64 * sizeof(void *), 0));
    ASSERT_NE(live, nullptr);
    size_t i = 0;
    for (const step_t &s : steps) {
        ASSERT_LT(i, 64u);
        switch (s.op) {
            case op_t::alloc: {
                void *expected = plain_first_fit(s.n);
                live[i] = gc_alloc(s.n * 16, 0);
                EXPECT_EQ(live[i], expected) << name << ", step " << i << ": " << s.n << " blocks";
                break;
            }
            case op_t::free:
                gc_free(live[s.ref]);
                live[s.ref] = nullptr;
                break;
            case op_t::shrink:
                EXPECT_EQ(gc_realloc(live[s.ref], s.n * 16, false), live[s.ref]) << name << ", step " << i;
                break;
            case op_t::collect:
                collect_with_roots({live});
                break;
        }
        ASSERT_EQ(gc_verify(nullptr), 0u) << name << ", after step " << i;
        i++;
    }
    gc_free(live);
    gc_set_auto_collect(true);
}

}  // namespace

TEST_F(GcTest, PlacementIsFirstFitWithHolesOfMixedSizes) {
    // Each script first lays out allocations, then frees some to leave holes and requests
    // sizes that fit some holes but not others; fences of one block keep holes apart.
    run_placement_script("holes of 1..9 blocks, requests of every size",
                         {A(1), A(1), A(1), A(2), A(1), A(3), A(1), A(4), A(1), A(5), A(1), A(7), A(1),
                          A(8), A(1), A(9), A(1), A(40), F(1), F(3), F(5), F(7), F(9), F(11), F(13), F(15),
                          A(6), A(3), A(9), A(2), A(8), A(1), A(4), A(5), A(7), A(1), A(2), A(3)});
    run_placement_script("large requests first push the search starts past small holes",
                         {A(3), A(1), A(5), A(1), A(2), A(1), A(30), F(0), F(2), F(4), A(9), A(6), A(4),
                          A(3), A(2), A(1), A(1), A(2)});
    run_placement_script("adjacent frees merge two small holes into a larger run",
                         {A(2), A(2), A(1), A(3), A(1), A(16), A(4), F(0), A(3), F(1), A(4), F(3), A(2),
                          A(1), A(1), F(6), A(5), A(3)});
    run_placement_script("a free between two holes joins all three",
                         {A(1), A(3), A(3), A(3), A(1), A(12), F(1), F(3), A(8), A(6), F(2), A(9), A(3)});
    run_placement_script("shrinking leaves a hole that joins the free run after it",
                         {A(6), A(3), A(1), A(20), F(1), A(8), S(0, 2), A(7), A(4), A(1), A(2), A(2)});
    run_placement_script("failed searches in between do not hide later frees",
                         {A(1), A(2), A(1), A(4), A(1), A(3), A(1), A(6), F(1), F(3), F(5), A(5), A(5),
                          F(7), A(5), A(2), A(3), A(4)});
    run_placement_script("a hole a little too short for long requests is skipped until a free",
                         {A(1), A(40), A(1), A(60), A(1), F(1), A(41), A(1), A(42), A(70), F(3), A(43), A(39),
                          A(17), A(44)});
    run_placement_script("after a collection the sweep sets the search starts exactly",
                         {A(1), A(2), A(1), A(5), A(1), A(9), A(1), A(3), A(1), F(1), F(3), F(5), C(),
                          A(4), A(8), A(1), A(2), A(9), A(3), A(1)});
}

// Long random interleavings of allocations of mixed sizes, frees and shrinks, every
// allocation compared with the oracle and the verifier checking all search starts.
TEST_F(GcTest, RandomMixedWorkloadStaysFirstFit) {
    const size_t sizes[] = {1, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 11, 16, 17, 33, 40, 64, 65, 97};
    const size_t n_sizes = sizeof(sizes) / sizeof(sizes[0]);
    for (uint32_t seed : {1u, 7u, 12345u}) {
        gc_set_auto_collect(false);
        uint32_t x = seed;
        auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return (x >> 8) & 0xffffff;
        };
        const size_t slots = 200;
        void **live = static_cast<void **>(gc_alloc(slots * sizeof(void *), 0));
        ASSERT_NE(live, nullptr);
        for (size_t step = 0; step < 4000; step++) {
            size_t k = next() % slots;
            unsigned what = next() % 16;
            if (live[k] == nullptr) {
                size_t n = sizes[next() % n_sizes];
                void *expected = plain_first_fit(n);
                live[k] = gc_alloc(n * 16, 0);
                ASSERT_EQ(live[k], expected) << "seed " << seed << ", step " << step << ": " << n << " blocks";
            } else if (what < 10) {
                gc_free(live[k]);
                live[k] = nullptr;
            } else if (what < 15) {
                size_t have = gc_nbytes(live[k]) / 16;
                if (have > 1) {
                    ASSERT_EQ(gc_realloc(live[k], (1 + next() % (have - 1)) * 16, false), live[k]);
                }
            } else {
                collect_with_roots({live});
            }
            if (step % 97 == 0) {
                ASSERT_EQ(gc_verify(nullptr), 0u) << "seed " << seed << ", step " << step;
            }
        }
        ASSERT_EQ(gc_verify(nullptr), 0u) << "seed " << seed;
        gc_free(live);
        gc_set_auto_collect(true);
    }
}

// Each search start is checked: pushing one just past the start of a free run is reported
// exactly when the run is long enough for its class.
TEST_F(GcTest, VerifierChecksEverySearchStart) {
    struct {
        size_t hole;    // blocks freed in a row
        unsigned cls;   // run class whose start is pushed past the hole's start
        bool reported;  // whether the hole is long enough for that class
    } cases[] = {{1, 0, false}, {2, 0, true}, {3, 1, false}, {4, 1, true}, {7, 2, false}, {8, 2, true}, {9, 2, true}};
    gc_set_auto_collect(false);
    for (auto c : cases) {
        // Fill every free block before a fresh stretch, so the hole made there is the only
        // free run before the pushed start; the four blocks after it keep the next run clear.
        char *stretch = static_cast<char *>(gc_alloc(64 * 16, 0));
        ASSERT_NE(stretch, nullptr);
        for (char *p = static_cast<char *>(gc_alloc(16, 0)); p < stretch; p = static_cast<char *>(gc_alloc(16, 0))) {
            ASSERT_NE(p, nullptr);
        }
        gc_free(stretch);
        void *fence = gc_alloc(16, 0);
        char *hole = static_cast<char *>(gc_alloc(c.hole * 16, 0));
        void *after = gc_alloc(4 * 16, 0);
        ASSERT_EQ(fence, stretch);
        ASSERT_EQ(hole, stretch + 16);
        gc_free(hole);
        ASSERT_EQ(gc_verify(nullptr), 0u);
        vn_state_mem_area_t &a = VN_STATE_MEM(area);
        size_t hole_byte = static_cast<size_t>(reinterpret_cast<uint8_t *>(hole) - a.gc_pool_start) / 16 / 4;
        size_t saved = a.gc_last_free_run_atb_index[c.cls];
        if (c.reported) {
            ASSERT_LE(saved, hole_byte) << "the hole is a run of the class";
        }
        a.gc_last_free_run_atb_index[c.cls] = saved > hole_byte ? saved : hole_byte + 1;
        std::string report;
        vn_print_t print = vn_test::string_print(&report);
        EXPECT_EQ(gc_verify(&print) != 0, c.reported) << c.hole << " blocks, class " << c.cls << ": " << report;
        a.gc_last_free_run_atb_index[c.cls] = saved;
        EXPECT_EQ(gc_verify(nullptr), 0u);
        gc_free(fence);
        gc_free(after);
    }
    gc_set_auto_collect(true);
}
