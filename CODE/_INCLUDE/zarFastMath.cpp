// zarFastMath.cpp - the reciprocal-square-root table and its lookups.
#include "internal/zarRSqrtTable.h"
#include <zarq/zarFastMath.h>

#include <cmath>
#include <cstring>

uint32_t rsqrt_table[1024];

namespace {

bool rsqrt_table_built = false;

inline uint32_t FloatBits(const float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline float BitsFloat(const uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Fills the table while the library loads, before anything can call in.
struct RSqrtTableLoader {
    RSqrtTableLoader() { BuildRSqrtTable(); }
};
const RSqrtTableLoader rsqrt_table_loader;

} // namespace

void BuildRSqrtTable() {
    if (rsqrt_table_built) return;
    for (uint32_t i = 0; i < 1024; ++i) {
        // Exponent 126 + i / 512 and the top nine mantissa bits from i: x in [0.5, 2).
        const float x = BitsFloat((0x3F800000u & ~(0x3FFu << 14)) | (i << 14));
        const float y = static_cast<float>(1.0 / std::sqrt(static_cast<double>(x)));
        // 1.0 has an empty mantissa; keep the entry just below it instead.
        rsqrt_table[i] = y == 1.0f ? 0x7FE000u : (FloatBits(y) & 0x7FE000u);
    }
    rsqrt_table_built = true;
}

float FastRSqrt(float v) {
    const uint32_t b = FloatBits(v);
    const uint32_t index = (b >> 14) & 0x3FFu;
    const uint32_t exponent = ((0xBE000000u - (b & 0x7F800000u)) >> 1) & 0x7F800000u;
    return BitsFloat(exponent | rsqrt_table[index]);
}

float FastRLength(const D3DXVECTOR3& v) { return FastRSqrt(v.z * v.z + v.y * v.y + v.x * v.x); }

void FastNormalize(D3DXVECTOR3& v) {
    const float k = FastRLength(v);
    v.x *= k;
    v.y *= k;
    v.z *= k;
}
