// record.h - the last seconds of the live view, kept to be shared as an
// animated WebP.
//
// The simulation thread offers every frame it publishes; the recorder keeps
// every other one at half size (a few seconds cost a few tens of MB, not
// hundreds). Any thread may encode what is kept; encoding runs outside the
// lock, so the simulation never waits for it.
#ifndef TUNE_RECORD_H
#define TUNE_RECORD_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <zarq/host/zarRenderer.h>

namespace zarTune {

class FrameRecorder {
public:
    static constexpr int32_t kSeconds = 6;      // the most a recording holds
    static constexpr int32_t kFramesPerSecond = 30;
    static constexpr int32_t kFrameMs = 1000 / kFramesPerSecond;

    // frame_ms is the real time between two offered frames.
    explicit FrameRecorder(int32_t frame_ms = 16);
    void SetFrameMs(int32_t frame_ms);
    void Offer(const zarHost::Image& image);
    // The kept frames of the last `seconds` (1..kSeconds) as an animated WebP; empty
    // when nothing was kept or encoding failed. frames is set to the count encoded.
    std::vector<uint8_t> EncodeLast(int32_t seconds, uint32_t* frames) const;
    size_t Kept() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<const zarHost::Image>> kept_;
    int32_t keep_every_ = 2; // offered frames per kept one
    int32_t offered_ = 0;
};

// The picture at half width and height (each 2x2 block averaged); pictures
// smaller than 320 wide are returned as they are.
zarHost::Image HalfSize(const zarHost::Image& image);

} // namespace zarTune

#endif // TUNE_RECORD_H
