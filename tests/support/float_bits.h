// A float's bits and back, for tests that compare results bit for bit.
#ifndef ZAR_TEST_FLOAT_BITS_H
#define ZAR_TEST_FLOAT_BITS_H

#include <cstdint>
#include <cstring>

namespace zarTest {

inline uint32_t ToBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

} // namespace zarTest

#endif // ZAR_TEST_FLOAT_BITS_H
