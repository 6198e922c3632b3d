// flamer-make-sound - writes the flamer's loop, data/sounds/flamer_loop.wav: a
// roar of filtered noise with a slow flutter and a layer of crackle, 3 s of
// 48 kHz 16-bit mono that loops without a seam.
//
// Deterministic: integer noise, float arithmetic without library functions,
// so the committed file is what any build of this program writes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scene/cli.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/zarQVersion.h>
#include <zarq/host/zarRenderer.h>

namespace {

const char* const kProgram = "flamer-make-sound";
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 3 * kRate;
constexpr float kTwoPi = 6.28318531f;

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: %s --out FILE\n"
                 "Writes the flamer's flame loop (3 s, 48 kHz, 16-bit mono WAV) to FILE.\n"
                 "\n"
                 "  --out FILE   where to write it (e.g. data/sounds/flamer_loop.wav)\n"
                 "  --help       this text\n"
                 "  --version    the program's version\n"
                 "\n"
                 "Exit status: 0 written, 1 failure, 2 usage error.\n",
                 kProgram);
}

struct Noise {
    uint32_t state;
    // xorshift32, uniform in [-1, 1).
    float Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
    uint32_t Below(uint32_t n) {
        Next();
        return state % n;
    }
};

// A one-pole low-pass coefficient for cutoff hz (w / (1 + w), close to the exact form at these cutoffs).
float LowPassCoefficient(float hz) {
    const float w = kTwoPi * hz / static_cast<float>(kRate);
    return w / (1.0f + w);
}

// Two one-pole low-passes run round the loop twice, the second lap kept, so
// the filtered loop's end joins its start.
std::vector<float> CyclicLowPass(const std::vector<float>& in, float hz) {
    const float a = LowPassCoefficient(hz);
    std::vector<float> out(in.size());
    float y1 = 0.0f, y2 = 0.0f;
    for (int lap = 0; lap < 2; ++lap)
        for (size_t i = 0; i < in.size(); ++i) {
            y1 += a * (in[i] - y1);
            y2 += a * (y1 - y2);
            out[i] = y2;
        }
    return out;
}

// A smooth periodic wave of period 1 in [-1, 1] (Bhaskara's sine), no libm.
float Wave(float phase) {
    float p = phase - static_cast<float>(static_cast<int64_t>(phase));
    if (p < 0.0f) p += 1.0f;
    const float sign = p < 0.5f ? 1.0f : -1.0f;
    const float x = (p < 0.5f ? p : p - 0.5f) * 180.0f; // degrees in [0, 90) of a half period, doubled below
    const float d = 2.0f * x;
    return sign * 4.0f * d * (180.0f - d) / (40500.0f - d * (180.0f - d));
}

std::vector<float> FlameLoop() {
    Noise noise{0x2F6E2B1u};
    std::vector<float> white(kFrames);
    for (float& w : white) w = noise.Next();
    const std::vector<float> body = CyclicLowPass(white, 700.0f);
    const std::vector<float> rumble = CyclicLowPass(white, 110.0f);
    const std::vector<float> soft = CyclicLowPass(white, 4000.0f);

    // Crackle: short decaying bursts of bright noise at random moments, wrapped round the loop.
    std::vector<float> crackle(kFrames, 0.0f);
    const uint32_t bursts = 3 * 45;
    for (uint32_t b = 0; b < bursts; ++b) {
        const uint32_t at = noise.Below(kFrames);
        const uint32_t length = 96 + noise.Below(300);
        const float level = 0.25f + 0.75f * static_cast<float>(noise.Below(1000)) / 1000.0f;
        float decay = 1.0f;
        const float fall = 1.0f - 6.0f / static_cast<float>(length);
        for (uint32_t i = 0; i < length; ++i) {
            const float bright = white[(at + i * 7u) % kFrames] - soft[(at + i) % kFrames];
            crackle[(at + i) % kFrames] += level * decay * bright;
            decay *= fall;
        }
    }

    // Slow flutter: two waves with whole numbers of cycles in the loop (3.7 Hz and 6.3 Hz).
    std::vector<float> out(kFrames);
    float peak = 0.0f;
    for (uint32_t i = 0; i < kFrames; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kFrames);
        const float flutter = 0.72f + 0.18f * Wave(11.0f * t) + 0.10f * Wave(19.0f * t + 0.3f);
        const float roar = 3.2f * body[i] + 7.0f * rumble[i] + 0.35f * (white[i] - soft[i]);
        out[i] = flutter * roar + 0.55f * crackle[i];
        peak = std::max(peak, std::fabs(out[i]));
    }
    // Peak at -3 dBFS.
    const float scale = peak > 0.0f ? 0.708f / peak : 0.0f;
    for (float& v : out) v *= scale;
    return out;
}

void PutLe(std::vector<uint8_t>* b, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> Wav16(const std::vector<float>& mono) {
    std::vector<uint8_t> b;
    const uint32_t data = static_cast<uint32_t>(mono.size() * 2);
    for (char c : std::string("RIFF")) b.push_back(static_cast<uint8_t>(c));
    PutLe(&b, 36 + data, 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
    PutLe(&b, 16, 4);
    PutLe(&b, 1, 2); // PCM
    PutLe(&b, 1, 2); // mono
    PutLe(&b, kRate, 4);
    PutLe(&b, kRate * 2, 4);
    PutLe(&b, 2, 2);
    PutLe(&b, 16, 2);
    for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
    PutLe(&b, data, 4);
    for (float v : mono) {
        const float scaled = std::min(32767.0f, std::max(-32768.0f, v * 32767.0f));
        const int32_t s = static_cast<int32_t>(scaled + (scaled >= 0.0f ? 0.5f : -0.5f));
        PutLe(&b, static_cast<uint32_t>(s) & 0xFFFFu, 2);
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zarCli::AnswersHelpOrVersion(arg, kProgram, ZARQ_VERSION_STRING, PrintUsage)) return 0;
        if (arg != "--out") return zarCli::UsageError(kProgram, "unknown option '" + arg + "'");
        if (i + 1 >= argc) return zarCli::UsageError(kProgram, "option '--out' needs a value");
        out = argv[++i];
    }
    if (out.empty()) return zarCli::UsageError(kProgram, "give --out FILE");
    std::string error;
    if (!zarHost::WriteFileAtomic(out, Wav16(FlameLoop()), &error)) return zarCli::Failure(kProgram, error);
    return 0;
}
