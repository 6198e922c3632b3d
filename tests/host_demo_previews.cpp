// host_demo_previews.cpp - flamer-demo's animations: at the picture's size
// unless a smaller preview size is asked for, and close to what was drawn,
// without the block structure of a starved encoder.
//
// A run of at most 150 frames puts every frame into the animations at the
// picture's size, so the frame of flamer.png (the last with the trigger held)
// is in both of them exactly as drawn; each decoded copy is held against it.
#include <gtest/gtest.h>

#include <png.h>
#include <webp/demux.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "host_demo_run.h"

namespace {

const std::string kDemo = FLAMER_DEMO;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture ReadPng(const std::string& path) {
    Picture p;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) == 0) return Picture();
    p.width = image.width;
    p.height = image.height;
    return p;
}

// Every frame of an animated WebP, as RGB.
std::vector<Picture> WebpFrames(const std::string& bytes) {
    std::vector<Picture> frames;
    WebPData data = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return frames;
    options.color_mode = MODE_RGBA; // the animation decoder gives RGBA or BGRA only
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) return frames;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    uint8_t* pixels = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
        Picture p;
        p.width = info.canvas_width;
        p.height = info.canvas_height;
        for (size_t i = 0; i < size_t(p.width) * p.height; ++i) p.rgb.insert(p.rgb.end(), pixels + 4 * i, pixels + 4 * i + 3);
        frames.push_back(std::move(p));
    }
    WebPAnimDecoderDelete(decoder);
    return frames;
}

// Every video frame of a WebM file in presentation order, as RGB.
std::vector<Picture> WebmFrames(const std::string& path) {
    std::vector<Picture> frames;
    AVFormatContext* format = nullptr;
    av_log_set_level(AV_LOG_ERROR);
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return frames;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVCodecContext* codec = nullptr;
    if (index >= 0) {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
        if (codec != nullptr) avcodec_parameters_to_context(codec, par);
        if (codec != nullptr && avcodec_open2(codec, decoder, nullptr) < 0) avcodec_free_context(&codec);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    const auto drain = [&] {
        while (codec != nullptr && avcodec_receive_frame(codec, frame) == 0) {
            Picture p;
            p.width = uint32_t(frame->width);
            p.height = uint32_t(frame->height);
            p.rgb.resize(size_t(p.width) * p.height * 3);
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr);
            uint8_t* rows[1] = {p.rgb.data()};
            const int stride[1] = {frame->width * 3};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, rows, stride);
            frames.push_back(std::move(p));
        }
    };
    while (codec != nullptr && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec, packet) == 0) drain();
        av_packet_unref(packet);
    }
    if (codec != nullptr) {
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return frames;
}

struct Fidelity {
    double psnr = 0.0;   // dB over every byte
    double blocks = 0;   // the copy's error steps across 4-pixel block edges against those inside blocks
    double excess = 0;   // how much larger those steps are, in levels
};

// How close a decoded copy is to what was drawn. A starved block coder leaves an error that is
// flat inside its blocks and jumps at their edges; an even error does not line up with them.
Fidelity Compare(const Picture& drawn, const Picture& copy) {
    Fidelity f;
    double squared = 0.0, edge = 0.0, inside = 0.0;
    size_t edges = 0, insides = 0;
    for (uint32_t y = 0; y < drawn.height; ++y)
        for (uint32_t x = 0; x < drawn.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                const size_t at = (size_t(y) * drawn.width + x) * 3 + c;
                const double e = double(copy.rgb[at]) - double(drawn.rgb[at]);
                squared += e * e;
                if (x == 0) continue;
                const double step = std::fabs(e - (double(copy.rgb[at - 3]) - double(drawn.rgb[at - 3])));
                if (x % 4 == 0) {
                    edge += step;
                    ++edges;
                } else {
                    inside += step;
                    ++insides;
                }
            }
    const double mse = squared / double(drawn.rgb.size());
    f.psnr = mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    f.blocks = (edge / double(edges)) / std::max(1e-9, inside / double(insides));
    f.excess = edge / double(edges) - inside / double(insides);
    return f;
}

struct Previews {
    zarTest::ProgramResult result;
    Picture picture;
    std::vector<Picture> webp, webm;
};

Previews RunDemo(const std::vector<std::string>& size_args) {
    zarTest::ScratchDir scratch;
    const std::string out = scratch.path() + "/out";
    std::vector<std::string> args = {"--frames", "60", "--quiet", "--out", out};
    args.insert(args.end(), size_args.begin(), size_args.end());
    Previews p;
    p.result = zarTest::RunProgram(kDemo, args, scratch.path());
    p.picture = ReadPng(out + "/flamer.png");
    p.webp = WebpFrames(zarTest::ReadFile(out + "/flamer.webp"));
    p.webm = WebmFrames(out + "/flamer.webm");
    return p;
}

TEST(DemoPreviews, AreThePicturesSizeAndFaithfulToIt) {
    if (kDemo.empty()) GTEST_SKIP() << "built without tools: no flamer-demo";
    const Previews p = RunDemo({"--size", "480x270"});
    ASSERT_EQ(p.result.exit_code, 0) << p.result.err;
    ASSERT_EQ(p.picture.width, 480u);
    ASSERT_EQ(p.webp.size(), 60u);
    ASSERT_EQ(p.webm.size(), 60u);
    // Frame 35 is flamer.png's: the last of the 36 with the trigger held.
    const struct {
        const char* name;
        const Picture& copy;
    } copies[] = {{"flamer.webp", p.webp[35]}, {"flamer.webm", p.webm[35]}};
    for (const auto& c : copies) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.copy.width, 480u);
        ASSERT_EQ(c.copy.height, 270u);
        const Fidelity f = Compare(p.picture, c.copy);
        std::printf("%s: %.1f dB, error steps at block edges %.2f times those inside (%.2f levels more)\n", c.name,
                    f.psnr, f.blocks, f.excess);
        const char* const dump = std::getenv("ZAR_LOOK_DUMP");
        if (dump != nullptr) {
            png_image image;
            std::memset(&image, 0, sizeof image);
            image.version = PNG_IMAGE_VERSION;
            image.width = c.copy.width;
            image.height = c.copy.height;
            image.format = PNG_FORMAT_RGB;
            png_image_write_to_file(&image, (std::string(dump) + "/" + c.name + ".png").c_str(), 0, c.copy.rgb.data(), 0,
                                    nullptr);
        }
        // Quality 70 WebP, which showed blocks on the floor, measured 36.7 dB and 0.46 levels.
        EXPECT_GE(f.psnr, 37.0);
        EXPECT_LE(f.excess, 0.3);
    }
}

TEST(DemoPreviews, TakeTheSizeAskedForAndNoLargerThanThePicture) {
    if (kDemo.empty()) GTEST_SKIP() << "built without tools: no flamer-demo";
    const Previews p = RunDemo({"--size", "320x180", "--preview-size", "160x90"});
    ASSERT_EQ(p.result.exit_code, 0) << p.result.err;
    EXPECT_EQ(p.picture.width, 320u);
    ASSERT_FALSE(p.webp.empty());
    ASSERT_FALSE(p.webm.empty());
    EXPECT_EQ(p.webp[0].width, 160u);
    EXPECT_EQ(p.webp[0].height, 90u);
    EXPECT_EQ(p.webm[0].width, 160u);
    EXPECT_EQ(p.webm[0].height, 90u);

    const Previews larger = RunDemo({"--size", "320x180", "--preview-size", "321x90"});
    EXPECT_EQ(larger.result.exit_code, 2);
    EXPECT_NE(larger.result.err.find("--preview-size 321x90 is larger than the picture (320x180)"), std::string::npos)
        << larger.result.err;
    const Previews malformed = RunDemo({"--preview-size", "160"});
    EXPECT_EQ(malformed.result.exit_code, 2);
    EXPECT_NE(malformed.result.err.find("--preview-size '160' is not WxH"), std::string::npos) << malformed.result.err;
}

} // namespace
