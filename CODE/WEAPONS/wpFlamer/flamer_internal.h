// flamer_internal.h - small helpers shared by the flamer's own sources only
// (no host includes this).
#ifndef WP_FLAMER_INTERNAL_H
#define WP_FLAMER_INTERNAL_H

#include <cstdint>

#include "zarWeaponClass.h"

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

#endif // WP_FLAMER_INTERNAL_H
