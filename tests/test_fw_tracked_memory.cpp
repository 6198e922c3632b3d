// Tracked memory: every block reaches the allocation tracker, in the right
// order, and the allocator behind it can run out.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "scripted_heap.h"
#include <zarq/zarQModule.h>

namespace {

using zarHost::TrackerEvent;

// Each test compares two logs: the events the tracker heard, and the requests and releases the
// scripted heap received. A heap record's events_before holds how many tracker events existed at
// that moment, which is how the order between the two is proved.
class TrackedMemoryTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Goes in after the base set-up and comes out before the base tear-down, so the base
        // fixture's own steps run without it.
        scripted_heap::Install();
    }
    void TearDown() override {
        scripted_heap::Uninstall();
        EngineTest::TearDown();
    }
};

TEST_F(TrackedMemoryTest, ZeroBytesGiveNullAndTellNobody) {
    // A zero size has to return before both the heap and the tracker, so both logs must stay
    // empty.
    EXPECT_EQ(TrackedAlloc(0, "here.cpp", 1), nullptr);
    EXPECT_TRUE(zarHost::TrackerEvents().empty());
    EXPECT_TRUE(scripted_heap::S().requests.empty());
}

TEST_F(TrackedMemoryTest, AllocationIsZeroFilledAndReportedOnceItExists) {
    // 333 bytes are 83 whole 32-bit words and one byte more, so a zero fill that works in words
    // alone could miss the last byte.
    const uint32_t bytes = 333;
    auto* block = static_cast<unsigned char*>(TrackedAlloc(bytes, "src/a.cpp", 42));
    ASSERT_NE(block, nullptr);
    for (uint32_t i = 0; i < bytes; ++i) ASSERT_EQ(block[i], 0u) << i;

    const auto& events = zarHost::TrackerEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TrackerEvent::Alloc);
    EXPECT_EQ(events[0].block, block);
    EXPECT_EQ(events[0].file, "src/a.cpp");
    EXPECT_EQ(events[0].line, 42);
    // The heap was asked before the tracker heard anything.
    ASSERT_EQ(scripted_heap::S().requests.size(), 1u);
    EXPECT_EQ(scripted_heap::S().requests[0].bytes, bytes);
    EXPECT_EQ(scripted_heap::S().requests[0].events_before, 0u);

    TrackedFree(block);
}

TEST_F(TrackedMemoryTest, FailureReportsSizeAndSiteAndGivesNull) {
    // From here the heap refuses requests. The one event must be AllocFailed with no Alloc beside
    // it, since there is no block that could later be freed.
    scripted_heap::FailFromNow(true);
    EXPECT_EQ(TrackedAlloc(4096, "src/b.cpp", 7), nullptr);
    const auto& events = zarHost::TrackerEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TrackerEvent::AllocFailed);
    EXPECT_EQ(events[0].bytes, 4096u);
    EXPECT_EQ(events[0].file, "src/b.cpp");
    EXPECT_EQ(events[0].line, 7);
}

TEST_F(TrackedMemoryTest, ReleaseIsReportedBeforeTheBlockGoes) {
    void* block = TrackedAlloc(16, "src/c.cpp", 3);
    ASSERT_NE(block, nullptr);
    TrackedFree(block);

    const auto& events = zarHost::TrackerEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, TrackerEvent::Free);
    EXPECT_EQ(events[1].block, block);
    // The block is compared only as an address from here on, because its storage has already been
    // given back.
    const auto& releases = scripted_heap::S().releases;
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].block, block);
    EXPECT_EQ(releases[0].events_before, 2u); // the Free report came first
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u);
}

TEST_F(TrackedMemoryTest, FreeingNullDoesNothing) {
    // Null must return before the tracker too, or the log would hold a Free that no Alloc matches.
    TrackedFree(nullptr);
    EXPECT_TRUE(zarHost::TrackerEvents().empty());
    EXPECT_TRUE(scripted_heap::S().releases.empty());
}

TEST_F(TrackedMemoryTest, NullHeapRestoresTheDefaultAllocator) {
    // With the scripted heap out, its request log stays empty while the Alloc and the Free still
    // reach the tracker: tracking does not depend on which heap is in use. TearDown calls
    // Uninstall a second time after this.
    scripted_heap::Uninstall();
    void* block = TrackedAlloc(8, "src/d.cpp", 1);
    ASSERT_NE(block, nullptr);
    TrackedFree(block);
    EXPECT_TRUE(scripted_heap::S().requests.empty());
    EXPECT_EQ(zarHost::TrackerEvents().size(), 2u);
}

// A class with tracked class-wide allocation, as modules and objects have.
struct TrackedThing {
    ZAR_TRACKED_CLASS_ALLOCATION
    TrackedThing() : constructed(1) {}
    virtual ~TrackedThing() = default;
    int32_t constructed;
    // Left out of the constructor on purpose of the test below: its value after new shows what the
    // storage held beforehand.
    int32_t untouched;
};

TEST_F(TrackedMemoryTest, ClassWideAllocationIsTaggedWithTheCreationSite) {
    const int32_t line = __LINE__ + 1;
    // The site is passed by hand, so the event must carry exactly this name and number.
    TrackedThing* thing = new ("site.cpp", line) TrackedThing;
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->untouched, 0); // zero-filled storage
    ASSERT_EQ(zarHost::TrackerEvents().size(), 1u);
    EXPECT_EQ(zarHost::TrackerEvents()[0].file, "site.cpp");
    EXPECT_EQ(zarHost::TrackerEvents()[0].line, line);
    EXPECT_EQ(scripted_heap::S().requests[0].bytes, sizeof(TrackedThing));

    delete thing;
    ASSERT_EQ(zarHost::TrackerEvents().size(), 2u);
    EXPECT_EQ(zarHost::TrackerEvents()[1].kind, TrackerEvent::Free);
    EXPECT_EQ(zarHost::TrackerEvents()[1].block, static_cast<void*>(thing));
}

TEST_F(TrackedMemoryTest, FailedClassWideAllocationRunsNoConstructor) {
    scripted_heap::FailFromNow(true);
    // A new expression skips the constructor on a null result only if the allocation function is
    // declared non-throwing. Otherwise the constructor would write constructed through a null
    // pointer.
    TrackedThing* thing = new ("site.cpp", 9) TrackedThing;
    EXPECT_EQ(thing, nullptr);
    ASSERT_EQ(zarHost::TrackerEvents().size(), 1u);
    EXPECT_EQ(zarHost::TrackerEvents()[0].kind, TrackerEvent::AllocFailed);
    EXPECT_EQ(zarHost::TrackerEvents()[0].bytes, sizeof(TrackedThing));
}

} // namespace
