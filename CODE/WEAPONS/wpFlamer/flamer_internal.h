// flamer_internal.h - small helpers shared by the flamer's own sources only
// (no host includes this).
#ifndef WP_FLAMER_INTERNAL_H
#define WP_FLAMER_INTERNAL_H

#include <cstdint>

#include "flamer_records.h"
#include "zarVec3.h"
#include <zarq/zarWeaponClass.h>

class zarFlamerClass;

// A time parameter scaled by a variation factor, as whole ticks cut toward
// zero. Products beyond the 32-bit range stop at its end (the plain cast would
// be undefined there), the same rule as for damage.
inline int32_t ScaledTicks(int32_t ticks, float factor) {
    return zarDamageToInt(static_cast<float>(ticks) * factor);
}

// A tick count held at the 32-bit range instead of wrapping: an age that
// wrapped to a negative value would never expire.
inline int32_t HeldTicks(int64_t ticks) {
    if (ticks > INT32_MAX) return INT32_MAX;
    if (ticks < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(ticks);
}

// a - b in whole ticks, exact for every pair of 32-bit values; within the
// 32-bit range it converts to the same float as the plain difference.
inline int64_t TickSpan(int32_t a, int32_t b) { return static_cast<int64_t>(a) - static_cast<int64_t>(b); }

// ---- walking a chain scattered through the pool ------------------------------
// A churned pool scatters every chain, so each step along stream_next would
// wait for memory. On a chain its appends have scattered (StreamIsScattered)
// the update pass leaves in every particle a hint to the particle
// kChainLookAhead places further on (chain_ahead), and every walk prefetches
// along the hints: the chain is in cache by the time the walk gets there.

constexpr uint32_t kChainLookAhead = 16; // a power of two

class chain_look_ahead {
public:
    explicit chain_look_ahead(const zarBlockPool* pool)
        : block_(pool != nullptr ? pool->block : nullptr),
          bytes_(pool != nullptr && pool->block != nullptr ? static_cast<uint64_t>(pool->capacity) * pool->element_size
                                                           : 0) {}

    // Fetches the lines of the particle that p's hint names, for reading
    // (render) or for writing (update). A hint outside the block is ignored.
    template <int ForWriting>
    void Prefetch(const flamer_particle* p) const {
#if ZARQ_POINTER_64
        const uint32_t at = p->chain_ahead;
        if (at < bytes_) {
            // state .. stream_next, what both passes read, spans two lines
            // at most: the first and the last byte of it.
            const uint8_t* const q = block_ + at;
            __builtin_prefetch(q + offsetof(flamer_particle, state), ForWriting, 3);
            __builtin_prefetch(q + offsetof(flamer_particle, stream_next) + sizeof(flamer_particle*) - 1, ForWriting,
                               3);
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

    // A new particle names no one yet.
    static void Clear(flamer_particle* p) {
#if ZARQ_POINTER_64
        p->chain_ahead = 0u;
#else
        (void)p;
#endif
    }

private:
    // Unused where records have no room for hints.
    [[maybe_unused]] const uint8_t* block_;
    [[maybe_unused]] uint64_t bytes_;
};

// The box around a stream's leading and frozen particles, gathered in chain
// order by the update pass, so that refitting needs no second walk.
struct flamer_bounds {
    D3DXVECTOR3 lo = {1e38f, 1e38f, 1e38f};
    D3DXVECTOR3 hi = {-1e38f, -1e38f, -1e38f};
    bool counted = false;

    void Add(const D3DXVECTOR3& position) {
        counted = true;
        lo = zarVec3Min(lo, position);
        hi = zarVec3Max(hi, position);
    }
};

// Sets the stream entity's box from the bounds of its particles (nothing when
// none counted) and moves the sound there.
void FitStreamBox(const zarFlamerClass& flamer, flamer_client* client, zarQEntityRef* entity,
                  const flamer_bounds& bounds);

#endif // WP_FLAMER_INTERNAL_H
