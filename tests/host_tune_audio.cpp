// flamer-tune's sound: the chunks of /api/audio, their queue, and the route
// over a running TuneSim with the built wp_flamer.so and the shipped sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tune/audio.h"
#include "tune/server.h"
#include "tune/sim.h"
#include "tune_fixture.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using tuneTest::kHost;
using tuneTest::kToken;

// Every chunk of a stream's bytes, samples included; fails the test on a torn chunk.
struct Decoded {
    std::vector<zarTune::AudioChunk> chunks;
    std::vector<int16_t> samples; // stereo, interleaved, every chunk in order
};

// Walks from header to header, using the frame count in each to find the next. A chunk of 768
// frames takes 32 + 768 * 4 = 3104 bytes. At a torn chunk it reports a failure and returns the
// chunks before it.
Decoded Decode(const std::string& bytes) {
    Decoded d;
    size_t at = 0;
    while (at < bytes.size()) {
        zarTune::AudioChunk c;
        if (!zarTune::DecodeAudioHeader(bytes, at, &c)) {
            ADD_FAILURE() << "no chunk header at byte " << at << " of " << bytes.size();
            break;
        }
        const size_t size = zarTune::kAudioHeaderBytes + static_cast<size_t>(c.frames) * 4;
        // The subtraction cannot wrap, because the loop condition keeps the position below the
        // size.
        if (bytes.size() - at < size) {
            ADD_FAILURE() << "chunk " << c.seq << " is cut short";
            break;
        }
        for (size_t i = 0; i < static_cast<size_t>(c.frames) * 2; ++i) {
            const size_t o = at + zarTune::kAudioHeaderBytes + 2 * i;
            // The low byte comes first. Going through uint8_t stops a negative char from spreading
            // its sign into the high byte: 0x00 0xC0 becomes 0xC000, which is -16384 as a signed
            // sample.
            const uint16_t u = static_cast<uint16_t>(static_cast<uint8_t>(bytes[o]) |
                                                     static_cast<uint8_t>(bytes[o + 1]) << 8);
            d.samples.push_back(static_cast<int16_t>(u));
        }
        d.chunks.push_back(c);
        at += size;
    }
    return d;
}

// The level relative to a full scale of 32768: a constant 16384 gives 0.5, or about -6 dB. Empty
// and all-zero input give minus infinity, so a test for a level above -40 fails on them.
double RmsDbfs(const std::vector<int16_t>& samples) {
    if (samples.empty()) return -INFINITY;
    double energy = 0.0;
    for (const int16_t s : samples) energy += static_cast<double>(s) * s;
    const double rms = std::sqrt(energy / static_cast<double>(samples.size())) / 32768.0;
    return rms > 0.0 ? 20.0 * std::log10(rms) : -INFINITY;
}

// Each sample is widened before abs, because -32768 has no positive counterpart in 16 bits. Empty
// input gives 0, the same as silence, so a caller that expects silence should also make sure that
// chunks arrived.
int32_t Peak(const std::vector<int16_t>& samples) {
    int32_t peak = 0;
    for (const int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int32_t>(s)));
    return peak;
}

TEST(TuneAudioChunks, HeaderAndSamplesAreLittleEndianAndHeldToFullScale) {
    struct Case {
        float in;
        int16_t out;
    };
    // The expected values fit scaling by 32767, rounding to nearest and clamping: 0.98 gives
    // 32111.66 and so 32112, -0.4 of a step gives 0, and -7 is held at -32767.
    const Case cases[] = {{0.0f, 0},          {0.5f, 16384},      {-0.5f, -16384}, {1.0f, 32767},
                          {-1.0f, -32767},    {1.5f, 32767},      {-7.0f, -32767}, {1.0f / 32767.0f, 1},
                          {-0.4f / 32767.0f, 0}, {0.98f, 32112}};
    std::vector<float> stereo;
    for (const Case& c : cases) stereo.push_back(c.in);
    // The eight bytes of the sequence number all differ, so a wrong byte order would show in the
    // check of bytes 8 to 15.
    const std::string bytes = zarTune::EncodeAudioChunk(0x0102030405060708ull, 42, 1798000000123ll, stereo);
    ASSERT_EQ(bytes.size(), zarTune::kAudioHeaderBytes + stereo.size() * 2);
    EXPECT_EQ(bytes.substr(0, 4), "ZAU1");
    // The length is given because the literal contains zero bytes; without it the string would end
    // after the first byte.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x05\x00\x00\x00", 4)); // five stereo frames
    EXPECT_EQ(bytes.substr(8, 8), "\x08\x07\x06\x05\x04\x03\x02\x01");
    zarTune::AudioChunk header;
    ASSERT_TRUE(zarTune::DecodeAudioHeader(bytes, 0, &header));
    EXPECT_EQ(header.frames, 5u);
    EXPECT_EQ(header.seq, 0x0102030405060708ull);
    EXPECT_EQ(header.sim_frame, 42u);
    EXPECT_EQ(header.server_ms, 1798000000123ll);
    const Decoded d = Decode(bytes);
    ASSERT_EQ(d.samples.size(), stereo.size());
    for (size_t i = 0; i < stereo.size(); ++i) EXPECT_EQ(d.samples[i], cases[i].out) << "sample " << cases[i].in;

    // One byte less than the 32 of a header.
    EXPECT_FALSE(zarTune::DecodeAudioHeader(bytes.substr(0, 31), 0, &header)) << "short";
    EXPECT_FALSE(zarTune::DecodeAudioHeader("ZAU2" + bytes.substr(4), 0, &header)) << "other magic";
    // The offset lies beyond the data, where an unsigned size minus offset would wrap to a huge
    // number instead of going negative.
    EXPECT_FALSE(zarTune::DecodeAudioHeader(bytes, bytes.size() + 1, &header)) << "past the end";
}

TEST(TuneAudioQueue, StaysBoundedWithoutAReaderAndReadersTakeOnlyTheNewest) {
    zarTune::AudioQueue queue;
    const std::vector<float> block(2 * 768, 0.25f);
    // Frames are pushed from 1 upwards, so each chunk's frame equals its sequence number, which
    // the loop below relies on. Sequence numbers start at 1, leaving 0 to mean that a reader has
    // taken nothing yet.
    for (uint64_t frame = 1; frame <= 1000; ++frame) queue.Push(frame, block);
    EXPECT_EQ(queue.Size(), zarTune::AudioQueue::kCapacity);
    EXPECT_EQ(queue.Pushed(), 1000u);

    struct Case {
        const char* what;
        uint64_t after;
        std::vector<uint64_t> seqs; // taken
    };
    // A reader that stopped at 3 has missed 997 chunks but gets just the last four, so it rejoins
    // close to the present instead of playing old sound.
    const Case cases[] = {
        {"a new reader starts at the newest", 0, {1000}},
        {"one far behind skips to the newest few", 3, {997, 998, 999, 1000}},
        {"one a little behind takes what it missed", 998, {999, 1000}},
    };
    for (const Case& c : cases) {
        uint64_t last = c.after;
        const Decoded d = Decode(queue.Take(&last, 0ms));
        std::vector<uint64_t> seqs;
        for (const zarTune::AudioChunk& chunk : d.chunks) {
            seqs.push_back(chunk.seq);
            EXPECT_EQ(chunk.sim_frame, chunk.seq) << c.what;
            EXPECT_EQ(chunk.frames, 768u) << c.what;
        }
        EXPECT_EQ(seqs, c.seqs) << c.what;
        // The mark moves to the newest chunk whatever was skipped, so the next Take returns later
        // chunks only.
        EXPECT_EQ(last, 1000u) << c.what;
    }
    uint64_t current = 1000;
    EXPECT_TRUE(queue.Take(&current, 1ms).empty()) << "nothing new";
    EXPECT_EQ(current, 1000u);

    // A reader waiting when the simulation stops is let go, and waits no more until it starts again.
    std::string woken = "not woken";
    // The lambda writes to woken and current by reference, so neither may be touched until the
    // join. The starting text of woken tells a Take that returned nothing from one that did not
    // return.
    std::thread reader([&] { woken = queue.Take(&current, 600s); });
    // Gives the reader time to start waiting. The result does not depend on it: a Take that begins
    // after Close also returns empty at once.
    std::this_thread::sleep_for(20ms);
    queue.Close();
    reader.join();
    EXPECT_EQ(woken, "");
    // Closing stops the readers, not the writer: this chunk is stored and numbered 1001, and is
    // the one taken after Open.
    queue.Push(1001, block);
    EXPECT_TRUE(queue.Take(&current, 600s).empty()) << "closed";
    queue.Open();
    EXPECT_EQ(Decode(queue.Take(&current, 600s)).chunks.size(), 1u) << "open again";
    EXPECT_EQ(current, 1001u);
    // An empty block must not use up a sequence number either, so the count stays at 1001.
    queue.Push(1002, std::vector<float>());
    EXPECT_EQ(queue.Pushed(), 1001u) << "an empty block is no chunk";
}

// Runs a live simulation and its service for each test. The simulation advances by itself, so the
// tests wait by frame count and read the sound either from its queue or through the service's
// routes.
class TuneAudio : public tuneTest::ServiceTest {
protected:
    void SetUp() override {
        dir = std::string(TUNE_TEST_SCRATCH) + "/tune_audio_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Settings left by an earlier run of the same test would otherwise be found again, so the
        // folder is emptied first.
        std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
        zarTune::SimOptions options;
        options.plugin_path = WP_FLAMER_SO;
        options.settings_path = dir + "/flamer.txt";
        options.start_settings_path = TUNE_START_SETTINGS;
        options.width = 160;
        options.height = 90;
        options.seed = 3;
        options.run_frames = 6000; // one long pass: the trigger stays held through every test
        options.sound_folder = TUNE_SOUNDS;
        OpenService(options);
    }

    json Stats() { return json::parse(Send("GET", "/api/stats").body); }

    // What a reader of /api/audio hears over the next `frames` simulated frames.
    Decoded Listen(uint64_t frames) {
        std::string bytes;
        // Starting from 0 makes the first Take begin at the newest chunk, so sound from before the
        // call is not included, apart from that one chunk.
        uint64_t last = 0, heard = 0;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (heard < frames && std::chrono::steady_clock::now() < deadline) {
            // One Take can return several chunks, so the result may hold more than was asked for.
            // If the deadline passes first it holds fewer, and it is up to the caller to notice.
            const std::string taken = sim.Audio().Take(&last, 500ms);
            heard += Decode(taken).chunks.size();
            bytes += taken;
        }
        return Decode(bytes);
    }
    // Waits until the scene has run `frames` more frames.
    void RunFrames(uint64_t frames) {
        // The target is relative to the frame at the time of the call. After 30 s the wait ends
        // without a failure of its own, leaving the checks that follow to show it.
        const uint64_t until = Stats()["frame"].get<uint64_t>() + frames;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (Stats()["frame"].get<uint64_t>() < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }

    std::string dir;
};

TEST_F(TuneAudio, TheRouteHasTheChecksOfEveryOtherAndAnswersGetWithAStream) {
    struct Case {
        const char* what;
        std::string method;
        std::map<std::string, std::string> headers;
        std::map<std::string, std::string> query;
        int status;
    };
    // The POST case has a valid host and token, so its 405 can come from the method alone. The
    // last two cases show that the token may arrive in a header or in the query.
    const Case cases[] = {
        {"no token", "GET", {{"host", kHost}}, {}, 403},
        {"wrong token", "GET", {{"host", kHost}, {"x-zarq-token", "0123456789abcdef0123456789abcdee"}}, {}, 403},
        {"other host", "GET", {{"host", "evil.example:8642"}, {"x-zarq-token", kToken}}, {}, 403},
        {"other origin", "GET", {{"host", kHost}, {"x-zarq-token", kToken}, {"origin", "http://evil.example"}}, {}, 403},
        {"POST", "POST", {{"host", kHost}, {"x-zarq-token", kToken}}, {}, 405},
        {"token as header", "GET", {{"host", kHost}, {"x-zarq-token", kToken}}, {}, 200},
        {"token as query, same origin", "GET", {{"host", kHost}, {"origin", "http://127.0.0.1:8642"}},
         {{"token", kToken}}, 200},
    };
    for (const Case& c : cases) {
        zarTune::Request r;
        r.method = c.method;
        r.path = "/api/audio";
        r.headers = c.headers;
        r.query = c.query;
        // The request goes straight to the handler without a socket, so what is checked is the
        // response's description of a stream, not its bytes.
        const zarTune::Response response = service->Handle(r);
        EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
        if (c.status != 200) {
            EXPECT_FALSE(response.stream) << c.what;
            EXPECT_FALSE(response.audio) << c.what;
            continue;
        }
        EXPECT_TRUE(response.stream && response.audio) << c.what;
        EXPECT_EQ(response.content_type, zarTune::kAudioContentType) << c.what;
        // Looking up a header that is absent yields an empty string here, which then fails the
        // comparison instead of crashing.
        std::map<std::string, std::string> headers(response.headers.begin(), response.headers.end());
        EXPECT_EQ(headers["X-Zarq-Audio-Format"], "s16le; rate=48000; channels=2; chunk-header=32") << c.what;
        EXPECT_EQ(headers["Cache-Control"], "no-store") << c.what;
        const int64_t clock = std::atoll(headers["X-Zarq-Clock"].c_str());
        EXPECT_LE(std::llabs(clock - zarTune::AudioClockMs()), 60000) << c.what << ": " << headers["X-Zarq-Clock"];
    }
    // The picture stream stays a picture stream.
    EXPECT_FALSE(Send("GET", "/api/stream").audio);
}

TEST_F(TuneAudio, ChunksCarryTheFlameWhileFiringAndSilenceOnceItIsGone) {
    RunFrames(20); // the stream is burning
    const Decoded firing = Listen(40);
    ASSERT_GE(firing.chunks.size(), 40u);
    for (size_t i = 1; i < firing.chunks.size(); ++i) {
        // The numbers have to rise but not by exactly one, since a reader that falls behind skips
        // chunks.
        EXPECT_GT(firing.chunks[i].seq, firing.chunks[i - 1].seq);
        EXPECT_GT(firing.chunks[i].sim_frame, firing.chunks[i - 1].sim_frame);
    }
    for (const zarTune::AudioChunk& c : firing.chunks) EXPECT_EQ(c.frames, 768u) << "16 ms at 48 kHz";
    EXPECT_GT(RmsDbfs(firing.samples), -40.0);
    // 32767 is the value that clamped samples get, so a peak below it shows that none was held at
    // full scale.
    EXPECT_LT(Peak(firing.samples), 32767) << "under the limiter's ceiling";

    // Released long enough: every particle and so every stream is gone, and its fade too.
    ASSERT_FALSE(json::parse(Send("POST", "/api/fire", R"({"on":false})").body)["firing"].get<bool>());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Stats()["particles"].get<uint32_t>() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // The loop above may also have ended at its deadline, so the particle count is asserted again.
    ASSERT_EQ(Stats()["particles"].get<uint32_t>(), 0u);
    RunFrames(3);
    const Decoded released = Listen(30);
    ASSERT_GE(released.chunks.size(), 30u);
    // Exact zero is required, not just a low level. The chunk count was asserted first because an
    // empty recording would also have a peak of 0.
    EXPECT_EQ(Peak(released.samples), 0);

    // The trigger again: the flame is heard again.
    Send("POST", "/api/fire", R"({"on":true})");
    RunFrames(10);
    EXPECT_GT(RmsDbfs(Listen(20).samples), -40.0);
}

TEST_F(TuneAudio, TheQueueStaysBoundedWhileNobodyListens) {
    // Three times the capacity, with no Take in this test, so the queue must have dropped old
    // chunks to keep its size.
    RunFrames(static_cast<uint64_t>(3 * zarTune::AudioQueue::kCapacity));
    EXPECT_GE(sim.Audio().Pushed(), 3 * zarTune::AudioQueue::kCapacity);
    EXPECT_EQ(sim.Audio().Size(), zarTune::AudioQueue::kCapacity);
}

TEST_F(TuneAudio, ANewFlameSoundIsHeardFromTheReload) {
    RunFrames(10);
    // Shows that the flame is audible to begin with, so the later silence can be put down to the
    // new name.
    ASSERT_GT(RmsDbfs(Listen(10).samples), -40.0);
    // A name with no file: registered and silent, from the reload on.
    ASSERT_TRUE(tuneTest::Taken(Send("POST", "/api/params/flame_sound", R"({"value":"no_such_sound"})")));
    RunFrames(5);
    EXPECT_GT(RmsDbfs(Listen(10).samples), -40.0) << "the loaded sound plays until the reload";
    ASSERT_TRUE(tuneTest::Taken(Send("POST", "/api/reload")));
    RunFrames(20);
    // The trigger is still held after the reload, so the silence checked next comes from the sound
    // and not from a flame that stopped.
    EXPECT_TRUE(Stats()["firing"].get<bool>());
    EXPECT_EQ(Peak(Listen(20).samples), 0);
    ASSERT_TRUE(tuneTest::Taken(Send("POST", "/api/params/flame_sound", R"({"value":"flamer_loop"})")));
    ASSERT_TRUE(tuneTest::Taken(Send("POST", "/api/reload")));
    RunFrames(20);
    EXPECT_GT(RmsDbfs(Listen(20).samples), -40.0);
}

// flamer-tune started on a free port with the shipped sounds, until the object goes.
class Program {
public:
    // Starts the program as a child with its output on a pipe, and reads until it prints its
    // address line. Port 0 lets the system choose, so the real port and the token are known only
    // from that line. If anything fails, the port stays 0, which the test checks first.
    Program() {
        const std::string dir = std::string(TUNE_TEST_SCRATCH) + "/tune_audio_program";
        std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
        const std::string settings = dir + "/flamer.txt";
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            // execl returns only on failure. _exit then ends the child without running the test
            // program's exit handlers or flushing its copied output buffers.
            execl(TUNE_PROGRAM, TUNE_PROGRAM, "--port", "0", "--settings", settings.c_str(), "--plugin", WP_FLAMER_SO,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // While the parent held a write end of its own, read would not report the end of the pipe
        // if the child died, and the loop below would hang.
        close(out[1]);
        out_ = out[0];
        std::string text;
        char c;
        // Read byte by byte, and parsed only once a newline has arrived, so that neither the port
        // nor the token can be cut off.
        while (read(out_, &c, 1) == 1) {
            text += c;
            const size_t at = text.find("open http://127.0.0.1:");
            if (at != std::string::npos && text.back() == '\n') {
                // 22 is the length of the searched text, so atoi starts at the port's first digit
                // and stops at the first character that is not one.
                port_ = std::atoi(text.c_str() + at + 22);
                token_ = text.substr(text.find("token=", at) + 6, 32);
                break;
            }
        }
    }
    ~Program() {
        // The test for a positive ID also covers a failed fork, where kill with -1 would signal
        // every process the user may signal. Waiting after the signal keeps the child from
        // remaining as a zombie.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    int Port() const { return port_; }
    const std::string& Token() const { return token_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string token_;
};

TEST(TuneAudioProgram, ListenersOverTheSocketHearTheFlameAndFreeTheirWorkerWhenTheyGo) {
    const Program program;
    ASSERT_GT(program.Port(), 0);
    // More listeners one after the other than the server has workers: each one gone frees its own.
    for (int listener = 0; listener < 20; ++listener) {
        // The first listener takes 60 chunks, or 0.96 s, enough to measure a level. The others
        // take two, since they only need to occupy a worker and leave.
        const size_t wanted = listener == 0 ? 60 : 2; // chunks
        const size_t chunk_bytes = zarTune::kAudioHeaderBytes + 768 * 4;
        std::string bytes;
        std::string outcome;
        // A server that counts its streams may take a moment to see the last listener gone.
        for (int attempt = 0; attempt < 100; ++attempt) {
            httplib::Client client("127.0.0.1", program.Port());
            client.set_read_timeout(10, 0);
            bytes.clear();
            // Returning false from the receiver breaks off the endless response once enough has
            // arrived. httplib reports that as an error, so success is judged by the bytes
            // received and not by the result.
            const httplib::Result r = client.Get("/api/audio", {{"X-Zarq-Token", program.Token()}}, [&](const char* data, size_t length) {
                bytes.append(data, length);
                return bytes.size() < wanted * chunk_bytes;
            });
            outcome = r ? std::to_string(r->status) : httplib::to_string(r.error());
            // Just a 503 is tried again, up to 100 times 20 ms apart, or about 2 s of sleeping.
            // The intended cancellation has no result and leaves the loop here too.
            if (!r || r->status != 503) break;
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_GE(bytes.size(), wanted * chunk_bytes)
            << "listener " << listener << ": " << outcome;
        // Network pieces do not end on chunk boundaries. Without this cut, Decode would report the
        // incomplete last chunk as torn.
        bytes.resize(wanted * chunk_bytes);
        const Decoded d = Decode(bytes);
        ASSERT_EQ(d.chunks.size(), wanted);
        for (size_t i = 1; i < d.chunks.size(); ++i) EXPECT_GT(d.chunks[i].sim_frame, d.chunks[i - 1].sim_frame);
        if (listener == 0) {
            EXPECT_GT(RmsDbfs(d.samples), -40.0) << "the shipped flame loop, heard from the camera";
        }
    }
    httplib::Client client("127.0.0.1", program.Port());
    const httplib::Result refused = client.Get("/api/audio");
    // Fatal, because the next line dereferences the result. After twenty listeners the server must
    // still answer, and refuse a request that has no token.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
}

} // namespace
