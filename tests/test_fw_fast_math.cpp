// Table-driven reciprocal square root, normalisation and the colour type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "float_bits.h"
#include "internal/zarRSqrtTable.h"
#include <zarq/zarFastMath.h>

namespace {

using zarq::detail::BuildRSqrtTable;
using zarq::detail::rsqrt_table;

using zarTest::FromBits;
using zarTest::ToBits;

// Checks the table-driven reciprocal square root against long double arithmetic, then the vector
// helpers built on it, and last the conversion of colours between packed 32-bit words and four
// floats. Comparisons are exact apart from the sweep over exponents, which allows a relative
// error. The table is one global shared by these tests, so a test that alters an entry has to put
// it back.
TEST(FastMath, TheTableIsFilledWhenTheLibraryLoads) {
    // No test calls the build before this; the static initialiser did.
    // Entry i covers x = (1 + (i mod 512) / 512) / 2 for i < 512, twice that
    // above: the top ten mantissa bits of 1/sqrt(x) as a float, except where
    // that is exactly 1 (entry 512).
    for (uint32_t i = 0; i < 1024; ++i) {
        const long double x = (1.0L + static_cast<long double>(i % 512u) / 512.0L) * (i < 512u ? 0.5L : 1.0L);
        const float y = static_cast<float>(1.0L / std::sqrt(x));
        // A float of exactly 1 has an all-zero mantissa, so the mask alone would give 0. The entry
        // has all ten bits set instead, which is why FastRSqrt(1.0f) is 1.9990234375 / 2 =
        // 0.99951171875 and not 1.
        const uint32_t expected = y == 1.0f ? 0x7FE000u : (ToBits(y) & 0x7FE000u);
        EXPECT_EQ(rsqrt_table[i], expected) << i;
    }
}

TEST(FastMath, ASecondBuildDoesNothing) {
    const uint32_t kept = rsqrt_table[100];
    // The marker has bits below the 0x7FE000 mask, so no built entry can equal it and a second
    // fill would show.
    rsqrt_table[100] = 0x12345u;
    BuildRSqrtTable();
    EXPECT_EQ(rsqrt_table[100], 0x12345u);
    rsqrt_table[100] = kept;
}

TEST(FastMath, RSqrtGivesTheDocumentedValues) {
    struct Case {
        float v, expected;
    };
    // Results are cut, not rounded: 1/sqrt(2) is 1.41421 / 2, ten mantissa bits keep 1 + 424/1024
    // = 1.4140625, and half of that is 0.70703125.
    const Case cases[] = {
        {1.0f, 0.99951171875f}, {4.0f, 0.499755859375f},     {0.25f, 1.9990234375f},
        {2.0f, 0.70703125f},    {100.0f, 0.0999755859375f},
    };
    for (const Case& c : cases) EXPECT_EQ(FastRSqrt(c.v), c.expected) << c.v;
}

TEST(FastMath, RSqrtStaysWithinATenthOfAPercentOverEveryNormalExponent) {
    double worst = 0.0;
    // Exponent 0 (zero and subnormals) and 255 (infinity and NaN) are outside the promise. The odd
    // step below gives 2047 mantissas per exponent with varied low bits.
    for (uint32_t exponent = 1; exponent < 255; ++exponent) {
        for (uint32_t mantissa = 0; mantissa < (1u << 23); mantissa += 4099u) {
            const float v = FromBits((exponent << 23) | mantissa);
            const double exact = 1.0 / std::sqrt(static_cast<double>(v));
            const double error = std::fabs(static_cast<double>(FastRSqrt(v)) / exact - 1.0);
            if (error > worst) worst = error;
        }
    }
    EXPECT_LE(worst, 0.001);
}

TEST(FastMath, RLengthIsTheRSqrtOfTheSquaredLength) {
    const D3DXVECTOR3 vectors[] = {{3.0f, 0.0f, 4.0f}, {1.0f, 2.0f, 2.0f}, {-0.1f, 7.5f, 1e3f}};
    // Float addition depends on order, so the sum here runs z, y, x to allow an exact comparison.
    for (const D3DXVECTOR3& v : vectors) EXPECT_EQ(FastRLength(v), FastRSqrt(v.z * v.z + v.y * v.y + v.x * v.x));
    EXPECT_EQ(FastRLength(D3DXVECTOR3{3.0f, 0.0f, 4.0f}), FastRSqrt(25.0f));
}

TEST(FastMath, NormalizeScalesByTheReciprocalLength) {
    D3DXVECTOR3 v{3.0f, 0.0f, 4.0f};
    FastNormalize(v);
    // FastRSqrt(25) is 0.199951171875, slightly under 0.2; times 3 and times 4 it gives these two
    // components.
    EXPECT_EQ(v.x, 0.599853515625f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.7998046875f);

    // A zero vector must come back as zero; scaling it by an infinite factor would give NaN.
    D3DXVECTOR3 zero{0.0f, 0.0f, 0.0f};
    FastNormalize(zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
}

TEST(FastMath, ColourFromARGBScalesEachByteInItsChannel) {
    const float k = 1.0f / 255.0f;
    const D3DXCOLOR c(0x11223344u);
    EXPECT_EQ(c.a, 0x11 * k);
    EXPECT_EQ(c.r, 0x22 * k);
    EXPECT_EQ(c.g, 0x33 * k);
    EXPECT_EQ(c.b, 0x44 * k);
    const D3DXCOLOR white(0xFFFFFFFFu);
    EXPECT_EQ(white.r, 1.0f);
    EXPECT_EQ(white.a, 1.0f);
}

TEST(FastMath, EveryByteSurvivesTheRoundTripInEveryChannel) {
    for (uint32_t b = 0; b < 256; ++b) {
        // The first word has the same byte everywhere; the second differs by channel, so swapped
        // channels show. For b = 1 it is 0x01FE5B25.
        const uint32_t words[] = {
            b * 0x01010101u,
            (b << 24) | ((255u - b) << 16) | ((b ^ 0x5Au) << 8) | ((b * 37u) & 0xFFu),
        };
        for (const uint32_t w : words) EXPECT_EQ(static_cast<uint32_t>(D3DXCOLOR(w)), w) << std::hex << w;
    }
}

TEST(FastMath, PackingClampsRoundsAndPlacesTheChannels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        D3DXCOLOR c;
        uint32_t expected;
    };
    // Initialisers run r, g, b, a while the word is packed a, r, g, b. Each channel is clamped to
    // 0..1, scaled and rounded: 0.5 * 255 = 127.5 becomes 0x80. NaN packs as 0.
    const Case cases[] = {
        {{1.2f, 0.0f, 0.0f, 0.0f}, 0x00FF0000u},  {{0.0f, 1.2f, 0.0f, 0.0f}, 0x0000FF00u},
        {{0.0f, 0.0f, 1.2f, 0.0f}, 0x000000FFu},  {{0.0f, 0.0f, 0.0f, 1.2f}, 0xFF000000u},
        {{-0.3f, -0.3f, -0.3f, -0.3f}, 0u},       {{0.5f, 0.5f, 0.5f, 0.5f}, 0x80808080u},
        {{0.2f, 0.0f, 0.0f, 1.0f}, 0xFF330000u},  {{0.999f, 0.001f, 0.0f, 0.0f}, 0x00FF0000u},
        {{nan, nan, nan, nan}, 0u},               {{inf, -inf, 0.0f, nan}, 0x00FF0000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(c.c), c.expected) << c.c.r << ' ' << c.c.g << ' ' << c.c.b << ' ' << c.c.a;
}

TEST(FastMath, LerpMixesEachChannel) {
    const D3DXCOLOR clear(0x00FFFFFFu);
    const D3DXCOLOR white(0xFFFFFFFFu);
    D3DXCOLOR out;
    EXPECT_EQ(D3DXColorLerp(&out, &clear, &white, 0.5f), &out);
    EXPECT_EQ(static_cast<uint32_t>(out), 0x80FFFFFFu);
    D3DXColorLerp(&out, &clear, &white, 0.25f);
    EXPECT_EQ(static_cast<uint32_t>(out), 0x40FFFFFFu);

    const D3DXCOLOR black(0.0f, 0.0f, 0.0f, 0.0f);
    const D3DXCOLOR mix(1.0f, 0.5f, 0.25f, 0.125f);
    D3DXColorLerp(&out, &black, &mix, 0.5f);
    EXPECT_EQ(out.r, 0.5f);
    EXPECT_EQ(out.g, 0.25f);
    EXPECT_EQ(out.b, 0.125f);
    EXPECT_EQ(out.a, 0.0625f);
    D3DXColorLerp(&out, &mix, &black, 0.0f);
    EXPECT_EQ(out.r, 1.0f);
    EXPECT_EQ(out.a, 0.125f);
}

} // namespace
