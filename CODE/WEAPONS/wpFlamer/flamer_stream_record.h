// flamer_stream_record.h - the flame stream's data block, the one record of the
// flamer that a host may read (through zarQWorld_GetEntityData of the entity
// Fire returns). Plain data with nothing but the engine contract behind it, so
// the tools read the same definition the plug-in writes; the layout is pinned
// by the flamer's record tests, on 64-bit and with -m32.
#ifndef WP_FLAMER_STREAM_RECORD_H
#define WP_FLAMER_STREAM_RECORD_H

#include <cstddef>
#include <cstdint>

#include <zarq/zarQEngine.h>

class zarFlamerClass;
struct flamer_particle;

// One flame stream: the data block of its engine entity (owned by the engine).
struct flamer_client {
    uint32_t owner;                 // who fires; never 0
#if ZARQ_POINTER_64
    // The padding before head: how many particles were appended far in the
    // pool from the one before them, up to a small limit. A chain that runs
    // through the pool in order is walked without look-ahead.
    uint32_t far_appends;
#endif
    flamer_particle* head;          // oldest particle, null when empty
    flamer_particle* tail;          // newest particle, null when empty
    int32_t num_particles;          // length of the chain
    zarFlamerClass* flamer;         // class whose pool holds the particles
    int32_t next_id;                // emissions so far
    int32_t timer;                  // timer channel, always 0
    zarQSoundStream* sound_stream;  // 3-D sound, or null
};

#if ZARQ_POINTER_64
static_assert(sizeof(flamer_client) == 56, "flamer_client on 64-bit");
static_assert(offsetof(flamer_client, far_appends) == 4 && offsetof(flamer_client, head) == 8,
              "the scatter count fills the padding and moves no field");
#else
static_assert(sizeof(flamer_client) == 32, "flamer_client on 32-bit");
#endif

#endif // WP_FLAMER_STREAM_RECORD_H
