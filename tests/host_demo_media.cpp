// host_demo_media.cpp - the demo's soundtrack (flamer.wav) and video
// (flamer.webm) read back from outside: what is heard follows the flame, and
// the video holds the run with its sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "host_demo_run.h"

namespace {

const std::string kDemo = FLAMER_DEMO;
constexpr size_t kRate = 48000;
constexpr size_t kFrameSamples = 768; // one 16 ms frame step

#define SKIP_WITHOUT_DEMO()                                                    \
    if (kDemo.empty()) GTEST_SKIP() << "built without tools: no flamer-demo"

uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
    return v;
}

// A float stereo WAV at 48 kHz as samples; empty when it is anything else.
std::vector<float> ReadStereoFloatWav(const std::string& wav) {
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) return {};
    bool format_ok = false;
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = Le(wav, at + 4, 4);
        if (wav.compare(at, 4, "fmt ") == 0)
            format_ok = Le(wav, at + 8, 2) == 3 && Le(wav, at + 10, 2) == 2 && Le(wav, at + 12, 4) == kRate &&
                        Le(wav, at + 22, 2) == 32;
        if (wav.compare(at, 4, "data") == 0) {
            if (!format_ok || at + 8 + size > wav.size()) return {};
            std::vector<float> samples(size / 4);
            std::memcpy(samples.data(), wav.data() + at + 8, samples.size() * 4);
            return samples;
        }
        at += 8 + size + (size & 1u);
    }
    return {};
}

struct Window {
    double seconds; // start
    double rms;
    double balance_db; // left over right: above 0 is louder left
};

std::vector<Window> Windows(const std::vector<float>& s, size_t frames) {
    std::vector<Window> out;
    for (size_t start = 0; start + frames <= s.size() / 2; start += frames) {
        double left = 0.0, right = 0.0;
        for (size_t i = start; i < start + frames; ++i) {
            left += double(s[2 * i]) * s[2 * i];
            right += double(s[2 * i + 1]) * s[2 * i + 1];
        }
        out.push_back({double(start) / kRate, std::sqrt((left + right) / double(2 * frames)),
                       10.0 * std::log10((left + 1e-30) / (right + 1e-30))});
    }
    return out;
}

TEST(DemoSound, HeardWhileFiringSilentAfterTheLastStreamAndPannedWithTheSweep) {
    SKIP_WITHOUT_DEMO();
    zarTest::ScratchDir scratch;
    const std::string out = scratch.path() + "/out";
    // 640 frames: the trigger held for 384 (6.144 s), time for the last stream's flame and smoke
    // to burn out.
    const zarTest::ProgramResult r =
        zarTest::RunProgram(kDemo, {"--frames", "640", "--size", "32x18", "--no-video", "--quiet", "--out", out},
                            scratch.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out + "/flamer.webm"));
    const std::vector<float> s = ReadStereoFloatWav(zarTest::ReadFile(out + "/flamer.wav"));
    ASSERT_EQ(s.size(), 640u * kFrameSamples * 2u);
    const std::string report = zarTest::ReadFile(out + "/report.txt");
    EXPECT_NE(report.find("sound streams:          1 started, 1 released"), std::string::npos) << report;

    const std::vector<Window> windows = Windows(s, kRate / 4);
    // Well above silence (-40 dBFS) in every quarter second with the trigger held.
    for (const Window& w : windows) {
        if (w.seconds + 0.25 <= 6.144) {
            EXPECT_GT(w.rms, 0.01) << w.seconds << " s";
        }
    }
    // Silent from a while after the last stream went: every sample exactly 0.
    size_t last = s.size();
    while (last > 0 && s[last - 1] == 0.0f) --last;
    EXPECT_LT(last, s.size() - kRate) << "less than a second of silence at the end";
    EXPECT_GT(last, size_t(6.144 * kRate) * 2) << "silent before the trigger was let go";
    for (float v : s) ASSERT_LE(std::fabs(v), 1.0f);

    // The flame goes left, right and back with the owner's sweep (the stream's
    // box lags the aim by the particles' flight).
    int stage = 0; // 0: looking for left, 1: for right, 2: for left again, 3: done
    for (const Window& w : windows) {
        if (w.rms < 0.01) continue;
        if ((stage == 0 || stage == 2) && w.balance_db > 0.5) ++stage;
        else if (stage == 1 && w.balance_db < -0.5) ++stage;
    }
    EXPECT_EQ(stage, 3) << "the balance did not follow the sweep left, right and back";
}

// Reads every packet of the file: streams, their kinds and where each ends (ms).
struct Decoded {
    int video_streams = 0, audio_streams = 0;
    AVCodecID video_codec = AV_CODEC_ID_NONE, audio_codec = AV_CODEC_ID_NONE;
    // Each stream's span from its first timestamp to its last packet's end (ms).
    double video_start_ms = 1e300, video_end_ms = 0.0, audio_start_ms = 1e300, audio_end_ms = 0.0;
    int video_frames = 0;
    int64_t audio_samples = 0;
    double audio_delay_ms = 0.0; // the encoder's delay the decoder skips
    std::string error;
};

Decoded Decode(const std::string& path) {
    Decoded d;
    AVFormatContext* format = nullptr;
    av_log_set_level(AV_LOG_ERROR);
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        d.error = "not readable by libavformat";
        return d;
    }
    avformat_find_stream_info(format, nullptr);
    std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++d.video_streams;
            d.video_codec = p->codec_id;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++d.audio_streams;
            d.audio_codec = p->codec_id;
            d.audio_delay_ms = double(p->initial_padding) * 1000.0 / double(kRate);
        }
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        if (codec == nullptr) continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], p);
        if (avcodec_open2(decoders[i], codec, nullptr) < 0) avcodec_free_context(&decoders[i]);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&](AVCodecContext* c) {
        while (avcodec_receive_frame(c, frame) == 0) {
            if (c->codec_type == AVMEDIA_TYPE_VIDEO) ++d.video_frames;
            else d.audio_samples += frame->nb_samples;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* st = format->streams[packet->stream_index];
        const double start_ms = double(packet->pts) * av_q2d(st->time_base) * 1000.0;
        const double end_ms = double(packet->pts + packet->duration) * av_q2d(st->time_base) * 1000.0;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            d.video_start_ms = std::min(d.video_start_ms, start_ms);
            d.video_end_ms = std::max(d.video_end_ms, end_ms);
        }
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            d.audio_start_ms = std::min(d.audio_start_ms, start_ms);
            d.audio_end_ms = std::max(d.audio_end_ms, end_ms);
        }
        AVCodecContext* c = decoders[size_t(packet->stream_index)];
        if (c != nullptr && avcodec_send_packet(c, packet) == 0) drain(c);
        av_packet_unref(packet);
    }
    for (AVCodecContext* c : decoders) {
        if (c == nullptr) continue;
        avcodec_send_packet(c, nullptr);
        drain(c);
    }
    for (AVCodecContext*& c : decoders) avcodec_free_context(&c);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return d;
}

TEST(DemoVideo, DecodesToOneVideoAndOneAudioStreamOfTheRunsLength) {
    SKIP_WITHOUT_DEMO();
    zarTest::ScratchDir scratch;
    const std::string out = scratch.path() + "/out";
    const zarTest::ProgramResult r =
        zarTest::RunProgram(kDemo, {"--frames", "90", "--size", "64x36", "--quiet", "--out", out}, scratch.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Decoded d = Decode(out + "/flamer.webm");
    ASSERT_TRUE(d.error.empty()) << d.error;
    EXPECT_EQ(d.video_streams, 1);
    EXPECT_EQ(d.audio_streams, 1);
    EXPECT_TRUE(d.video_codec == AV_CODEC_ID_VP8 || d.video_codec == AV_CODEC_ID_VP9);
    EXPECT_EQ(d.audio_codec, AV_CODEC_ID_OPUS);
    const double run_ms = 90 * 16.0;
    EXPECT_EQ(d.video_frames, 90); // every frame of a short run, each shown for its 16 ms
    EXPECT_NEAR(d.video_end_ms - d.video_start_ms, run_ms, 1.0);
    // Opus packs 20 ms frames after a few ms of encoder delay, which the decoder drops.
    EXPECT_NEAR(d.audio_end_ms - d.audio_start_ms, run_ms, 30.0);
    EXPECT_NEAR(double(d.audio_samples), run_ms * 48.0, 48.0 * 20.0);
    // The first sound heard and the first picture start together.
    EXPECT_NEAR(d.audio_start_ms + d.audio_delay_ms, d.video_start_ms, 1.0);
}

} // namespace
