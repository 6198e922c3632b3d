// The fixed-size block pool: element order, list upkeep, refusals and churn.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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
    // First in the record, because the tests cast between Item* and zarBlockPoolElement* in both
    // directions and the two addresses must be equal.
    zarBlockPoolElement header;
    uint32_t tag;
    uint8_t payload[20];
};
// sizeof counts any tail padding, so elements laid end to end in the block keep their headers
// aligned.
constexpr uint32_t kItemSize = sizeof(Item);

// Everything the lists say, to compare before and after a refused call.
struct Snapshot {
    std::vector<zarBlockPoolElement*> used;
    std::vector<zarBlockPoolElement*> free;
    zarBlockPoolElement* used_tail;
    uint32_t used_count, free_count;
    // Compares links, order and counts, not the data bytes, so a test that cares about payloads
    // has to check them itself.
    bool operator==(const Snapshot& o) const {
        return used == o.used && free == o.free && used_tail == o.used_tail && used_count == o.used_count &&
               free_count == o.free_count;
    }
};

// Walks both lists from their heads. Each walk stops after capacity + 1 entries, so a list that
// loops still ends: with capacity 3 it yields 4 entries, more than a sound list can hold, and the
// size checks of the caller notice it.
Snapshot Take(const zarBlockPool& pool) {
    Snapshot s{{}, {}, pool.used_tail, pool.used_count, pool.free_count};
    for (zarBlockPoolElement* e = pool.used_head; e != nullptr && s.used.size() <= pool.capacity; e = e->next)
        s.used.push_back(e);
    for (zarBlockPoolElement* e = pool.free_head; e != nullptr && s.free.size() <= pool.capacity; e = e->next)
        s.free.push_back(e);
    return s;
}

// The index is widened before the multiplication, so the byte offset is not cut to 32 bits. An
// index equal to the capacity is allowed and gives the address one past the last element, which
// the refusal tests use.
zarBlockPoolElement* Element(const zarBlockPool& pool, uint32_t i) {
    return reinterpret_cast<zarBlockPoolElement*>(pool.block + static_cast<size_t>(i) * pool.element_size);
}

// Checks every documented invariant of the two lists.
void ExpectConsistent(const zarBlockPool& pool) {
    EXPECT_EQ(pool.used_count + pool.free_count, pool.capacity);
    const Snapshot s = Take(pool);
    // A failed ASSERT leaves this helper, not the test that called it. It stops here because the
    // checks below make no sense on lists of the wrong length.
    ASSERT_EQ(s.used.size(), pool.used_count);
    ASSERT_EQ(s.free.size(), pool.free_count);
    // Shared by both loops. An element met twice, in one list or across the two, fails to insert;
    // with the final size equal to the capacity, each element is then in exactly one list.
    std::set<zarBlockPoolElement*> seen;
    for (size_t i = 0; i < s.used.size(); ++i) {
        zarBlockPoolElement* const e = s.used[i];
        EXPECT_EQ(e->is_free, 0);
        // Back links are checked for the used list alone. Free leaves the old prev in an element,
        // so on the free list that field carries no meaning.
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

// Owns up to two pools per test. Tests that build more, in local variables, delete those
// themselves, or the leak check in TearDown fails.
class BlockPoolTest : public EngineTest {
protected:
    void TearDown() override {
        delete pool;
        delete other;
        // Has to follow both deletes, since a pool object still alive counts as outstanding.
        EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        EngineTest::TearDown();
    }
    // Call it once per test: a second call would overwrite the pointer to the first pool, which
    // would then never be deleted.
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
    // One event is the proof for the block: the constructor has already obtained it, so a tracked
    // block would have added a second event.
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
    // Alloc puts each element at the head of the used list, so after handing out 0, 1, 2 the list
    // reads 2, 1, 0 and the tail is the oldest.
    EXPECT_EQ(pool->used_head, Element(*pool, 2));
    EXPECT_EQ(pool->used_tail, Element(*pool, 0));
    EXPECT_EQ(pool->used_count, 3u);
    EXPECT_EQ(pool->free_count, 0u);
    EXPECT_EQ(pool->free_head, nullptr);
    ExpectConsistent(*pool);

    pool->Free(Element(*pool, 1));
    ExpectConsistent(*pool);
    // The freed middle element is handed out again first, and it returns to the head and not to
    // its old place: the used list is now 1, 2, 0.
    EXPECT_EQ(pool->Alloc(false), Element(*pool, 1));
    EXPECT_EQ(pool->used_head, Element(*pool, 1));
    ExpectConsistent(*pool);
}

TEST_F(BlockPoolTest, TheFreeListIsLastInFirstOut) {
    Make(4);
    zarBlockPoolElement* e[4];
    for (auto& x : e) x = pool->Alloc(false);
    // Free pushes at the head of the free list. Freeing 0, 3, 2 leaves 2, 3, 0, which is the order
    // in which Alloc takes them back below.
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
    // The used list is c, b, a. Removing a has to move the tail to b and also cut b's next, or a
    // walk would run on into the free list.
    pool->Free(a);
    EXPECT_EQ(pool->used_tail, b);
    EXPECT_EQ(pool->used_head, c);
    EXPECT_EQ(b->next, nullptr);
    ExpectConsistent(*pool);
    // Now the head goes, and b is left as head and tail at once with both links null.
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

    // The free list is last in, first out, so this is the same element as before, and its old
    // bytes show whether Alloc touched them.
    item = reinterpret_cast<Item*>(pool->Alloc(false));
    EXPECT_EQ(item->tag, 0xDEADBEEFu);
    for (uint8_t byte : item->payload) EXPECT_EQ(byte, 0xABu);
    pool->Free(&item->header);

    item = reinterpret_cast<Item*>(pool->Alloc(true));
    EXPECT_EQ(item->tag, 0u);
    for (uint8_t byte : item->payload) EXPECT_EQ(byte, 0u);
    // Zeroing covers the header too. The flag and the links must still be right afterwards; both
    // links are null here because this is the sole element in use.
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
    // The last case multiplies to almost 2^64 bytes. In 32-bit arithmetic the same product would
    // wrap to 16, a size that is easily had, so the case also guards the width of the
    // multiplication.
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
        // The requested capacity is not kept when there is no block. With 0 here, used_count +
        // free_count == capacity still holds and ExpectConsistent can run on such a pool.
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
    // Zeroed, so its is_free reads 0 just as in an element in use. Its address is what must rule
    // it out.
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
// Release builds ignore such a Free, while a debug build stops in it; the test in the #else branch
// covers that side, which is why the two cannot be compiled together.
TEST_F(BlockPoolTest, FreeOfAnElementNotInUseHereIsRefusedAndChangesNothing) {
    Make(3);
    other = new (__FILE__, __LINE__) zarBlockPool(3, kItemSize);
    zarBlockPoolElement* const a = pool->Alloc(false);
    pool->Alloc(false);
    zarBlockPoolElement* const foreign = other->Alloc(false);
    Item on_stack{};
    // Two elements were allocated, so element 2 is still on the free list. The others are null, an
    // element in use in another pool, a record outside both pools and an address in the middle of
    // element 0.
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
    // The death test runs the statement in a child process, so the pool here stays intact for the
    // next check and for TearDown.
    EXPECT_DEATH(pool->Free(a), "");
    EXPECT_DEATH(pool->Free(&on_stack.header), "");
}
#endif

TEST_F(BlockPoolTest, CountsAndListsHoldThroughAScriptedChurn) {
    constexpr uint32_t kCapacity = 37;
    Make(kCapacity);
    std::vector<Item*> live;
    std::vector<uint32_t> tags; // what each live record was given
    // A fixed seed makes each run take the same steps, so a failure can be repeated.
    uint32_t state = 12345u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of this kind of generator have short cycles; the lowest one just
        // alternates. Without the shift, next() & 1 would not be a usable coin toss.
        return state >> 8;
    };
    uint32_t tag = 0;
    for (int step = 0; step < 4000; ++step) {
        // An empty live set forces an Alloc, which also keeps the modulo by live.size() below from
        // dividing by zero. At 60 percent allocations the set grows by about 0.2 per step, so 37
        // elements are full after roughly 185 steps; the second half drains it again.
        const bool alloc = live.empty() || (next() % 100u) < (step < 2000 ? 60u : 40u);
        if (alloc) {
            Item* const item = reinterpret_cast<Item*>(pool->Alloc((next() & 1u) != 0));
            // The pool is full, so null is the right answer. Nothing was handed out, and the step
            // ends before the bookkeeping.
            if (live.size() == kCapacity) {
                ASSERT_EQ(item, nullptr);
                continue;
            }
            ASSERT_NE(item, nullptr);
            ASSERT_EQ(item->header.is_free, 0);
            ASSERT_EQ(pool->used_head, &item->header);
            // Tags start at 1 and never repeat, so a record that was cleared or swapped with
            // another is noticed at the end.
            item->tag = ++tag;
            live.push_back(item);
            tags.push_back(tag);
        } else {
            const size_t pick = next() % live.size();
            pool->Free(&live[pick]->header);
            // Erasing in place keeps the rest in allocation order, which the final comparison of
            // the used list relies on. Filling the hole with the last entry would break it.
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
            tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        ASSERT_EQ(pool->used_count, live.size());
        ASSERT_EQ(pool->used_count + pool->free_count, kCapacity);
        // The full walk is costly next to the count checks, so it runs on every 97th step at most.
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


// An address offset bytes from the pool's block, computed without pointer
// arithmetic so that offsets far outside the block are well defined.
zarBlockPoolElement* AtOffset(const zarBlockPool& pool, int64_t offset) {
    // Unsigned addition wraps, so a negative offset works as well: -1 gives the byte just before
    // the block.
    const uintptr_t at = reinterpret_cast<uintptr_t>(pool.block) + static_cast<uintptr_t>(offset);
    return reinterpret_cast<zarBlockPoolElement*>(at);
}

TEST(BlockPoolIndexing, GivesTheIndexOfEveryMultipleAndAnOutOfRangeValueForAnythingElse) {
    // Odd sizes, sizes with a small and a large power of two, powers of two,
    // a particle-sized 104 = 8 * 13, and the extremes.
    const uint32_t sizes[] = {1, 2, 3, 24, 25, 37, 64, 96, 100, 104, 4104, 1u << 31, 0xFFFFFFFFu, 0xFFFFFFF0u};
    for (const uint32_t size : sizes) {
        SCOPED_TRACE(size);
        const zarBlockPoolIndexing indexing = zarBlockPoolIndexing::ForSize(size);
        const uint64_t n = size;
        // Even for the largest size, 0xFFFFFFFF, this is 2^32 + 1. A result above top therefore
        // exceeds any 32-bit capacity, and one comparison of index and capacity can reject
        // misaligned and distant addresses alike.
        const uint64_t top = UINT64_MAX / n; // the largest index there is
        // ASSERT returns from the lambda only, so each call is wrapped in ASSERT_NO_FATAL_FAILURE
        // to end the test. For size 1 each offset is a multiple and the second branch is not
        // reached.
        auto expect_at = [&](uint64_t offset) {
            if (offset % n == 0) {
                ASSERT_EQ(indexing.IndexAt(offset), offset / n) << "offset " << offset;
            } else {
                ASSERT_GT(indexing.IndexAt(offset), top) << "offset " << offset;
            }
        };
        // Every offset near 0, near the top of the range and just below 0
        // (an address below the block), and around a few multiples far out.
        for (uint64_t k = 0; k < 4 * 4104; ++k) {
            // 4 * 4104 offsets cover four whole periods of the 4104 size, so every remainder of
            // the sizes up to that one occurs.
            ASSERT_NO_FATAL_FAILURE(expect_at(k));
            ASSERT_NO_FATAL_FAILURE(expect_at(UINT64_MAX - k));
            ASSERT_NO_FATAL_FAILURE(expect_at(top * n - k));
        }
        // None of these indices exceeds top, so i * n does not wrap; for 0xFFFFFFFF, top is 2^32 +
        // 1 and 2^32 still fits.
        for (const uint64_t i : {uint64_t{1} << 20, uint64_t{1} << 32, top / 3, top / 2 + 1}) {
            for (uint64_t d = 0; d < 2 * n && d < 64; ++d) {
                ASSERT_NO_FATAL_FAILURE(expect_at(i * n + d));
                ASSERT_NO_FATAL_FAILURE(expect_at(i * n - d));
            }
        }
        uint64_t state = 88172645463325252u;
        for (int k = 0; k < 2000; ++k) {
            // An xorshift step maps zero to zero, so the seed must not be zero.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            ASSERT_NO_FATAL_FAILURE(expect_at(state));
            // A random offset is seldom a multiple of a large size. Reducing it below top and
            // multiplying by n makes one for certain, so the accepting branch is tried too.
            ASSERT_NO_FATAL_FAILURE(expect_at(state % top * n));
        }
    }
}

TEST_F(BlockPoolTest, OwnsExactlyTheElementStartsInUseForEveryElementSize) {
    // Element sizes that keep the headers' pointers aligned: the bare header,
    // a power of two, 32 * 3, a particle-sized 104 = 8 * 13, and one above a page.
    const uint32_t sizes[] = {sizeof(zarBlockPoolElement), 64, 96, 104, 4096 + 8};
    constexpr uint32_t kCapacity = 5;
    for (const uint32_t size : sizes) {
        SCOPED_TRACE(size);
        zarBlockPool* const p = new (__FILE__, __LINE__) zarBlockPool(kCapacity, size);
        ASSERT_NE(p->block, nullptr);
        zarBlockPoolElement* e[kCapacity];
        for (auto& x : e) x = p->Alloc(false);
        // A fresh pool hands out in address order, so e[i] is element i, and the table below marks
        // exactly 2 and 4 as free.
        p->Free(e[2]);
        p->Free(e[4]);
        const bool in_use[kCapacity] = {true, true, false, true, false};

        // Every byte from three elements before the block to three past its end.
        const int64_t n = static_cast<int64_t>(size);
        for (int64_t offset = -3 * n; offset < (kCapacity + 3) * n; ++offset) {
            // The offset tests come first, so in_use is indexed only with 0 to 4. For size 104 the
            // loop covers 11 * 104 = 1144 addresses, of which three are owned.
            const bool start = offset >= 0 && offset % n == 0 && offset / n < kCapacity;
            const bool expected = start && in_use[offset / n];
            ASSERT_EQ(p->Owns(AtOffset(*p, offset)), expected) << "offset " << offset;
        }
        // Far away, on and off element boundaries, and both ways round.
        const int64_t far[] = {
            INT64_C(1) << 32,
            n << 32,
            (INT64_C(1) << 62) / n * n,
            INT64_MIN,
            INT64_MAX,
            -n * (INT64_C(1) << 20),
            -static_cast<int64_t>(reinterpret_cast<uintptr_t>(p->block)), // null
        };
        // These addresses are mostly not mapped, so Owns has to decide from the address before it
        // reads a header. The offset n << 32 has index 2^32; cut to 32 bits that would be 0, an
        // element in use.
        for (const int64_t offset : far) EXPECT_FALSE(p->Owns(AtOffset(*p, offset))) << "offset " << offset;
        EXPECT_FALSE(p->Owns(nullptr));
        delete p;
    }
}

// The documented steps, on element indices (-1 for null), for the pool to be
// compared with after every call: every field, every header, every data byte.
class ModelPool {
public:
    static constexpr int32_t kNull = -1;
    struct Header {
        int32_t prev, next;
        uint8_t is_free;
    };
    ModelPool(uint32_t capacity, uint32_t size)
        : headers(capacity), data(capacity, std::vector<uint8_t>(size - kDataStart, 0)) {
        for (uint32_t i = 0; i < capacity; ++i) {
            const int32_t at = static_cast<int32_t>(i);
            // The fresh free list runs in index order with both links set. For capacity 3 the
            // prev, next pairs are (-1, 1), (0, 2) and (1, -1).
            headers[i] = {i == 0 ? kNull : at - 1, i + 1 == capacity ? kNull : at + 1, 1};
        }
        used_count = 0;
        free_count = capacity;
        free_head = capacity == 0 ? kNull : 0;
        used_head = used_tail = kNull;
    }
    int32_t Alloc(bool zero) {
        if (free_head == kNull) return kNull;
        const int32_t e = free_head;
        // Must be read before the element is zeroed, or the rest of the free list would be lost.
        free_head = H(e).next;
        if (zero) {
            // Zero is the index of element 0 here, not null. That does no harm because both links
            // and the flag are set again before Alloc returns.
            H(e) = {0, 0, 0};
            std::fill(Data(e).begin(), Data(e).end(), uint8_t{0});
            // A zeroed header holds null links; the steps below set them.
        }
        H(e).prev = kNull;
        H(e).next = used_head;
        if (used_head != kNull) H(used_head).prev = e;
        used_head = e;
        if (used_tail == kNull) used_tail = e;
        ++used_count;
        --free_count;
        H(e).is_free = 0;
        return e;
    }
    // Expects an element in use and does not check it, so the test never passes a refused call on
    // to the model.
    void Free(int32_t e) {
        if (e == used_head) used_head = H(e).next;
        // Both neighbours are joined through e's own links, so this comes before next is reused
        // for the free list. With the used list 2, 1, 0, Free(1) sets next of 2 to 0 and prev of 0
        // to 2.
        if (H(e).prev != kNull) H(H(e).prev).next = H(e).next;
        if (H(e).next != kNull) H(H(e).next).prev = H(e).prev;
        H(e).next = free_head;
        free_head = e;
        // Still reads the old prev, which no step here clears. The pool must leave the same stale
        // value behind, since free elements are compared as well.
        if (e == used_tail) used_tail = H(e).prev;
        --used_count;
        ++free_count;
        H(e).is_free = 1;
    }
    Header& H(int32_t e) { return headers[static_cast<size_t>(e)]; }
    std::vector<uint8_t>& Data(int32_t e) { return data[static_cast<size_t>(e)]; }

    // The caller's bytes start right after is_free, as in caller records.
    static constexpr uint32_t kDataStart = offsetof(zarBlockPoolElement, is_free) + 1;
    std::vector<Header> headers;
    std::vector<std::vector<uint8_t>> data;
    int32_t free_head, used_head, used_tail;
    uint32_t used_count, free_count;
};

// Uses EXPECT because ASSERT needs a function that returns void. An address below the block wraps
// to a huge offset and fails the second check.
int32_t IndexOf(const zarBlockPool& pool, const zarBlockPoolElement* e) {
    if (e == nullptr) return ModelPool::kNull;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(e) - reinterpret_cast<uintptr_t>(pool.block);
    EXPECT_EQ(offset % pool.element_size, 0u);
    EXPECT_LT(offset / pool.element_size, pool.capacity);
    return static_cast<int32_t>(offset / pool.element_size);
}

void ExpectSameAsModel(const zarBlockPool& pool, ModelPool& model) {
    ASSERT_EQ(pool.used_count, model.used_count);
    ASSERT_EQ(pool.free_count, model.free_count);
    ASSERT_EQ(IndexOf(pool, pool.free_head), model.free_head);
    ASSERT_EQ(IndexOf(pool, pool.used_head), model.used_head);
    ASSERT_EQ(IndexOf(pool, pool.used_tail), model.used_tail);
    for (uint32_t i = 0; i < pool.capacity; ++i) {
        const zarBlockPoolElement* const e = Element(pool, i);
        const ModelPool::Header& h = model.H(static_cast<int32_t>(i));
        // Compared for free elements too, so the pool has to match the model even in links that no
        // walk follows.
        ASSERT_EQ(IndexOf(pool, e->prev), h.prev) << "element " << i;
        ASSERT_EQ(IndexOf(pool, e->next), h.next) << "element " << i;
        ASSERT_EQ(e->is_free, h.is_free) << "element " << i;
        const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(e) + ModelPool::kDataStart;
        ASSERT_EQ(std::memcmp(bytes, model.Data(static_cast<int32_t>(i)).data(), pool.element_size - ModelPool::kDataStart),
                  0)
            << "data of element " << i;
    }
}

TEST_F(BlockPoolTest, EveryCallLeavesWhatTheDocumentedStepsLeave) {
    struct Case {
        uint32_t capacity, size;
    };
    // Capacity 1 makes every element head and tail at once, and the bare header size leaves no
    // room for caller data beyond what follows is_free in the header.
    const Case cases[] = {{1, 104}, {2, sizeof(zarBlockPoolElement)}, {7, 40}, {33, 64}, {33, 104}};
    uint32_t state = 0x9E3779B9u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", size " << c.size);
        zarBlockPool* const p = new (__FILE__, __LINE__) zarBlockPool(c.capacity, c.size);
        zarBlockPool* const foreign = new (__FILE__, __LINE__) zarBlockPool(2, c.size);
        zarBlockPoolElement* const foreign_element = foreign->Alloc(false);
        ModelPool model(c.capacity, c.size);
        std::vector<int32_t> live; // in allocation order
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(*p, model));
        for (int step = 0; step < 3000; ++step) {
            // Below alloc_share the step allocates, from there to 94 it frees, and the rest tries
            // a refused Free. A filling phase gains about 0.35 elements per step and a draining
            // one loses about 0.25, so 250 steps are enough to reach both ends with 33 elements.
            const uint32_t roll = next() % 100u;
            // Phases that fill the pool and phases that drain it.
            const uint32_t alloc_share = (step / 250) % 2 == 0 ? 65u : 35u;
            if (roll < alloc_share) {
                const bool zero = (next() & 1u) != 0;
                const int32_t expected = model.Alloc(zero);
                zarBlockPoolElement* const got = p->Alloc(zero);
                ASSERT_EQ(IndexOf(*p, got), expected);
                if (got != nullptr) live.push_back(expected);
                // Half the time the caller writes its data; without zero the
                // next owner of the element sees it.
                if (got != nullptr && (next() & 2u) != 0) {
                    const uint8_t fill = static_cast<uint8_t>(next());
                    // Starts behind is_free, so the caller's write cannot damage the links or the
                    // flag.
                    std::memset(reinterpret_cast<uint8_t*>(got) + ModelPool::kDataStart, fill,
                                c.size - ModelPool::kDataStart);
                    std::fill(model.Data(expected).begin(), model.Data(expected).end(), fill);
                }
            } else if (roll < 95u && !live.empty()) {
                const size_t pick = next() % live.size();
                model.Free(live[pick]);
                p->Free(Element(*p, static_cast<uint32_t>(live[pick])));
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
            } else {
#ifdef NDEBUG
                // Refused: the state stays as it was.
                const uint32_t i = next() % c.capacity;
                // The third address is 1 to size - 1 bytes into element i, so it never falls on a
                // boundary. The last one is element i when that is free, and null otherwise. Debug
                // builds skip this block because Free would stop the process.
                zarBlockPoolElement* const refused[] = {
                    nullptr,
                    foreign_element,
                    AtOffset(*p, static_cast<int64_t>(i * c.size + 1 + next() % (c.size - 1))),
                    AtOffset(*p, -1),
                    Element(*p, c.capacity),
                    Element(*p, i)->is_free != 0 ? Element(*p, i) : nullptr,
                };
                p->Free(refused[next() % (sizeof refused / sizeof refused[0])]);
#endif
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(*p, model)) << "step " << step;
        }
        for (const int32_t e : live) p->Free(Element(*p, static_cast<uint32_t>(e)));
        foreign->Free(foreign_element);
        delete foreign;
        delete p;
    }
}

} // namespace
