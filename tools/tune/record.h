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

// What an encoding held.
struct Recording {
    std::vector<uint8_t> webp; // empty when nothing was kept or encoding failed
    uint32_t frames = 0;       // frames encoded
    uint32_t distinct = 0;     // of them, pictures unlike the one before (the first counts)
    uint64_t first = 0, last = 0; // the range encoded, in Offer's numbering of kept frames
    bool Still() const { return frames > 0 && distinct == 1; }
};

// The kept frames: every kept frame has a number, 1, 2, ... in keeping order;
// the buffer holds the numbers first..last (none when first > last).
struct RecordSpan {
    uint64_t first = 1, last = 0;
};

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
    // The kept frames numbered first..last (clamped to what is still kept) as
    // an animated WebP; a still scene's identical frames are told apart as
    // Still() rather than silently merged into one picture.
    Recording EncodeRange(uint64_t first, uint64_t last) const;
    // The kept frame of that number, or null once it has gone.
    std::shared_ptr<const zarHost::Image> FrameAt(uint64_t number) const;
    RecordSpan Span() const;
    size_t Kept() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<const zarHost::Image>> kept_;
    int32_t keep_every_ = 2; // offered frames per kept one
    int32_t offered_ = 0;
    uint64_t first_number_ = 1; // of kept_.front()
};

// The picture at half width and height (each 2x2 block averaged); pictures
// smaller than 320 wide are returned as they are.
zarHost::Image HalfSize(const zarHost::Image& image);

} // namespace zarTune

#endif // TUNE_RECORD_H
