// render_output.cpp - image output: the picture's light to bytes.
#include <algorithm>
#include <vector>

#include "render_internal.h"

namespace zarHost {
namespace render {

namespace {

// Linear up to 0.8, then a soft knee towards white, so dense fire keeps its
// yellow and orange instead of clipping flat; rising everywhere, so added
// light never darkens a pixel.
inline uint8_t ToByte(float v) {
    constexpr float kKnee = 0.8f, kRoom = 1.0f - kKnee;
    if (v > kKnee) v = kKnee + (v - kKnee) / (1.0f + (v - kKnee) / kRoom);
    return static_cast<uint8_t>(static_cast<int>(Clamp01(v) * 255.0f + 0.5f));
}

} // namespace

// Light beyond white spills into the other channels.
Image ToImage(const std::vector<Vec>& color, uint32_t width, uint32_t height) {
    Image image;
    const size_t pixels = static_cast<size_t>(width) * height;
    image.width = width;
    image.height = height;
    image.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const Vec c = color[i];
        const float peak = std::max(c.x, std::max(c.y, c.z));
        const float spill = peak > 1.0f ? (peak - 1.0f) * 0.3f : 0.0f;
        image.rgb[i * 3 + 0] = ToByte(c.x + spill);
        image.rgb[i * 3 + 1] = ToByte(c.y + spill);
        image.rgb[i * 3 + 2] = ToByte(c.z + spill);
    }
    return image;
}

} // namespace render
} // namespace zarHost
