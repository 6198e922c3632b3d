// video.h - the demo's animation with its sound as WebM (VP8 and Opus),
// through FFmpeg's libavformat and libavcodec.
#ifndef ZAR_DEMO_VIDEO_H
#define ZAR_DEMO_VIDEO_H

#include <cstdint>
#include <string>
#include <vector>

#include <zarq/host/zarRenderer.h>

namespace zarDemo {

// The file's bytes: every picture shown for frame_ms, the soundtrack (48 kHz
// stereo, interleaved) beside them. Pictures are cut to even sides. Empty
// with the reason on failure.
std::vector<uint8_t> EncodeWebm(const std::vector<zarHost::Image>& pictures, uint32_t frame_ms,
                                const std::vector<float>& stereo, std::string* error);

} // namespace zarDemo

#endif // ZAR_DEMO_VIDEO_H
