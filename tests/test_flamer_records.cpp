// The stream and particle records: their layout, and the chain operations that
// alone change a stream's head, tail and particle count.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

// The stream record first and alone: it is the header hosts compile against.
#include "flamer_stream_record.h"
#include "flamer_records.h"

namespace {

struct Field {
    const char* name;
    size_t offset, size, expected_offset, expected_size;
};

#define FIELD(record, member, offset, size) \
    Field { #member, offsetof(record, member), sizeof(record::member), offset, size }

// The pool element header first, then the particle's own fields packed into
// its tail; a reorder or a changed type moves an offset.
TEST(FlamerRecords, ParticleLayoutIsPinned) {
#if ZARQ_POINTER_64
    const Field fields[] = {
        FIELD(flamer_particle, prev, 0, 8),          FIELD(flamer_particle, next, 8, 8),
        FIELD(flamer_particle, is_free, 16, 1),      FIELD(flamer_particle, state, 17, 1),
        FIELD(flamer_particle, shader_slot, 18, 1),  FIELD(flamer_particle, id, 19, 1),
        FIELD(flamer_particle, position, 20, 12),    FIELD(flamer_particle, vel, 32, 12),
        FIELD(flamer_particle, age, 44, 4),          FIELD(flamer_particle, lifetime, 48, 4),
        FIELD(flamer_particle, damage_scale, 52, 4), FIELD(flamer_particle, size_scale, 56, 4),
        FIELD(flamer_particle, ang_vel, 60, 4),      FIELD(flamer_particle, angle, 64, 4),
        FIELD(flamer_particle, stream_next, 72, 8),  FIELD(flamer_particle, light_anchor, 80, 12),
        FIELD(flamer_particle, light, 96, 8),
    };
    // The size the parameter table states for a particle's memory.
    const size_t record_size = static_cast<size_t>(WP_FLAMER_PARTICLE_BYTES);
#else
    const Field fields[] = {
        FIELD(flamer_particle, prev, 0, 4),          FIELD(flamer_particle, next, 4, 4),
        FIELD(flamer_particle, is_free, 8, 1),       FIELD(flamer_particle, state, 9, 1),
        FIELD(flamer_particle, shader_slot, 10, 1),  FIELD(flamer_particle, id, 11, 1),
        FIELD(flamer_particle, position, 12, 12),    FIELD(flamer_particle, vel, 24, 12),
        FIELD(flamer_particle, age, 36, 4),          FIELD(flamer_particle, lifetime, 40, 4),
        FIELD(flamer_particle, damage_scale, 44, 4), FIELD(flamer_particle, size_scale, 48, 4),
        FIELD(flamer_particle, ang_vel, 52, 4),      FIELD(flamer_particle, angle, 56, 4),
        FIELD(flamer_particle, stream_next, 60, 4),  FIELD(flamer_particle, light_anchor, 64, 12),
        FIELD(flamer_particle, light, 76, 4),
    };
    const size_t record_size = 80;
#endif
    for (const Field& f : fields) {
        EXPECT_EQ(f.offset, f.expected_offset) << f.name;
        EXPECT_EQ(f.size, f.expected_size) << f.name;
    }
    EXPECT_EQ(sizeof(flamer_particle), record_size);
}

TEST(FlamerRecords, StreamLayoutIsPinned) {
#if ZARQ_POINTER_64
    const Field fields[] = {
        FIELD(flamer_client, owner, 0, 4),   FIELD(flamer_client, head, 8, 8),     FIELD(flamer_client, tail, 16, 8),
        FIELD(flamer_client, num_particles, 24, 4), FIELD(flamer_client, flamer, 32, 8),
        FIELD(flamer_client, next_id, 40, 4), FIELD(flamer_client, timer, 44, 4),
        FIELD(flamer_client, sound_stream, 48, 8),
    };
    const size_t record_size = 56;
#else
    const Field fields[] = {
        FIELD(flamer_client, owner, 0, 4),   FIELD(flamer_client, head, 4, 4),     FIELD(flamer_client, tail, 8, 4),
        FIELD(flamer_client, num_particles, 12, 4), FIELD(flamer_client, flamer, 16, 4),
        FIELD(flamer_client, next_id, 20, 4), FIELD(flamer_client, timer, 24, 4),
        FIELD(flamer_client, sound_stream, 28, 4),
    };
    const size_t record_size = 32;
#endif
    for (const Field& f : fields) {
        EXPECT_EQ(f.offset, f.expected_offset) << f.name;
        EXPECT_EQ(f.size, f.expected_size) << f.name;
    }
    EXPECT_EQ(sizeof(flamer_client), record_size);
}

#undef FIELD

// The chain as a list of indices into particles, walked from head; also checks
// that tail is the last one reached and the count is the length.
std::vector<int> Walk(const flamer_client& c, const flamer_particle* particles) {
    std::vector<int> order;
    const flamer_particle* last = nullptr;
    for (const flamer_particle* p = StreamOldest(&c); p != nullptr && order.size() < 16; p = p->stream_next) {
        order.push_back(static_cast<int>(p - particles));
        last = p;
    }
    EXPECT_EQ(c.tail, last);
    EXPECT_EQ(c.num_particles, static_cast<int32_t>(order.size()));
    EXPECT_EQ(StreamIsEmpty(&c), order.empty());
    return order;
}

TEST(FlamerRecords, ChainAppendsAndUnlinksKeepingHeadTailAndCount) {
    struct Case {
        std::vector<int> unlink; // chain positions at the time of each unlink
        std::vector<int> left;
    };
    const Case cases[] = {
        {{0}, {1, 2, 3}},       // the oldest: head moves on
        {{3}, {0, 1, 2}},       // the newest: its predecessor becomes tail
        {{1}, {0, 2, 3}},       // from the middle
        {{1, 1}, {0, 3}},       // two neighbours
        {{0, 0, 0, 0}, {}},     // all, oldest first
        {{3, 2, 1, 0}, {}},     // all, newest first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unlink.size() << " unlinks, first at " << c.unlink[0]);
        flamer_particle particles[4] = {};
        flamer_client stream{};
        StreamReset(&stream);
        EXPECT_EQ(Walk(stream, particles), std::vector<int>{});
        for (flamer_particle& p : particles) {
            p.stream_next = &particles[0]; // stale link: appending clears it
            StreamAppend(&stream, &p);
        }
        ASSERT_EQ(Walk(stream, particles), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(particles[3].stream_next, nullptr);

        std::vector<int> chain = {0, 1, 2, 3};
        for (const int position : c.unlink) {
            flamer_particle* const p = &particles[chain[static_cast<size_t>(position)]];
            flamer_particle* const prev =
                position == 0 ? nullptr : &particles[chain[static_cast<size_t>(position) - 1]];
            StreamUnlink(&stream, prev, p);
            chain.erase(chain.begin() + position);
        }
        EXPECT_EQ(Walk(stream, particles), c.left);
        EXPECT_EQ(stream.head == nullptr, stream.tail == nullptr);

        // Appending after unlinks continues from the new tail.
        flamer_particle extra{};
        StreamAppend(&stream, &extra);
        EXPECT_EQ(stream.tail, &extra);
        EXPECT_EQ(stream.num_particles, static_cast<int32_t>(c.left.size()) + 1);
        EXPECT_EQ(c.left.empty() ? stream.head : particles[c.left.back()].stream_next, &extra);
    }
}

TEST(FlamerRecords, TakingTheOldestEmptiesTheChainInOrder) {
    flamer_particle particles[3] = {};
    flamer_client stream{};
    StreamReset(&stream);
    EXPECT_EQ(StreamTakeOldest(&stream), nullptr);
    for (flamer_particle& p : particles) StreamAppend(&stream, &p);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(StreamTakeOldest(&stream), &particles[i]);
        EXPECT_EQ(stream.num_particles, 2 - i);
    }
    EXPECT_EQ(stream.head, nullptr);
    EXPECT_EQ(stream.tail, nullptr);
    EXPECT_EQ(StreamTakeOldest(&stream), nullptr);
    EXPECT_EQ(stream.num_particles, 0);
}

} // namespace
