// flamer_records.h - the particle record and the stream's chain of particles
// (the stream record itself is in flamer_stream_record.h).
#ifndef WP_FLAMER_RECORDS_H
#define WP_FLAMER_RECORDS_H

#include <cstddef>
#include <cstdint>

#include <zarq/zarBlockPool.h>
#include <zarq/zarQEngine.h>

#include "flamer_stream_record.h"

struct flamer_particle;

enum : uint8_t {
    PARTICLE_MASTER = 1,          // tests its path for collisions
    PARTICLE_FOLLOWER = 2,        // moves blindly behind a master
    PARTICLE_FROZEN = 3,          // a master that hit something
    PARTICLE_FROZEN_FOLLOWER = 4, // a follower frozen with its master
    PARTICLE_SMOKE = 5,           // an expired particle rising as smoke
};

// One particle: an element of the class's pool. The first three fields are
// the pool's element header (zarBlockPoolElement); only the pool touches them.
struct flamer_particle {
    zarBlockPoolElement* prev;
    zarBlockPoolElement* next;
    uint8_t is_free;

    uint8_t state;            // PARTICLE_*
    uint8_t shader_slot;      // flame shader slot 0-3
    uint8_t id;               // emission number modulo 256
    D3DXVECTOR3 position;     // world units
    D3DXVECTOR3 vel;          // world units per time unit
    int32_t age;              // ticks since emission or since turning to smoke
    int32_t lifetime;         // expires in the first update where age exceeds it
    float damage_scale;       // multiplies the class's damage; 0 for smoke
    float size_scale;         // random factor on the sprite size
    float ang_vel;            // degrees per time unit
    float angle;              // degrees
#if ZARQ_POINTER_64
    // The padding before stream_next: where in the pool the particle some
    // places further down the chain lay at the last update, as a byte offset
    // from the pool's block. Only ever prefetched, never followed: a stale
    // value costs a cache miss, nothing else.
    uint32_t chain_ahead;
#endif
    flamer_particle* stream_next; // next newer particle, null for the tail
    D3DXVECTOR3 light_anchor; // emission position, handed to the light
    zarQEntityRef* light;     // dynamic light, or null
};

static_assert(offsetof(flamer_particle, prev) == offsetof(zarBlockPoolElement, prev), "pool header");
static_assert(offsetof(flamer_particle, next) == offsetof(zarBlockPoolElement, next), "pool header");
static_assert(offsetof(flamer_particle, is_free) == offsetof(zarBlockPoolElement, is_free), "pool header");
static_assert(offsetof(flamer_particle, state) == offsetof(zarBlockPoolElement, is_free) + 1,
              "particle data packs into the header's tail");
#if ZARQ_POINTER_64
static_assert(sizeof(flamer_particle) <= 104, "flamer_particle stays within 104 bytes");
static_assert(offsetof(flamer_particle, chain_ahead) == 68 && offsetof(flamer_particle, stream_next) == 72,
              "the look-ahead hint fills the padding and moves no field");
#else
static_assert(offsetof(flamer_particle, position) == 12 && offsetof(flamer_particle, age) == 36 &&
                  offsetof(flamer_particle, stream_next) == 60 && offsetof(flamer_particle, light) == 76 &&
                  sizeof(flamer_particle) == 80,
              "flamer_particle on 32-bit");
#endif

// ---- the stream's chain ------------------------------------------------------
// head -> ... -> tail through stream_next, oldest first, and its length. These
// operations are the only code that changes head, tail and num_particles, so
// the three always agree.

// Appends counted far before a chain is walked with look-ahead.
constexpr uint32_t kFarAppends = 4;

// An empty chain, as a new stream has.
inline void StreamReset(flamer_client* client) {
    client->head = nullptr;
    client->tail = nullptr;
    client->num_particles = 0;
#if ZARQ_POINTER_64
    client->far_appends = 0;
#endif
}

// Whether the chain has been scattered through the pool by its appends.
inline bool StreamIsScattered(const flamer_client* client) {
#if ZARQ_POINTER_64
    return client->far_appends >= kFarAppends;
#else
    (void)client;
    return false;
#endif
}

// The oldest particle, or null when the stream is empty.
inline flamer_particle* StreamOldest(const flamer_client* client) { return client->head; }

inline bool StreamIsEmpty(const flamer_client* client) { return client->head == nullptr; }

// Appends p as the newest particle.
inline void StreamAppend(flamer_client* client, flamer_particle* p) {
    p->stream_next = nullptr;
    if (client->tail != nullptr) {
#if ZARQ_POINTER_64
        // Within a few elements after the tail the processor's own prefetch
        // follows the walk.
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(client->tail);
        if (ahead > 4 * sizeof(flamer_particle) && client->far_appends < kFarAppends) client->far_appends += 1;
#endif
        client->tail->stream_next = p;
    } else {
        client->head = p;
    }
    client->tail = p;
    client->num_particles += 1;
}

// Unlinks p, whose predecessor in the chain is prev (null when p is the oldest).
// p's own stream_next is left as it was.
inline void StreamUnlink(flamer_client* client, flamer_particle* prev, flamer_particle* p) {
    flamer_particle* const next = p->stream_next;
    if (prev != nullptr) {
        prev->stream_next = next;
    } else {
        client->head = next;
    }
    if (client->tail == p) client->tail = prev;
    client->num_particles -= 1;
}

// Unlinks and returns the oldest particle; null when the stream is empty.
inline flamer_particle* StreamTakeOldest(flamer_client* client) {
    flamer_particle* const p = client->head;
    if (p != nullptr) StreamUnlink(client, nullptr, p);
    return p;
}

inline flamer_particle* AsParticle(zarBlockPoolElement* element) {
    return reinterpret_cast<flamer_particle*>(element);
}
inline zarBlockPoolElement* AsElement(flamer_particle* particle) {
    return reinterpret_cast<zarBlockPoolElement*>(particle);
}

#endif // WP_FLAMER_RECORDS_H
