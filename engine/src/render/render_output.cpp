// render_output.cpp - image output: the picture's light to bytes.
#include <algorithm>
#include <vector>

#include "render_internal.h"

namespace zarHost {
namespace render {

namespace {

// The tone curve, channel by channel: linear up to the knee, then a shoulder
// that nears 1 without reaching it. Dense additive flame saturates one channel
// after another (red, then green: yellow-white) and stays coloured instead of
// clipping flat; rising everywhere, so added light never darkens a pixel.
inline uint8_t ToByte(float v) {
    constexpr float kKnee = 0.6f, kRoom = 1.0f - kKnee;
    if (v > kKnee) v = kKnee + (v - kKnee) / (1.0f + (v - kKnee) / kRoom);
    return static_cast<uint8_t>(static_cast<int>(Clamp01(v) * 255.0f + 0.5f));
}

} // namespace

Image ToImage(const std::vector<Vec>& color, uint32_t width, uint32_t height) {
    Image image;
    const size_t pixels = static_cast<size_t>(width) * height;
    image.width = width;
    image.height = height;
    image.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const Vec c = color[i];
        image.rgb[i * 3 + 0] = ToByte(c.x);
        image.rgb[i * 3 + 1] = ToByte(c.y);
        image.rgb[i * 3 + 2] = ToByte(c.z);
    }
    return image;
}

} // namespace render
} // namespace zarHost
