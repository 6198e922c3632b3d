// zarWeaponClass.h - the weapon base, for plug-in code.
//
// The class itself is part of the host interface (zarQHost.h); this header adds
// what weapon code inside a plug-in shares.
#ifndef ZAR_WEAPONCLASS_H
#define ZAR_WEAPONCLASS_H

#include <cmath>
#include <cstdint>

#include <zarq/zarQObjClass.h>

// A damage product as a whole number, cut toward zero. Beyond the 32-bit range
// the cast is undefined (x86 turns it into the most negative value, a heal),
// so such a product stops at the range's end; NaN deals nothing.
inline int32_t zarDamageToInt(const float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

#endif // ZAR_WEAPONCLASS_H
