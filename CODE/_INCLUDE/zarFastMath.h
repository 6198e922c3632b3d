// zarFastMath.h - table-driven reciprocal square root and the colour type.
#ifndef ZAR_FASTMATH_H
#define ZAR_FASTMATH_H

#include <cstdint>

#include "zarQEngine.h"

// 1024 words, the top ten mantissa bits of 1/sqrt(x) for x in [0.5, 2); filled
// once by a static initialiser when the library is loaded.
extern uint32_t rsqrt_table[1024];
// Fills rsqrt_table; a second request does nothing.
void BuildRSqrtTable();

// Approximate 1/sqrt(v) for positive finite v: ten significant mantissa bits.
float FastRSqrt(float v);
// FastRSqrt(z*z + y*y + x*x).
float FastRLength(const D3DXVECTOR3& v);
// Scales v by FastRLength(v); the zero vector stays zero.
void FastNormalize(D3DXVECTOR3& v);

// Colour of four floats, 0 none to 1 full.
struct D3DXCOLOR {
    float r, g, b, a;
    D3DXCOLOR() = default;
    constexpr D3DXCOLOR(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    // From an ARGB word: each byte times the float nearest 1/255.
    explicit D3DXCOLOR(uint32_t argb);
    // To an ARGB word: >= 1 gives 255, <= 0 gives 0, else c * 255 + 0.5 cut.
    explicit operator uint32_t() const;
};
static_assert(sizeof(D3DXCOLOR) == 16, "D3DXCOLOR");

// out = (c2 - c1) * s + c1, channel by channel in r, g, b, a order.
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2, float s);

#endif // ZAR_FASTMATH_H
