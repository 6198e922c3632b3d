// zarFastMath.cpp - the reciprocal-square-root table and its lookups.
#include "internal/zarRSqrtTable.h"
#include <zarq/zarFastMath.h>

#include <cmath>
#include <cstring>

using zarq::detail::BuildRSqrtTable;
using zarq::detail::rsqrt_table;

uint32_t zarq::detail::rsqrt_table[1024];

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

void zarq::detail::BuildRSqrtTable() {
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
