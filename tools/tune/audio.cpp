// tune_audio.cpp - the live view's sound blocks, their queue and their bytes.
#include "tune/audio.h"

#include <algorithm>
#include <cmath>

#include "scene/soundtrack.h"
#include "scene/scene.h"
#include <zarq/host/zarEngineHost.h>

namespace zarTune {

namespace {

// Turns each simulated frame's sound into a numbered chunk and hands the chunks to waiting
// readers. MixFrame fills block_ and passes it to Push, which encodes and appends it; Take sleeps
// on ready_ and joins the chunks newer than the caller's mark. mutex_ guards the queue, the next
// number and closed_, but not block_, so MixFrame belongs to one thread. Each reader keeps its own
// position in *last, so taking removes nothing and readers do not disturb each other.
void PutLe(std::string* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(static_cast<uint8_t>(value >> (8 * i))));
}

uint64_t GetLe(const std::string& in, size_t at, int bytes) {
    uint64_t value = 0;
    // The cast to uint8_t comes first because a negative char would otherwise spread its sign over
    // the higher bytes.
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + static_cast<size_t>(i)])) << (8 * i);
    return value;
}

int16_t ToSample(float v) {
    // Clamping precedes the scaling because a value beyond full scale would not fit in int16_t.
    const float held = std::min(1.0f, std::max(-1.0f, v));
    return static_cast<int16_t>(std::lrintf(held * 32767.0f));
}

} // namespace

std::string EncodeAudioChunk(uint64_t seq, uint64_t sim_frame, int64_t server_ms, const std::vector<float>& stereo) {
    // Counts whole stereo pairs; an odd last sample is dropped, so 5 floats give 2 frames.
    const uint32_t frames = static_cast<uint32_t>(stereo.size() / 2);
    std::string out;
    out.reserve(kAudioHeaderBytes + static_cast<size_t>(frames) * 4);
    out += "ZAU1";
    PutLe(&out, frames, 4);
    PutLe(&out, seq, 8);
    PutLe(&out, sim_frame, 8);
    PutLe(&out, static_cast<uint64_t>(server_ms), 8);
    for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i)
        PutLe(&out, static_cast<uint16_t>(ToSample(stereo[i])), 2);
    return out;
}

bool DecodeAudioHeader(const std::string& bytes, size_t at, AudioChunk* header) {
    // The test of at comes first, as the unsigned subtraction would wrap. Only the header is
    // checked, not whether its samples follow.
    if (at > bytes.size() || bytes.size() - at < kAudioHeaderBytes || bytes.compare(at, 4, "ZAU1") != 0) return false;
    header->frames = static_cast<uint32_t>(GetLe(bytes, at + 4, 4));
    header->seq = GetLe(bytes, at + 8, 8);
    header->sim_frame = GetLe(bytes, at + 16, 8);
    header->server_ms = static_cast<int64_t>(GetLe(bytes, at + 24, 8));
    return true;
}

int64_t AudioClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void AudioQueue::MixFrame(uint64_t sim_frame) {
    block_.clear();
    zarHost::MixFrame(&block_);
    Push(sim_frame, block_);
}

void AudioQueue::Push(uint64_t sim_frame, const std::vector<float>& stereo) {
    // An empty block uses up no number, so readers see no gap for it.
    if (stereo.empty()) return;
    const auto chunk = std::make_shared<AudioChunk>();
    chunk->sim_frame = sim_frame;
    chunk->server_ms = AudioClockMs();
    chunk->frames = static_cast<uint32_t>(stereo.size() / 2);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Numbering and appending take the lock separately, so the chunks stay in number order
        // only with a single pushing thread. Take relies on that order when it treats the back as
        // the newest.
        chunk->seq = next_seq_++;
    }
    // Encoded outside the lock: readers never wait for it.
    chunk->bytes = EncodeAudioChunk(chunk->seq, sim_frame, chunk->server_ms, stereo);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chunks_.push_back(chunk);
        while (chunks_.size() > kCapacity) chunks_.pop_front();
    }
    // Notified after the lock is released, so woken readers need not wait for this thread to let
    // go.
    ready_.notify_all();
}

std::string AudioQueue::Take(uint64_t* last, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto newer = [&] { return !chunks_.empty() && chunks_.back()->seq > *last; };
    // The predicate is checked under the lock before sleeping and after each wake-up, so a chunk
    // already queued returns at once and a spurious wake-up does not end the wait.
    ready_.wait_for(lock, timeout, [&] { return closed_ || newer(); });
    if (closed_ || !newer()) return std::string();
    // A new reader hears from now on; one behind hears the newest few.
    const size_t most = *last == 0 ? 1 : kMaxTake;
    // Walks back from the newest: with *last = 5 and chunks 3 to 12 queued it takes 9 to 12, and 6
    // to 8 are skipped.
    size_t first = chunks_.size();
    while (first > 0 && chunks_[first - 1]->seq > *last && chunks_.size() - first < most) --first;
    std::string bytes;
    for (size_t i = first; i < chunks_.size(); ++i) bytes += chunks_[i]->bytes;
    *last = chunks_.back()->seq;
    return bytes;
}

void AudioQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queued chunks and the numbering survive, so after Open a reader's *last is still
        // valid.
        closed_ = true;
    }
    ready_.notify_all();
}

void AudioQueue::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
}

size_t AudioQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_.size();
}

uint64_t AudioQueue::Pushed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers start at 1, so this is 0 before the first Push. It can briefly run ahead of the
    // queue while a chunk is being encoded.
    return next_seq_ - 1;
}

void ListenFromSceneCamera() {
    zarHost::SetListener(zarScene::CameraListener(zarScene::SceneCamera()));
    zarHost::SetSoundDistances(zarScene::kSoundReference, zarHost::kMixMaximumDistance);
}

} // namespace zarTune
