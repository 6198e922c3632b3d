// zarVec3.h - vector arithmetic on D3DXVECTOR3 for plug-in code (no host
// includes this).
//
// Each operation works per component, x, y, z in that order, and evaluates
// exactly the expression its comment gives: with contraction off, results are
// the same bits as the expression written out per component.
#ifndef ZAR_VEC3_H
#define ZAR_VEC3_H

#include <cmath>

#include <zarq/zarQEngine.h>

// a + b
inline D3DXVECTOR3 zarVec3Add(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3{a.x + b.x, a.y + b.y, a.z + b.z};
}

// a - b
inline D3DXVECTOR3 zarVec3Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3{a.x - b.x, a.y - b.y, a.z - b.z};
}

// a * s
inline D3DXVECTOR3 zarVec3Scale(const D3DXVECTOR3& a, const float s) {
    return D3DXVECTOR3{a.x * s, a.y * s, a.z * s};
}

// a + (b * s)
inline D3DXVECTOR3 zarVec3Madd(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const float s) {
    return D3DXVECTOR3{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

// (s, s, s)
inline D3DXVECTOR3 zarVec3Splat(const float s) { return D3DXVECTOR3{s, s, s}; }

// (a.x * b.x + a.y * b.y) + a.z * b.z
inline float zarVec3Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// sqrt of the dot product with itself
inline float zarVec3Length(const D3DXVECTOR3& a) { return std::sqrt(zarVec3Dot(a, a)); }

// Per component, v where v < a, else a: a NaN in v never replaces a.
inline D3DXVECTOR3 zarVec3Min(const D3DXVECTOR3& a, const D3DXVECTOR3& v) {
    return D3DXVECTOR3{v.x < a.x ? v.x : a.x, v.y < a.y ? v.y : a.y, v.z < a.z ? v.z : a.z};
}

// Per component, v where v > a, else a: a NaN in v never replaces a.
inline D3DXVECTOR3 zarVec3Max(const D3DXVECTOR3& a, const D3DXVECTOR3& v) {
    return D3DXVECTOR3{v.x > a.x ? v.x : a.x, v.y > a.y ? v.y : a.y, v.z > a.z ? v.z : a.z};
}

#endif // ZAR_VEC3_H
