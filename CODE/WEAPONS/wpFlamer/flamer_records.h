// flamer_records.h - the particle record, the stream's chain of particles and
// the one walk along it that every pass uses (the stream record itself is in
// flamer_stream_record.h).
#ifndef WP_FLAMER_RECORDS_H
#define WP_FLAMER_RECORDS_H

#include <cstddef>
#include <cstdint>

#include <zarq/zarBlockPool.h>
#include <zarq/zarQEngine.h>

#include "flamer_stream_record.h"
#include "wpFlamerParams.h"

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
static_assert(sizeof(flamer_particle) == WP_FLAMER_PARTICLE_BYTES, "the parameter table states a particle's memory");
static_assert(offsetof(flamer_particle, chain_ahead) == 68 && offsetof(flamer_particle, stream_next) == 72,
              "the look-ahead hint fills the padding and moves no field");
#else
static_assert(sizeof(flamer_particle) <= WP_FLAMER_PARTICLE_BYTES, "the parameter table states a particle's memory");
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

// Appends p as the newest particle; a new particle names no one ahead yet.
inline void StreamAppend(flamer_client* client, flamer_particle* p) {
    p->stream_next = nullptr;
#if ZARQ_POINTER_64
    p->chain_ahead = 0u;
#endif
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

// Visits the unbroken run of followers after p, nearest first: the particles
// a master carries with it when it freezes.
template <class Visit>
inline void StreamFollowersAfter(flamer_particle* p, Visit&& visit) {
    for (flamer_particle* q = p->stream_next; q != nullptr && q->state == PARTICLE_FOLLOWER; q = q->stream_next)
        visit(q);
}

// ---- walking the chain -------------------------------------------------------
// A churned pool scatters every chain, so each step along stream_next would
// wait for memory. On a chain its appends have scattered (StreamIsScattered)
// the update's walk leaves in every particle a hint to the particle
// kChainLookAhead places further on (chain_ahead), and every walk prefetches
// along the hints: the chain is in cache by the time the walk gets there. A
// chain that runs through the pool in order is walked plainly, since the
// processor's own prefetch keeps up with it.

constexpr uint32_t kChainLookAhead = 16; // a power of two

class chain_look_ahead {
public:
    explicit chain_look_ahead(const zarBlockPool* pool)
        : block_(pool != nullptr ? pool->block : nullptr),
          bytes_(pool != nullptr && pool->block != nullptr ? static_cast<uint64_t>(pool->capacity) * pool->element_size
                                                           : 0) {}

    // Fetches the lines of the particle that p's hint names. A hint outside
    // the block is ignored. Always inlined: a call to it, which has no
    // visible effect, would be dropped as dead by the optimiser.
    __attribute__((always_inline)) void Prefetch(const flamer_particle* p) const {
#if ZARQ_POINTER_64
        const uint32_t at = p->chain_ahead;
        if (at < bytes_) {
            // state .. stream_next, what every pass reads, spans two lines
            // at most: the first and the last byte of it.
            const uint8_t* const q = block_ + at;
            __builtin_prefetch(q + offsetof(flamer_particle, state), 0, 3);
            __builtin_prefetch(q + offsetof(flamer_particle, stream_next) + sizeof(flamer_particle*) - 1, 0, 3);
        }
#else
        (void)p;
#endif
    }

    // Records in p that q lies kChainLookAhead places after it.
    void Hint(flamer_particle* p, const flamer_particle* q) const {
#if ZARQ_POINTER_64
        const uint64_t at = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(q) - reinterpret_cast<uintptr_t>(block_));
        const uint32_t hint = at <= UINT32_MAX ? static_cast<uint32_t>(at) : 0u;
        // Mostly the hint is right already; not storing it then keeps the
        // store queue free for the pass's own writes.
        if (p->chain_ahead != hint) p->chain_ahead = hint;
#else
        (void)p;
        (void)q;
#endif
    }

private:
    // Unused where records have no room for hints.
    [[maybe_unused]] const uint8_t* block_;
    [[maybe_unused]] uint64_t bytes_;
};

// What a walk does besides visiting: a reading walk only follows the hints;
// the updating walk may unlink the particle it visits and keeps the hints.
enum class stream_walk_mode { reading, updating };

// Where a walk stands, handed to each visit with the particle it visits.
// Hinted tells the visit, at compile time, which traversal it is in. Made
// afresh for every visit from what the walk keeps in registers, and two
// words, so that a visit may hand a copy on out of line in registers too.
template <bool Hinted>
class stream_step {
public:
    static constexpr bool kHinted = Hinted;

    stream_step(flamer_particle* prev, uint32_t position) : prev_(prev), position_(position) {}

    // The visited particle's place in the chain as the walk began: the
    // particles kept and removed before it.
    uint32_t Position() const { return position_; }

    // Takes the visited particle p out of client's chain; the updating visit
    // that does so answers false, and the walk goes on with the particle
    // after p.
    void Unlink(flamer_client* client, flamer_particle* p) const { StreamUnlink(client, prev_, p); }

private:
    flamer_particle* prev_; // the last particle kept, null at the head
    uint32_t position_;
};

// One walk of the chain, its traversal fixed at compile time.
template <stream_walk_mode Mode, bool Hinted, class Visit>
__attribute__((always_inline)) inline void StreamWalkAs(flamer_client* client, const chain_look_ahead& ahead,
                                                        Visit& visit) {
    flamer_particle* prev = nullptr;   // the last particle kept
    uint32_t position = 0;             // of p, as the walk began
    flamer_particle* behind = nullptr; // kept kChainLookAhead places before p
    uint32_t kept = 0;
    flamer_particle* p = StreamOldest(client);
    while (p != nullptr) {
        if (Hinted) ahead.Prefetch(p);
        if constexpr (Mode == stream_walk_mode::updating) {
            // Read first: the visit may unlink p and give it back to the pool.
            flamer_particle* const following = p->stream_next;
            if (visit(p, stream_step<Hinted>(prev, position))) {
                if (Hinted) {
                    // Everything between behind and p is relinked already, so
                    // behind's stream_next leads to the next particle kept.
                    // Past the chain's first few, every particle kept hints:
                    // that path is the one laid out straight.
                    if (__builtin_expect(kept >= kChainLookAhead, 1)) {
                        ahead.Hint(behind, p);
                        behind = behind->stream_next;
                    } else if (kept++ == 0) {
                        behind = p;
                    }
                }
                prev = p;
            }
            ++position;
            p = following;
        } else {
            visit(static_cast<const flamer_particle*>(p));
            p = p->stream_next;
        }
    }
}

// Walks client's chain oldest first and hands visit every particle p; on a
// scattered chain it prefetches along the hints, and the updating walk keeps
// them. A reading walk calls visit(const p) and changes nothing; the updating
// walk calls visit(p, step), which answers whether p stays in the chain.
template <stream_walk_mode Mode = stream_walk_mode::reading, class Visit>
__attribute__((always_inline)) inline void StreamWalk(flamer_client* client, const zarBlockPool* pool,
                                                      Visit&& visit) {
    const chain_look_ahead ahead(pool);
    if (StreamIsScattered(client))
        StreamWalkAs<Mode, true>(client, ahead, visit);
    else
        StreamWalkAs<Mode, false>(client, ahead, visit);
}

inline flamer_particle* AsParticle(zarBlockPoolElement* element) {
    return reinterpret_cast<flamer_particle*>(element);
}
inline zarBlockPoolElement* AsElement(flamer_particle* particle) {
    return reinterpret_cast<zarBlockPoolElement*>(particle);
}

#endif // WP_FLAMER_RECORDS_H
