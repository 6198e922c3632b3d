// zarFastMath.h - table-driven reciprocal square root and the colour type.
#ifndef ZAR_FASTMATH_H
#define ZAR_FASTMATH_H

#include <cstdint>

#include <zarq/zarQEngine.h>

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

// The colour operations run per fading particle, so they are inline.

inline D3DXCOLOR::D3DXCOLOR(uint32_t argb) {
    const float k = 1.0f / 255.0f;
    r = static_cast<float>((argb >> 16) & 0xFFu) * k;
    g = static_cast<float>((argb >> 8) & 0xFFu) * k;
    b = static_cast<float>(argb & 0xFFu) * k;
    a = static_cast<float>(argb >> 24) * k;
}

// One channel as a byte; NaN fails both tests and packs as 0.
inline uint32_t zarColorByte(const float c) {
    if (c >= 1.0f) return 255u;
    if (c > 0.0f) return static_cast<uint32_t>(c * 255.0f + 0.5f);
    return 0u;
}

inline D3DXCOLOR::operator uint32_t() const {
    return (zarColorByte(a) << 24) | (zarColorByte(r) << 16) | (zarColorByte(g) << 8) | zarColorByte(b);
}

inline D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2, float s) {
    out->r = (c2->r - c1->r) * s + c1->r;
    out->g = (c2->g - c1->g) * s + c1->g;
    out->b = (c2->b - c1->b) * s + c1->b;
    out->a = (c2->a - c1->a) * s + c1->a;
    return out;
}

#endif // ZAR_FASTMATH_H
