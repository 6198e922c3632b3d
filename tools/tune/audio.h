// tune_audio.h - the live view's sound: the engine's mixer heard from the
// scene's camera, one block per simulated frame, kept in a short bounded
// queue that any number of /api/audio readers take from.
//
// The wire format (GET /api/audio, Content-Type application/x-zarq-audio) is a
// sequence of chunks, one per simulated frame, each a 32-byte header and then
// the samples, every number little-endian:
//   bytes  0..3   "ZAU1"
//   bytes  4..7   uint32  frames: stereo frames that follow
//   bytes  8..15  uint64  chunk number, 1, 2, ... (a gap: chunks skipped for this reader)
//   bytes 16..23  uint64  the simulated frame the block belongs to
//   bytes 24..31  int64   the server's clock when the block was mixed, in ms since 1970
//   then frames * 2 int16: left, right, at 48 kHz
// Plain PCM: nothing to decode in the browser and no codec delay; 1.5 Mbit/s,
// less than the JPEG stream beside it.
#ifndef TUNE_AUDIO_H
#define TUNE_AUDIO_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarTune {

constexpr const char* kAudioContentType = "application/x-zarq-audio";
constexpr const char* kAudioFormat = "s16le; rate=48000; channels=2; chunk-header=32";
constexpr size_t kAudioHeaderBytes = 32;

// One frame's block as sent.
struct AudioChunk {
    uint64_t seq = 0;
    uint64_t sim_frame = 0;
    int64_t server_ms = 0;
    uint32_t frames = 0;
    std::string bytes; // header and samples
};

// The header and samples of a block of stereo float frames (clamped to full scale).
std::string EncodeAudioChunk(uint64_t seq, uint64_t sim_frame, int64_t server_ms, const std::vector<float>& stereo);
// Reads a chunk's header back; false when bytes do not start with one.
bool DecodeAudioHeader(const std::string& bytes, size_t at, AudioChunk* header);
// The server's clock as the chunks carry it.
int64_t AudioClockMs();

// Written by the simulation thread, read by any number of others. Push never
// waits on a reader: the oldest chunk goes when the queue is full, so a slow
// or absent reader costs neither memory nor simulation time.
class AudioQueue {
public:
    // About a quarter of a second of 16 ms frames: more would only be heard late.
    static constexpr size_t kCapacity = 16;
    // A reader takes at most this many of the newest chunks at a time; one
    // that fell further behind skips the rest, which would be too late to play.
    static constexpr size_t kMaxTake = 4;

    // Mixes the frame step just simulated and queues it as the next chunk.
    void MixFrame(uint64_t sim_frame);
    void Push(uint64_t sim_frame, const std::vector<float>& stereo);

    // The bytes of the chunks after *last (at most kMaxTake, the newest), and
    // *last set to the newest taken. A new reader (*last == 0) starts at the
    // newest chunk. Waits up to timeout for one; empty on time-out or Close.
    std::string Take(uint64_t* last, std::chrono::milliseconds timeout) const;
    // Close wakes every reader and keeps them from waiting (the simulation
    // stops); Open lets them wait again (it starts).
    void Close();
    void Open();

    size_t Size() const;
    uint64_t Pushed() const; // chunks queued so far (the last chunk number)

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable ready_;
    std::deque<std::shared_ptr<const AudioChunk>> chunks_;
    uint64_t next_seq_ = 1;
    bool closed_ = false;
    std::vector<float> block_; // the simulation thread's scratch
};

// The mixer's settings for the live view: heard from the scene's camera, at
// the demo's distances. Reset puts them back, so each pass sets them again.
void ListenFromSceneCamera();

} // namespace zarTune

#endif // TUNE_AUDIO_H
