// record.cpp - a ring of recent frames and its animated WebP.
#include "tune/record.h"

#include <algorithm>

namespace zarTune {

namespace {
// 6 seconds at 30 frames a second make 180 kept frames. Offer drops the oldest beyond that, which
// bounds the memory the ring can take.
constexpr size_t kMaxKept = static_cast<size_t>(FrameRecorder::kSeconds * FrameRecorder::kFramesPerSecond);
} // namespace

// Works on pairs of rows and pairs of columns, so an odd last row or column is left out: 641x481
// becomes 320x240. A picture whose buffer is shorter than its width and height call for comes back
// unchanged, since the loops below would read past its end.
zarHost::Image HalfSize(const zarHost::Image& image) {
    if (image.width < 320 || image.height < 2 || image.rgb.size() < static_cast<size_t>(image.width) * image.height * 3)
        return image;
    zarHost::Image half;
    half.width = image.width / 2;
    half.height = image.height / 2;
    half.rgb.resize(static_cast<size_t>(half.width) * half.height * 3);
    const size_t stride = static_cast<size_t>(image.width) * 3;
    for (uint32_t y = 0; y < half.height; ++y) {
        const uint8_t* row0 = image.rgb.data() + static_cast<size_t>(y) * 2 * stride;
        const uint8_t* row1 = row0 + stride;
        uint8_t* out = half.rgb.data() + static_cast<size_t>(y) * half.width * 3;
        for (uint32_t x = 0; x < half.width; ++x) {
            const size_t i = static_cast<size_t>(x) * 6;
            for (size_t c = 0; c < 3; ++c) {
                // Averages one colour channel over the four pixels of a block. The sum is 32 bits
                // wide because four bytes reach 1020; adding 2 before dividing rounds to nearest,
                // so 10, 11, 11, 11 gives 45 / 4 = 11 where plain division would give 10.
                const uint32_t sum = static_cast<uint32_t>(row0[i + c]) + row0[i + 3 + c] + row1[i + c] + row1[i + 3 + c];
                out[static_cast<size_t>(x) * 3 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
    return half;
}

FrameRecorder::FrameRecorder(int32_t frame_ms) { SetFrameMs(frame_ms); }

void FrameRecorder::SetFrameMs(int32_t frame_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // kFrameMs is 33, so 16 ms frames give 33 / 16 = 2, every other one kept. Frames slower than
    // 33 ms would give 0, and the outer max makes that 1, because Offer divides by this value.
    keep_every_ = std::max<int32_t>(1, kFrameMs / std::max<int32_t>(frame_ms, 1));
}

void FrameRecorder::Offer(const zarHost::Image& image) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The counter starts at 0, so the first frame offered is kept, and with keep_every_ at 2
        // the third and fifth follow.
        if (offered_++ % keep_every_ != 0) return;
    }
    // Halving runs between the two locked sections, so readers need not wait for the pixel work.
    // The picture is const once stored, which lets FrameAt and EncodeRange share it without
    // copying under the lock.
    auto half = std::make_shared<const zarHost::Image>(HalfSize(image));
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(std::move(half));
    while (kept_.size() > kMaxKept) {
        kept_.pop_front();
        // Moves with every frame dropped, so a kept frame's number stays the same while its index
        // in the deque shifts.
        ++first_number_;
    }
}

RecordSpan FrameRecorder::Span() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty ring gives last = first - 1: 1 and 0 at the start, 181 and 180 after Clear has
    // dropped frames 1 to 180.
    return {first_number_, first_number_ + kept_.size() - 1};
}

std::shared_ptr<const zarHost::Image> FrameRecorder::FrameAt(uint64_t number) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (number < first_number_ || number >= first_number_ + kept_.size()) return nullptr;
    // The caller shares ownership, so the picture stays valid after the ring has dropped it.
    return kept_[static_cast<size_t>(number - first_number_)];
}

Recording FrameRecorder::EncodeRange(uint64_t first, uint64_t last) const {
    Recording r;
    std::vector<std::shared_ptr<const zarHost::Image>> picked;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t end = first_number_ + kept_.size(); // one past the last kept
        // With 21 to 200 kept, a request for 1 to 50 becomes 21 to 50. A range wholly outside the
        // kept frames ends with first above last, and the loop picks nothing.
        r.first = std::max(first, first_number_);
        r.last = std::min(last, end - 1);
        for (uint64_t n = r.first; n <= r.last && n < end; ++n) picked.push_back(kept_[static_cast<size_t>(n - first_number_)]);
    }
    std::vector<zarHost::Image> images;
    images.reserve(picked.size());
    // A resize between two frames (a new --size needs a restart, so only at start) would fail the encoder.
    for (const auto& p : picked) {
        if (!images.empty() && (p->width != images[0].width || p->height != images[0].height)) continue;
        // Each picture is compared only with the one taken before it, so A A B A counts as 3.
        if (images.empty() || p->rgb != images.back().rgb) ++r.distinct;
        images.push_back(*p);
    }
    r.frames = static_cast<uint32_t>(images.size());
    if (!images.empty()) r.webp = zarHost::EncodeAnimatedWebP(images, static_cast<uint32_t>(kFrameMs));
    return r;
}

std::vector<uint8_t> FrameRecorder::EncodeLast(int32_t seconds, uint32_t* frames) const {
    const uint64_t want = static_cast<uint64_t>(std::min(std::max(seconds, 1), kSeconds) * kFramesPerSecond);
    const RecordSpan span = Span();
    // An empty span gives 0 here. With 21 to 200 kept and 2 seconds wanted, count is 180 and want
    // 60, so encoding starts at 21 + 120 = 141. Frames may be dropped between Span and
    // EncodeRange, which is why the latter clamps again under its own lock.
    const uint64_t count = span.last + 1 - span.first;
    Recording r = EncodeRange(span.first + (count > want ? count - want : 0), span.last);
    if (frames != nullptr) *frames = r.frames;
    return std::move(r.webp);
}

size_t FrameRecorder::Kept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_.size();
}

void FrameRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbering goes on past the cleared frames, so a number handed out earlier can never name a
    // newer picture.
    first_number_ += kept_.size();
    kept_.clear();
    offered_ = 0;
}

} // namespace zarTune
