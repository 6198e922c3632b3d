// jpeg.h - JPEG pictures for the live view of flamer-tune.
#ifndef TUNE_JPEG_H
#define TUNE_JPEG_H

#include <cstdint>
#include <vector>

#include <zarq/host/zarRenderer.h>

namespace zarTune {

// Baseline JPEG bytes of an RGB picture through libjpeg-turbo, quality 1..100;
// empty for a malformed picture (no pixels, or fewer bytes than its size).
std::vector<uint8_t> EncodeJpeg(const zarHost::Image& image, int quality);

} // namespace zarTune

#endif // TUNE_JPEG_H
