// video.cpp - WebM through libavformat: a VP8 track of the pictures and
// an Opus track of the soundtrack, muxed in time order into memory.
#include "demo/video.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <zarq/host/zarEngineHost.h>

namespace zarDemo {

namespace {

// A growing byte buffer that libavformat writes and seeks in (the muxer goes
// back to fill in the duration and the cues).
struct Memory {
    // Grows only through WritePacket. EncodeWebm moves it out as the result once the trailer is
    // written.
    std::vector<uint8_t> bytes;
    // Offset where the next write lands. Seek may put it before or past the end of bytes.
    size_t at = 0;
};

// Overwrites what lies at the current offset and grows the buffer only for the part beyond the
// end. With 100 bytes held and at = 90, a write of 20 replaces the last 10 and extends the buffer
// to 110. After a seek past the end, resize fills the gap with zeros.
int WritePacket(void* opaque, uint8_t* data, int size) {
    Memory* m = static_cast<Memory*>(opaque);
    const size_t n = static_cast<size_t>(size);
    if (m->at + n > m->bytes.size()) m->bytes.resize(m->at + n);
    std::memcpy(m->bytes.data() + m->at, data, n);
    m->at += n;
    return size;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    Memory* m = static_cast<Memory*>(opaque);
    // AVSEEK_SIZE asks for the total length and must leave the position alone, so it is answered
    // before any move.
    if ((whence & AVSEEK_SIZE) != 0) return static_cast<int64_t>(m->bytes.size());
    int64_t to = offset;
    // The mask drops flag bits such as AVSEEK_FORCE, leaving the plain origin. SEEK_SET needs no
    // branch, as the offset is then already absolute.
    if ((whence & 3) == SEEK_CUR) to += static_cast<int64_t>(m->at);
    if ((whence & 3) == SEEK_END) to += static_cast<int64_t>(m->bytes.size());
    if (to < 0) return -1;
    m->at = static_cast<size_t>(to);
    return to;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Everything one encode holds, freed in one place.
struct Session {
    Memory memory;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Runs on every return from EncodeWebm, including those where only some members were set, so
    // each pointer starts null. The I/O buffer is freed through io->buffer because libavformat may
    // have replaced the one first handed over, and avio_context_free does not free it. The format
    // context does not own a custom pb, hence the separate release.
    ~Session() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        avformat_free_context(format);
    }
};

// Sends one frame (null: the end) and writes every packet that comes out.
int Encode(Session& s, AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) return result;
    // Draining until the encoder asks for more keeps the next avcodec_send_frame from being turned
    // away with EAGAIN. One frame may yield no packet or several.
    for (;;) {
        result = avcodec_receive_packet(codec, s.packet);
        // EAGAIN means the encoder wants another frame, AVERROR_EOF that it is empty after the
        // null frame; both are a normal end here.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
        if (result < 0) return result;
        // The muxer may replace a stream's time base when the header is written, so packets are
        // converted from the codec's. With a codec base of 1/48000 and a stream base of 1/1000, a
        // timestamp of 960 becomes 20.
        av_packet_rescale_ts(s.packet, codec->time_base, stream->time_base);
        s.packet->stream_index = stream->index;
        // Takes over the packet's reference and leaves it blank, which is why one packet serves
        // the whole session. The muxer may hold it back until the other stream has caught up.
        result = av_interleaved_write_frame(s.format, s.packet);
        if (result < 0) return result;
    }
}

// Returns false in every case, so a bool function can report and leave in one statement. A code of
// 0 means there is no FFmpeg reason to append.
bool Fail(std::string* error, const std::string& what, int code) {
    *error = what + (code != 0 ? ": " + AvError(code) : std::string());
    return false;
}

bool OpenVideo(Session& s, int width, int height, uint32_t frame_ms, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libvpx");
    if (codec == nullptr) return Fail(error, "no VP8 encoder (libvpx) in libavcodec", 0);
    s.video_stream = avformat_new_stream(s.format, nullptr);
    s.video = avcodec_alloc_context3(codec);
    if (s.video_stream == nullptr || s.video == nullptr) return Fail(error, "out of memory", 0);
    s.video->width = width;
    s.video->height = height;
    s.video->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is a millisecond, so EncodeWebm can use its picture times as timestamps directly.
    s.video->time_base = {1, 1000};
    // Enough bits for the picture's size and rate that the dark floor keeps its gradients (about
    // 0.25 bits a pixel), in constant-quality mode with a cap on the quantiser: a starved encoder
    // shows its blocks exactly there.
    const double pixels_per_second = double(width) * double(height) * 1000.0 / double(std::max<uint32_t>(1, frame_ms));
    // At 640x480 and 40 ms a picture this is 307200 * 25 * 0.25 = 1920000 bits a second. At
    // 320x240 the formula gives 480000, so the floor of 600000 applies.
    s.video->bit_rate = static_cast<int64_t>(std::max(600000.0, 0.25 * pixels_per_second));
    s.video->qmin = 2;
    s.video->qmax = 30;
    s.video->gop_size = 120;
    s.video->thread_count = 1;
    av_opt_set_int(s.video->priv_data, "crf", 10, 0);
    // Real-time speed: the encode should cost little beside the drawing.
    av_opt_set(s.video->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(s.video->priv_data, "cpu-used", 8, 0);
    // Such a container keeps the codec's setup data in its own header. The encoder has to know
    // before avcodec_open2, which is when it prepares that data.
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(s.video, codec, nullptr);
    if (result < 0) return Fail(error, "VP8 encoder", result);
    // Copied only after opening, when the encoder has settled its final parameters; the muxer
    // reads them from codecpar when it writes the header.
    result = avcodec_parameters_from_context(s.video_stream->codecpar, s.video);
    if (result < 0) return Fail(error, "VP8 encoder", result);
    s.video_stream->time_base = s.video->time_base;
    return true;
}

// Follows the same order as OpenVideo: stream and context, settings, open, then copy the
// parameters to the stream. Called after it, so the sound is the second stream.
bool OpenAudio(Session& s, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libopus");
    if (codec == nullptr) return Fail(error, "no Opus encoder (libopus) in libavcodec", 0);
    s.audio_stream = avformat_new_stream(s.format, nullptr);
    s.audio = avcodec_alloc_context3(codec);
    if (s.audio_stream == nullptr || s.audio == nullptr) return Fail(error, "out of memory", 0);
    s.audio->sample_rate = static_cast<int>(zarHost::kMixRate);
    // Interleaved floats, the layout of the soundtrack vector, so EncodeAudioUntil can copy
    // samples without converting them.
    s.audio->sample_fmt = AV_SAMPLE_FMT_FLT;
    av_channel_layout_default(&s.audio->ch_layout, 2);
    s.audio->bit_rate = 96000;
    // One tick per sample, which lets the audio timestamps be plain sample counts.
    s.audio->time_base = {1, static_cast<int>(zarHost::kMixRate)};
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(s.audio, codec, nullptr);
    if (result < 0) return Fail(error, "Opus encoder", result);
    result = avcodec_parameters_from_context(s.audio_stream->codecpar, s.audio);
    if (result < 0) return Fail(error, "Opus encoder", result);
    s.audio_stream->time_base = s.audio->time_base;
    return true;
}

// Audio frames from `from` up to sample `until` (stereo frames); the last one padded with silence.
bool EncodeAudioUntil(Session& s, const std::vector<float>& stereo, int64_t until, int64_t* from, std::string* error) {
    const int64_t total = static_cast<int64_t>(stereo.size() / 2);
    // The encoder fixes its frame size when opened; 960 stands in when it reports none.
    const int size = s.audio->frame_size > 0 ? s.audio->frame_size : 960;
    // Whole frames are sent, so *from may end past until and the next call carries on from there.
    // With frames of 960 and until = 1000, frames start at 0 and 960 and *from ends at 1920.
    while (*from < std::min(until, total)) {
        AVFrame* f = av_frame_alloc();
        if (f == nullptr) return Fail(error, "out of memory", 0);
        f->nb_samples = size;
        f->format = AV_SAMPLE_FMT_FLT;
        f->sample_rate = s.audio->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &s.audio->ch_layout);
        int result = av_frame_get_buffer(f, 0);
        if (result >= 0) {
            float* out = reinterpret_cast<float*>(f->data[0]);
            // Less than a full frame only at the end of the soundtrack. With 1000 samples in
            // total, the second frame copies 40 and the fill below adds 920 silent ones.
            const int64_t n = std::min<int64_t>(size, total - *from);
            std::memcpy(out, stereo.data() + 2 * *from, static_cast<size_t>(n) * 2 * sizeof(float));
            std::fill(out + 2 * n, out + 2 * size, 0.0f);
            // Shifted by the encoder's delay, so that the first sound heard
            // (after the decoder's pre-skip) is at 0 beside the first picture.
            f->pts = *from + s.audio->initial_padding;
            result = Encode(s, s.audio, s.audio_stream, f);
        }
        // Released before the result is checked, so a failure leaks nothing. The encoder keeps its
        // own reference if it still needs the samples.
        av_frame_free(&f);
        if (result < 0) return Fail(error, "Opus encoder", result);
        *from += size;
    }
    return true;
}

} // namespace

// Sets up muxer and encoders, writes the header, then feeds sound and pictures alternately through
// Encode before draining both encoders and writing the trailer. Each early return leaves the
// cleanup to Session.
std::vector<uint8_t> EncodeWebm(const std::vector<zarHost::Image>& pictures, uint32_t frame_ms,
                                const std::vector<float>& stereo, std::string* error) {
    if (pictures.empty()) {
        *error = "no pictures";
        return {};
    }
    // Clearing the lowest bit makes the side even, as 4:2:0 chroma covers pixels in pairs: 641
    // becomes 640. The first picture sets the size for the whole film.
    const int width = static_cast<int>(std::max<uint32_t>(2, pictures[0].width & ~1u));
    const int height = static_cast<int>(std::max<uint32_t>(2, pictures[0].height & ~1u));
    Session s;
    av_log_set_level(AV_LOG_ERROR);
    int result = avformat_alloc_output_context2(&s.format, nullptr, "webm", nullptr);
    if (result < 0 || s.format == nullptr) {
        Fail(error, "WebM muxer", result);
        return {};
    }
    constexpr int kIoBuffer = 1 << 16;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    s.io = buffer != nullptr ? avio_alloc_context(buffer, kIoBuffer, 1, &s.memory, nullptr, WritePacket, Seek) : nullptr;
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.io == nullptr || s.packet == nullptr || s.frame == nullptr) {
        // Without an I/O context nothing owns the buffer yet; with one, Session frees it.
        if (s.io == nullptr) av_free(buffer);
        Fail(error, "out of memory", 0);
        return {};
    }
    s.format->pb = s.io;
    // Asks the muxer to leave out random or changing data, so that equal input can give equal
    // bytes.
    s.format->flags |= AVFMT_FLAG_BITEXACT;
    // Both streams must exist before the header is written, since it describes them.
    if (!OpenVideo(s, width, height, frame_ms, error) || !OpenAudio(s, error)) return {};
    result = avformat_write_header(s.format, nullptr);
    if (result < 0) {
        Fail(error, "WebM header", result);
        return {};
    }
    // Source and target have the same size, so this only converts RGB to YUV.
    s.scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = width;
    s.frame->height = height;
    if (s.scaler == nullptr || av_frame_get_buffer(s.frame, 0) < 0) {
        Fail(error, "out of memory", 0);
        return {};
    }
    int64_t audio_at = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Widened to 64 bits before multiplying. Picture 3 at 40 ms starts at 120 ms, which at 48
        // kHz is sample 5760.
        const int64_t ms = static_cast<int64_t>(i) * frame_ms;
        // The sound up to this picture goes first, so that the muxer holds little.
        if (!EncodeAudioUntil(s, stereo, ms * zarHost::kMixRate / 1000, &audio_at, error)) return {};
        const zarHost::Image& p = pictures[i];
        // A larger picture passes and is cut at the right and bottom, because the stride follows
        // its own width. A smaller one would make the scaler read beyond its rows.
        if (static_cast<int>(p.width) < width || static_cast<int>(p.height) < height) {
            *error = "the pictures differ in size";
            return {};
        }
        // The encoder may still hold the previous picture's buffer; this gives the frame a fresh
        // one in that case instead of overwriting it.
        result = av_frame_make_writable(s.frame);
        if (result < 0) {
            Fail(error, "VP8 encoder", result);
            return {};
        }
        const uint8_t* rows[1] = {p.rgb.data()};
        const int stride[1] = {static_cast<int>(p.width) * 3};
        sws_scale(s.scaler, rows, stride, 0, height, s.frame->data, s.frame->linesize);
        s.frame->pts = ms;
        s.frame->pkt_duration = frame_ms;
        result = Encode(s, s.video, s.video_stream, s.frame);
        if (result < 0) {
            Fail(error, "VP8 encoder", result);
            return {};
        }
    }
    // The limit is clamped to the soundtrack's length, so this sends whatever sound remains, even
    // beyond the last picture.
    if (!EncodeAudioUntil(s, stereo, INT64_MAX, &audio_at, error)) return {};
    // Null frames bring out what the encoders still hold. Both must be drained before the trailer,
    // after which no packet can be written.
    result = Encode(s, s.video, s.video_stream, nullptr);
    if (result >= 0) result = Encode(s, s.audio, s.audio_stream, nullptr);
    if (result >= 0) result = av_write_trailer(s.format);
    if (result < 0) {
        Fail(error, "WebM trailer", result);
        return {};
    }
    // Bytes waiting in the I/O buffer reach memory only when flushed, so this precedes the move.
    avio_flush(s.io);
    return std::move(s.memory.bytes);
}

} // namespace zarDemo
