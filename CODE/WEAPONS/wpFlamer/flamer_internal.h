// flamer_internal.h - what the flamer's own sources share and nothing else:
// no host includes this (the white-box suites do).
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

// |rate| without the overflow of negating the most negative int: negative
// selection rates select like their absolute value.
inline uint32_t RateMagnitude(int32_t rate) {
    return rate < 0 ? 0u - static_cast<uint32_t>(rate) : static_cast<uint32_t>(rate);
}

// Whether n is a multiple of rate, the rule of every "every rate-th" choice
// (masters, smoke, lights). Zero has no non-zero multiples, so a rate of 0
// selects 0 alone and never divides.
inline bool IsMultipleOfRate(uint32_t n, int32_t rate) {
    const uint32_t magnitude = RateMagnitude(rate);
    return magnitude == 0 ? n == 0 : n % magnitude == 0;
}

// Only leading and frozen particles bound the stream's box: followers trail
// behind a master and smoke deals no damage.
inline bool BoundsTheBox(const flamer_particle* p) {
    return p->state == PARTICLE_MASTER || p->state == PARTICLE_FROZEN;
}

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

// Id of the engine variable "n_LocalOnly".
extern int32_t local_only_var;

// Random draws shared by emission and simulation.
float VariationFactor(int32_t percent);
float RandomSign();
float RandomDegrees();

// Row-vector rotation matrices, written from their formulas.
struct D3DXMATRIX {
    float m[4][4];
};
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);

// Source tag of the flamer's tracked allocations.
#define WP_FLAMER_SOURCE "CODE/WEAPONS/wpFlamer/wpFlamer"

#endif // WP_FLAMER_INTERNAL_H
