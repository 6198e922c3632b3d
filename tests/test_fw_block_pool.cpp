// The fixed-size block pool: element order, list upkeep, refusals and churn.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "engine_fixture.h"
#include <zarq/zarBlockPool.h>

#if defined(__SANITIZE_ADDRESS__)
// The failed-block case asks for more memory than exists; let the
// sanitizer's allocator answer null as the system one does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// A caller record laid out the way pool users do: header first, data after.
struct Item {
    zarBlockPoolElement header;
    uint32_t tag;
    uint8_t payload[20];
};
constexpr uint32_t kItemSize = sizeof(Item);

// Everything the lists say, to compare before and after a refused call.
struct Snapshot {
    std::vector<zarBlockPoolElement*> used;
    std::vector<zarBlockPoolElement*> free;
    zarBlockPoolElement* used_tail;
    uint32_t used_count, free_count;
    bool operator==(const Snapshot& o) const {
        return used == o.used && free == o.free && used_tail == o.used_tail && used_count == o.used_count &&
               free_count == o.free_count;
    }
};

Snapshot Take(const zarBlockPool& pool) {
    Snapshot s{{}, {}, pool.used_tail, pool.used_count, pool.free_count};
    for (zarBlockPoolElement* e = pool.used_head; e != nullptr && s.used.size() <= pool.capacity; e = e->next)
        s.used.push_back(e);
    for (zarBlockPoolElement* e = pool.free_head; e != nullptr && s.free.size() <= pool.capacity; e = e->next)
        s.free.push_back(e);
    return s;
}

zarBlockPoolElement* Element(const zarBlockPool& pool, uint32_t i) {
    return reinterpret_cast<zarBlockPoolElement*>(pool.block + static_cast<size_t>(i) * pool.element_size);
}

// Checks every documented invariant of the two lists.
void ExpectConsistent(const zarBlockPool& pool) {
    EXPECT_EQ(pool.used_count + pool.free_count, pool.capacity);
    const Snapshot s = Take(pool);
    ASSERT_EQ(s.used.size(), pool.used_count);
    ASSERT_EQ(s.free.size(), pool.free_count);
    std::set<zarBlockPoolElement*> seen;
    for (size_t i = 0; i < s.used.size(); ++i) {
        zarBlockPoolElement* const e = s.used[i];
        EXPECT_EQ(e->is_free, 0);
        EXPECT_EQ(e->prev, i == 0 ? nullptr : s.used[i - 1]);
        EXPECT_TRUE(pool.Owns(e));
        EXPECT_TRUE(seen.insert(e).second);
    }
    EXPECT_EQ(pool.used_tail, s.used.empty() ? nullptr : s.used.back());
    if (s.used.empty()) {
        EXPECT_EQ(pool.used_head, nullptr);
    }
    for (zarBlockPoolElement* e : s.free) {
        EXPECT_EQ(e->is_free, 1);
        EXPECT_FALSE(pool.Owns(e));
        EXPECT_TRUE(seen.insert(e).second);
    }
    EXPECT_EQ(seen.size(), pool.capacity);
}

class BlockPoolTest : public EngineTest {
protected:
    void TearDown() override {
        delete pool;
        delete other;
        EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        EngineTest::TearDown();
    }
    zarBlockPool* Make(uint32_t capacity, uint32_t size = kItemSize) {
        pool = new (__FILE__, __LINE__) zarBlockPool(capacity, size);
        return pool;
    }
    zarBlockPool* pool = nullptr;
    zarBlockPool* other = nullptr;
};

TEST_F(BlockPoolTest, TheObjectIsTrackedAndTheBlockIsNot) {
    Make(8);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool->block, nullptr);
    ASSERT_EQ(zarHost::TrackerEvents().size(), 1u);
    EXPECT_EQ(zarHost::TrackerEvents()[0].kind, zarHost::TrackerEvent::Alloc);
    EXPECT_EQ(zarHost::TrackerEvents()[0].block, static_cast<void*>(pool));
    EXPECT_EQ(zarHost::TrackerEvents()[0].file, "tests/test_fw_block_pool.cpp");
    // A fresh block is zero-filled behind every header.
    for (uint32_t i = 0; i < 8; ++i) {
        const Item* item = reinterpret_cast<const Item*>(Element(*pool, i));
        EXPECT_EQ(item->tag, 0u);
        for (uint8_t byte : item->payload) EXPECT_EQ(byte, 0u);
    }
    ExpectConsistent(*pool);
}

TEST_F(BlockPoolTest, CapacityThreeHandsOutInAddressOrderThenNull) {
    Make(3);
    EXPECT_EQ(pool->capacity, 3u);
    EXPECT_EQ(pool->element_size, kItemSize);
    EXPECT_EQ(pool->free_head, Element(*pool, 0));
    EXPECT_EQ(pool->used_head, nullptr);
    EXPECT_EQ(pool->used_tail, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pool->Alloc(false), Element(*pool, i)) << i;
        ExpectConsistent(*pool);
    }
    EXPECT_EQ(pool->Alloc(false), nullptr);
    EXPECT_EQ(pool->used_head, Element(*pool, 2));
    EXPECT_EQ(pool->used_tail, Element(*pool, 0));
    EXPECT_EQ(pool->used_count, 3u);
    EXPECT_EQ(pool->free_count, 0u);
    EXPECT_EQ(pool->free_head, nullptr);
    ExpectConsistent(*pool);

    pool->Free(Element(*pool, 1));
    ExpectConsistent(*pool);
    EXPECT_EQ(pool->Alloc(false), Element(*pool, 1));
    EXPECT_EQ(pool->used_head, Element(*pool, 1));
    ExpectConsistent(*pool);
}

TEST_F(BlockPoolTest, TheFreeListIsLastInFirstOut) {
    Make(4);
    zarBlockPoolElement* e[4];
    for (auto& x : e) x = pool->Alloc(false);
    pool->Free(e[0]);
    pool->Free(e[3]);
    pool->Free(e[2]);
    ExpectConsistent(*pool);
    EXPECT_EQ(pool->Alloc(false), e[2]);
    EXPECT_EQ(pool->Alloc(false), e[3]);
    EXPECT_EQ(pool->Alloc(false), e[0]);
    EXPECT_EQ(pool->Alloc(false), nullptr);
    ExpectConsistent(*pool);
}

TEST_F(BlockPoolTest, FreeOfTheTailMakesTheNextNewerTheTail) {
    Make(3);
    zarBlockPoolElement* const a = pool->Alloc(false);
    zarBlockPoolElement* const b = pool->Alloc(false);
    zarBlockPoolElement* const c = pool->Alloc(false);
    pool->Free(a);
    EXPECT_EQ(pool->used_tail, b);
    EXPECT_EQ(pool->used_head, c);
    EXPECT_EQ(b->next, nullptr);
    ExpectConsistent(*pool);
    pool->Free(c);
    EXPECT_EQ(pool->used_head, b);
    EXPECT_EQ(pool->used_tail, b);
    EXPECT_EQ(b->prev, nullptr);
    ExpectConsistent(*pool);
}

TEST_F(BlockPoolTest, FreeOfTheOnlyElementEmptiesTheUsedList) {
    Make(3);
    zarBlockPoolElement* const a = pool->Alloc(false);
    pool->Free(a);
    EXPECT_EQ(pool->used_head, nullptr);
    EXPECT_EQ(pool->used_tail, nullptr);
    EXPECT_EQ(pool->used_count, 0u);
    EXPECT_EQ(pool->free_count, 3u);
    EXPECT_EQ(pool->free_head, a);
    ExpectConsistent(*pool);
}

TEST_F(BlockPoolTest, AllocWithZeroClearsTheElementWithoutItKeepsTheOldBytes) {
    Make(2);
    Item* item = reinterpret_cast<Item*>(pool->Alloc(false));
    item->tag = 0xDEADBEEFu;
    std::memset(item->payload, 0xAB, sizeof item->payload);
    pool->Free(&item->header);

    item = reinterpret_cast<Item*>(pool->Alloc(false));
    EXPECT_EQ(item->tag, 0xDEADBEEFu);
    for (uint8_t byte : item->payload) EXPECT_EQ(byte, 0xABu);
    pool->Free(&item->header);

    item = reinterpret_cast<Item*>(pool->Alloc(true));
    EXPECT_EQ(item->tag, 0u);
    for (uint8_t byte : item->payload) EXPECT_EQ(byte, 0u);
    EXPECT_EQ(item->header.is_free, 0);
    EXPECT_EQ(item->header.prev, nullptr);
    EXPECT_EQ(item->header.next, nullptr);
    ExpectConsistent(*pool);
}

TEST_F(BlockPoolTest, PoolsWithoutElementsHandOutNothing) {
    struct Case {
        const char* what;
        uint32_t capacity, size;
    };
    const Case cases[] = {
        {"capacity 0", 0, kItemSize},
        {"element smaller than its header", 4, sizeof(zarBlockPoolElement) - 1},
        {"block that cannot be had", 0xFFFFFFFFu, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zarBlockPool* const p = new (__FILE__, __LINE__) zarBlockPool(c.capacity, c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->block, nullptr);
        EXPECT_EQ(p->Alloc(true), nullptr);
        EXPECT_EQ(p->Alloc(false), nullptr);
        EXPECT_EQ(p->used_count, 0u);
        EXPECT_EQ(p->free_count, 0u);
        EXPECT_EQ(p->capacity, 0u);
        ExpectConsistent(*p);
        delete p;
    }
}

TEST_F(BlockPoolTest, OwnsOnlyElementsInUseOnAnElementBoundary) {
    Make(3);
    other = new (__FILE__, __LINE__) zarBlockPool(3, kItemSize);
    zarBlockPoolElement* const a = pool->Alloc(false);
    zarBlockPoolElement* const b = pool->Alloc(false);
    zarBlockPoolElement* const foreign = other->Alloc(false);
    Item on_stack{};

    EXPECT_TRUE(pool->Owns(a));
    EXPECT_TRUE(pool->Owns(b));
    EXPECT_FALSE(pool->Owns(nullptr));
    EXPECT_FALSE(pool->Owns(Element(*pool, 2))); // free
    EXPECT_FALSE(pool->Owns(foreign));
    EXPECT_FALSE(pool->Owns(&on_stack.header));
    EXPECT_FALSE(pool->Owns(reinterpret_cast<zarBlockPoolElement*>(pool->block + 8))); // inside element 0
    EXPECT_FALSE(pool->Owns(Element(*pool, 3)));                                       // one past the end
}

#ifdef NDEBUG
TEST_F(BlockPoolTest, FreeOfAnElementNotInUseHereIsRefusedAndChangesNothing) {
    Make(3);
    other = new (__FILE__, __LINE__) zarBlockPool(3, kItemSize);
    zarBlockPoolElement* const a = pool->Alloc(false);
    pool->Alloc(false);
    zarBlockPoolElement* const foreign = other->Alloc(false);
    Item on_stack{};
    zarBlockPoolElement* const refused[] = {
        nullptr, Element(*pool, 2), foreign, &on_stack.header,
        reinterpret_cast<zarBlockPoolElement*>(pool->block + 8),
    };
    const Snapshot before = Take(*pool);
    for (zarBlockPoolElement* e : refused) {
        pool->Free(e);
        EXPECT_TRUE(Take(*pool) == before);
    }
    // A second Free of the same element is refused too.
    pool->Free(a);
    const Snapshot once = Take(*pool);
    pool->Free(a);
    EXPECT_TRUE(Take(*pool) == once);
    ExpectConsistent(*pool);
    ExpectConsistent(*other);
}
#else
TEST_F(BlockPoolTest, FreeOfAnElementNotInUseHereStopsADebugBuild) {
    Make(3);
    zarBlockPoolElement* const a = pool->Alloc(false);
    pool->Free(a);
    Item on_stack{};
    EXPECT_DEATH(pool->Free(a), "");
    EXPECT_DEATH(pool->Free(&on_stack.header), "");
}
#endif

TEST_F(BlockPoolTest, CountsAndListsHoldThroughAScriptedChurn) {
    constexpr uint32_t kCapacity = 37;
    Make(kCapacity);
    std::vector<Item*> live;
    std::vector<uint32_t> tags; // what each live record was given
    uint32_t state = 12345u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    uint32_t tag = 0;
    for (int step = 0; step < 4000; ++step) {
        const bool alloc = live.empty() || (next() % 100u) < (step < 2000 ? 60u : 40u);
        if (alloc) {
            Item* const item = reinterpret_cast<Item*>(pool->Alloc((next() & 1u) != 0));
            if (live.size() == kCapacity) {
                ASSERT_EQ(item, nullptr);
                continue;
            }
            ASSERT_NE(item, nullptr);
            ASSERT_EQ(item->header.is_free, 0);
            ASSERT_EQ(pool->used_head, &item->header);
            item->tag = ++tag;
            live.push_back(item);
            tags.push_back(tag);
        } else {
            const size_t pick = next() % live.size();
            pool->Free(&live[pick]->header);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
            tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        ASSERT_EQ(pool->used_count, live.size());
        ASSERT_EQ(pool->used_count + pool->free_count, kCapacity);
        if (step % 97 == 0) ExpectConsistent(*pool);
    }
    ExpectConsistent(*pool);
    // The pool touches headers only: every live record kept its data.
    for (size_t i = 0; i < live.size(); ++i) EXPECT_EQ(live[i]->tag, tags[i]) << i;
    // The used list is exactly the live set, newest first (live is in allocation order).
    const Snapshot s = Take(*pool);
    std::vector<zarBlockPoolElement*> expected;
    for (auto it = live.rbegin(); it != live.rend(); ++it) expected.push_back(&(*it)->header);
    EXPECT_EQ(s.used, expected);
}

} // namespace
