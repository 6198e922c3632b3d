// The engine's sound output: files read from the sound folder, and the mixer
// that renders every playing stream for the listener.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

constexpr int32_t kClass = 15;
constexpr uint32_t kFade = zarHost::kMixFadeFrames;
constexpr float kLevel = 0.5f; // the test tone: a constant, so every sample shows the gains

void Put(std::string* b, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// A 16-bit PCM WAV of `frames` frames, each channel holding `value`.
std::string Wav(uint32_t rate, uint16_t channels, uint32_t frames, int16_t value) {
    std::string b = "RIFF";
    const uint32_t data = frames * channels * 2u;
    Put(&b, 36 + data, 4);
    b += "WAVEfmt ";
    Put(&b, 16, 4);
    Put(&b, 1, 2);
    Put(&b, channels, 2);
    Put(&b, rate, 4);
    Put(&b, rate * channels * 2u, 4);
    Put(&b, channels * 2u, 2);
    Put(&b, 16, 2);
    b += "data";
    Put(&b, data, 4);
    for (uint32_t i = 0; i < frames * channels; ++i) Put(&b, static_cast<uint16_t>(value), 2);
    return b;
}

// A playing stream of the sound at pos.
zarQSoundStream* Play(int32_t sound, D3DXVECTOR3 pos) {
    zarQSoundStream* stream = zarQSound_QueryStream(sound, 0);
    zarQSound_SetStreamPosition(stream, &pos);
    zarQSound_PlayStream(stream);
    return stream;
}

class SoundTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::string templ = (std::filesystem::temp_directory_path() / "zar_sound_XXXXXX").string();
        ASSERT_NE(mkdtemp(&templ[0]), nullptr);
        folder_ = templ;
        zarHost::SetSoundFolder(folder_);
        Write("tone.wav", Wav(zarHost::kMixRate, 1, 4800, 16384)); // 0.5 exactly
    }
    void TearDown() override {
        zarHost::SetSoundFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        EngineTest::TearDown();
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
    }
    // A block of frames; past the fade-in, every frame shows the gains.
    static std::vector<float> Mix(uint32_t frames) {
        std::vector<float> out;
        zarHost::MixBlock(frames, &out);
        return out;
    }
    std::string folder_;
};

// ---- panning and distance ---------------------------------------------------------

TEST_F(SoundTest, PanningFollowsTheConstantPowerLawInTheListenersFrame) {
    // The listener looks along +x with +y up, so its left is +z (right = up x forward = -z).
    zarHost::SetListener({{10.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}});
    struct Case {
        D3DXVECTOR3 offset;
        float side; // the direction's component along the listener's right
    } cases[] = {
        {{0.0f, 0.0f, 50.0f}, -1.0f},      // hard left
        {{0.0f, 0.0f, -50.0f}, 1.0f},      // hard right
        {{50.0f, 0.0f, 0.0f}, 0.0f},       // ahead
        {{-50.0f, 0.0f, 0.0f}, 0.0f},      // behind
        {{40.0f, 0.0f, 30.0f}, -0.6f},     // ahead and to the left
        {{0.0f, 40.0f, -30.0f}, 0.6f},     // above and to the right
    };
    const int32_t sound = zarQSound_RegisterSound("tone", kClass);
    for (const Case& c : cases) {
        zarQSoundStream* stream = Play(sound, {10.0f + c.offset.x, c.offset.y, c.offset.z});
        const std::vector<float> out = Mix(2 * kFade);
        const float l = out[out.size() - 2] / kLevel, r = out[out.size() - 1] / kLevel;
        // Within the reference distance: full level, so left^2 + right^2 = 1.
        EXPECT_NEAR(l * l + r * r, 1.0f, 1e-5f) << c.side;
        EXPECT_NEAR(l * l, 0.5f * (1.0f - c.side), 1e-5f) << c.side;
        EXPECT_NEAR(r * r, 0.5f * (1.0f + c.side), 1e-5f) << c.side;
        if (c.side < 0.0f) {
            EXPECT_GT(l, r);
        }
        zarQSound_ReleaseStream(stream);
        Mix(2 * kFade);
        ASSERT_EQ(zarHost::MixerVoices(), 0u);
    }
}

TEST_F(SoundTest, DistanceFollowsTheClampedInverseLaw) {
    zarHost::SetSoundDistances(100.0f, 1600.0f);
    struct Case {
        float distance, gain;
    } cases[] = {
        {0.0f, 1.0f},      // at the listener
        {50.0f, 1.0f},     // inside the reference distance
        {100.0f, 1.0f},
        {200.0f, 0.5f},    // each doubling halves the gain
        {400.0f, 0.25f},
        {800.0f, 0.125f},
        {1600.0f, 0.0625f},
        {6400.0f, 0.0625f}, // no quieter than at the maximum
    };
    const int32_t sound = zarQSound_RegisterSound("tone", kClass);
    for (const Case& c : cases) {
        zarQSoundStream* stream = Play(sound, {0.0f, 0.0f, c.distance});
        const std::vector<float> out = Mix(2 * kFade);
        const float l = out[out.size() - 2] / kLevel, r = out[out.size() - 1] / kLevel;
        EXPECT_NEAR(std::sqrt(l * l + r * r), c.gain, 1e-5f) << c.distance;
        EXPECT_FLOAT_EQ(l, r) << c.distance; // straight ahead
        zarQSound_ReleaseStream(stream);
        Mix(2 * kFade);
    }
}

TEST_F(SoundTest, BusVolumeScalesItsClassOnly) {
    zarHost::SetBusVolume(kClass, 0.25f);
    const int32_t quiet = zarQSound_RegisterSound("tone", kClass);
    const int32_t other = zarQSound_RegisterSound("tone", 3);
    zarQSoundStream* a = Play(quiet, {0.0f, 0.0f, 10.0f});
    std::vector<float> out = Mix(2 * kFade);
    EXPECT_NEAR(out.back(), kLevel * 0.25f * std::sqrt(0.5f), 1e-6f);
    zarQSound_ReleaseStream(a);
    Play(other, {0.0f, 0.0f, 10.0f});
    out = Mix(4 * kFade);
    EXPECT_NEAR(out.back(), kLevel * std::sqrt(0.5f), 1e-6f);
}

// ---- fades and movement ----------------------------------------------------------

TEST_F(SoundTest, StartFadesInAndReleaseFadesToSilenceWithinTheFadeTime) {
    zarQSoundStream* stream = Play(zarQSound_RegisterSound("tone", kClass), {0.0f, 0.0f, 10.0f});
    std::vector<float> out = Mix(2 * kFade);
    const float full = kLevel * std::sqrt(0.5f);
    EXPECT_LT(out[0], full / 100.0f);             // no click at the start
    EXPECT_FLOAT_EQ(out[2 * (kFade - 1)], full);  // full once the fade is over
    zarQSound_ReleaseStream(stream);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u); // the handle is gone at once
    EXPECT_EQ(zarHost::MixerVoices(), 1u);     // the voice fades
    out = Mix(2 * kFade);
    float largest_step = 0.0f;
    float last = full;
    for (uint32_t i = 0; i < 2 * kFade; ++i) {
        largest_step = std::max(largest_step, std::fabs(out[2 * i] - last));
        last = out[2 * i];
        if (i >= kFade) {
            EXPECT_EQ(out[2 * i], 0.0f) << i;
        }
    }
    EXPECT_LE(largest_step, full / static_cast<float>(kFade) * 1.01f); // a ramp, not a step
    EXPECT_EQ(zarHost::MixerVoices(), 0u);
}

TEST_F(SoundTest, AMovingStreamGlidesAcrossTheBlock) {
    zarHost::SetListener({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}});
    const D3DXVECTOR3 left = {-50.0f, 0.0f, 0.0f}, right = {50.0f, 0.0f, 0.0f};
    zarQSoundStream* stream = Play(zarQSound_RegisterSound("tone", kClass), left);
    Mix(2 * kFade);
    zarQSound_SetStreamPosition(stream, &right);
    const std::vector<float> out = Mix(960);
    // Left falls from full to nothing in even steps; right rises likewise.
    EXPECT_NEAR(out[out.size() - 2], 0.0f, 1e-6f);
    EXPECT_NEAR(out[out.size() - 1], kLevel, 1e-6f);
    for (size_t i = 2; i < out.size(); i += 2) {
        EXPECT_LE(out[i], out[i - 2] + 1e-7f);
        EXPECT_NEAR(out[i - 2] - out[i], kLevel / 960.0f, 1e-6f);
    }
}

TEST_F(SoundTest, AStreamSoundsFromTheLastPositionGivenBeforePlay) {
    zarHost::SetListener({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}});
    const int32_t sound = zarQSound_RegisterSound("tone", kClass);
    zarQSoundStream* stream = zarQSound_QueryStream(sound, 0);
    const D3DXVECTOR3 first = {50.0f, 0.0f, 0.0f}, last = {-50.0f, 0.0f, 0.0f};
    zarQSound_SetStreamPosition(stream, &first);
    EXPECT_EQ(Mix(kFade).back(), 0.0f); // not playing yet
    zarQSound_SetStreamPosition(stream, &last);
    zarQSound_PlayStream(stream);
    zarQSound_PlayStream(stream); // a second Play does not restart it
    const std::vector<float> out = Mix(2 * kFade);
    EXPECT_NEAR(out[out.size() - 2], kLevel, 1e-6f);
    EXPECT_NEAR(out[out.size() - 1], 0.0f, 1e-6f);
    EXPECT_EQ(zarHost::MixerVoices(), 1u);
}

// ---- many streams, the limiter and determinism ------------------------------------

TEST_F(SoundTest, SixtyFourStreamsAtTheListenerNeverClip) {
    Write("loud.wav", Wav(zarHost::kMixRate, 1, 4800, 32767));
    const int32_t sound = zarQSound_RegisterSound("loud", kClass);
    for (int i = 0; i < 64; ++i) Play(sound, {0.0f, 0.0f, 0.0f});
    const std::vector<float> out = Mix(48000);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    // The limiter holds the sum (45 times full scale) under full scale: not
    // one sample reaches it, so nothing is cut off flat.
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.9f); // limited, not silenced
    EXPECT_EQ(zarHost::StreamsHeard(), 64u);
}

std::vector<float> ScriptedRun() {
    zarHost::Reset(1);
    zarHost::SetListener({{0.0f, 20.0f, -100.0f}, {0.2f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}});
    const int32_t sound = zarQSound_RegisterSound("sweep", kClass);
    std::vector<zarQSoundStream*> streams;
    std::vector<float> out;
    for (int frame = 0; frame < 120; ++frame) {
        if (frame % 10 == 0) streams.push_back(Play(sound, {float(frame), 0.0f, 50.0f}));
        for (size_t i = 0; i < streams.size(); ++i) {
            const D3DXVECTOR3 pos = {std::sin(float(frame) + float(i)) * 200.0f, 10.0f, float(i) * 30.0f};
            zarQSound_SetStreamPosition(streams[i], &pos);
        }
        if (frame % 25 == 24) {
            zarQSound_ReleaseStream(streams.front());
            streams.erase(streams.begin());
        }
        zarHost::MixFrame(&out);
    }
    for (zarQSoundStream* s : streams) zarQSound_ReleaseStream(s);
    return out;
}

TEST_F(SoundTest, TwoIdenticalRunsGiveIdenticalSamples) {
    // A loop at 44.1 kHz with a ramp in it, so resampling and looping count too.
    std::string wav = Wav(44100, 2, 3000, 0);
    for (uint32_t i = 0; i < 3000 * 2; ++i) {
        const int16_t v = static_cast<int16_t>((static_cast<int32_t>(i * 37u % 2000u) - 1000) * 20);
        wav[44 + 2 * i] = static_cast<char>(v & 0xFF);
        wav[45 + 2 * i] = static_cast<char>((v >> 8) & 0xFF);
    }
    Write("sweep.wav", wav);
    const std::vector<float> first = ScriptedRun();
    const std::vector<float> second = ScriptedRun();
    ASSERT_EQ(first.size(), 120u * 768u * 2u); // one 16 ms block per frame
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
    double energy = 0.0;
    for (float v : first) energy += double(v) * v;
    EXPECT_GT(energy, 1.0);
}

TEST_F(SoundTest, FrameBlocksCarryTheFractionOfASample) {
    zarHost::SetFrameStep(16, 1.0f / 60.0f);
    std::vector<float> out;
    for (int i = 0; i < 60; ++i) zarHost::MixFrame(&out);
    EXPECT_NEAR(static_cast<double>(out.size() / 2), 48000.0, 1.0);
}

// ---- the flame's layers -------------------------------------------------------------
// A sound with ignite, tail and burn files beside it, each a constant level,
// so a sample shows which layers sound: what the service hears of a stream
// is its start, its moves, its release and the shots its owner announces.

constexpr float kRoar = 0.5f, kIgnite = 0.25f, kTail = 0.125f, kBurn = 0.0625f;
const float kAhead = std::sqrt(0.5f); // each channel's gain straight ahead, within the reference distance

class FlameLayersTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        Write("flame.wav", Wav(zarHost::kMixRate, 1, 4800, 16384));
        Write("flame_ignite.wav", Wav(zarHost::kMixRate, 1, 4800, 8192));      // 0.1 s
        Write("flame_tail.wav", Wav(zarHost::kMixRate, 1, 48000, 4096));       // 1 s
        Write("flame_burn.wav", Wav(zarHost::kMixRate, 1, 4800, 2048));        // looped
        sound_ = zarQSound_RegisterSound("flame", kClass);
    }
    // What the flamer does on its first shot: the stream starts at the muzzle, then the shot is announced.
    zarQSoundStream* FirstShot(uint32_t owner, D3DXVECTOR3 muzzle) {
        zarQSoundStream* stream = Play(sound_, muzzle);
        Shot(owner, muzzle);
        return stream;
    }
    static void Shot(uint32_t owner, D3DXVECTOR3 muzzle) {
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, muzzle.x, muzzle.y, muzzle.z, 1};
        zarQWorld_CreateFireWeaponEvent(3, owner, 1.0f, matrix);
    }
    // Frames of 16 ms: shots by the owner when firing, the box refitted when flying; the last frame's output.
    static std::vector<float> Frames(int frames, zarQSoundStream* stream, uint32_t owner, bool firing, bool flying,
                                     D3DXVECTOR3 pos = {0.0f, 0.0f, 10.0f}) {
        std::vector<float> out;
        for (int i = 0; i < frames; ++i) {
            if (firing) Shot(owner, {0.0f, 0.0f, 0.0f});
            if (flying) zarQSound_SetStreamPosition(stream, &pos);
            out.clear();
            zarHost::MixFrame(&out);
        }
        return out;
    }
    int32_t sound_ = 0;
};

TEST_F(FlameLayersTest, IgnitesRoarsThenTailsAndBurnsAsTheShotsAndTheFlightStop) {
    const D3DXVECTOR3 muzzle = {0.0f, 0.0f, 0.0f};
    zarQSoundStream* stream = FirstShot(9, muzzle);
    // The first frame: roar and ignition together.
    std::vector<float> out = Frames(1, stream, 9, true, true);
    EXPECT_NEAR(out.back(), (kRoar + kIgnite) * kAhead, 1e-5f);
    // The ignition is over after its 0.1 s; the roar holds while the shots come.
    out = Frames(30, stream, 9, true, true);
    EXPECT_NEAR(out.back(), kRoar * kAhead, 1e-5f);
    // The shots stop while the flame still flies: the tail alone once the roar has crossed into it.
    out = Frames(10, stream, 9, false, true);
    EXPECT_NEAR(out.back(), kTail * kAhead, 1e-5f);
    // The flight ends (no more refits): the tail dies into the quiet burn.
    out = Frames(40, stream, 9, false, false);
    EXPECT_NEAR(out.back(), kBurn * kAhead, 1e-5f);
    out = Frames(100, stream, 9, false, false);
    EXPECT_NEAR(out.back(), kBurn * kAhead, 1e-5f) << "the burn lasts until the stream is released";
    // Firing again lights the flame anew and the roar returns.
    out = Frames(1, stream, 9, true, true);
    EXPECT_GT(out.back(), kIgnite * kAhead);
    out = Frames(20, stream, 9, true, true);
    EXPECT_NEAR(out.back(), kRoar * kAhead, 1e-5f);
    // Released: every layer gone within the fade time.
    zarQSound_ReleaseStream(stream);
    Mix(kFade);
    EXPECT_EQ(zarHost::MixerVoices(), 0u);
}

TEST_F(FlameLayersTest, ATailCutShortByNewShotsGoesBackToTheRoarWithoutANewIgnition) {
    zarQSoundStream* stream = FirstShot(4, {0.0f, 0.0f, 0.0f});
    Frames(20, stream, 4, true, true);
    Frames(8, stream, 4, false, true);
    std::vector<float> out = Frames(1, stream, 4, true, true);
    EXPECT_LT(out.back(), (kRoar + kTail) * kAhead + 1e-5f) << "no ignition while the flame still flies";
    out = Frames(10, stream, 4, true, true);
    EXPECT_NEAR(out.back(), kRoar * kAhead, 1e-5f);
    zarQSound_ReleaseStream(stream);
}

TEST_F(FlameLayersTest, AReleaseInTheMiddleOfAHandOverEndsEveryLayerWithinTheFade) {
    zarQSoundStream* stream = FirstShot(2, {0.0f, 0.0f, 0.0f});
    Frames(20, stream, 2, true, true);
    Frames(10, stream, 2, false, true);
    Frames(5, stream, 2, false, false); // the tail dying slowly, the burn rising slowly
    ASSERT_GE(zarHost::MixerVoices(), 2u);
    zarQSound_ReleaseStream(stream);
    const std::vector<float> out = Mix(2 * kFade);
    for (uint32_t i = kFade; i < 2 * kFade; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
    EXPECT_EQ(zarHost::MixerVoices(), 0u);
}

TEST_F(FlameLayersTest, AStreamWhoseOwnerNeverAnnouncesAShotRoarsUntilReleased) {
    zarQSoundStream* stream = Play(sound_, {0.0f, 0.0f, 10.0f});
    // Shots of an owner from elsewhere do not claim it.
    Shot(5, {300.0f, 0.0f, 0.0f});
    const std::vector<float> out = Frames(120, stream, 0, false, false);
    EXPECT_NEAR(out.back(), kRoar * kAhead, 1e-5f);
    zarQSound_ReleaseStream(stream);
}

TEST_F(FlameLayersTest, EachStreamBelongsToTheOwnerWhoseFirstShotCameFromWhereItStarted) {
    zarHost::SetListener({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}});
    const D3DXVECTOR3 left = {-50.0f, 0.0f, 0.0f}, right = {50.0f, 0.0f, 0.0f};
    // Two streams start, then their owners' shots arrive in the other order.
    zarQSoundStream* a = Play(sound_, left);
    zarQSoundStream* b = Play(sound_, right);
    Shot(2, right);
    Shot(1, left);
    std::vector<float> out;
    for (int i = 0; i < 40; ++i) {
        Shot(1, left); // only owner 1 (the left stream's) keeps firing
        zarQSound_SetStreamPosition(a, &left);
        zarQSound_SetStreamPosition(b, &right);
        out.clear();
        zarHost::MixFrame(&out);
    }
    EXPECT_NEAR(out[out.size() - 2], kRoar, 1e-5f); // left: the roar
    EXPECT_NEAR(out[out.size() - 1], kTail, 1e-5f); // right: owner 2 stopped, its tail
    zarQSound_ReleaseStream(a);
    zarQSound_ReleaseStream(b);
}

TEST_F(FlameLayersTest, WithoutLayerFilesTheSoundIsPlayedAsBefore) {
    zarQSoundStream* stream = Play(zarQSound_RegisterSound("tone", kClass), {0.0f, 0.0f, 10.0f});
    Shot(6, {0.0f, 0.0f, 10.0f});
    const std::vector<float> out = Frames(60, stream, 6, false, false);
    EXPECT_NEAR(out.back(), kLevel * kAhead, 1e-5f); // no ignition, no tail: the sound itself until released
    zarQSound_ReleaseStream(stream);
    EXPECT_TRUE(zarHost::ConsoleLines().empty()) << "missing layer files are not a fault";
}

// ---- files ---------------------------------------------------------------------------

TEST_F(SoundTest, AnUnusableFileGivesOneConsoleLineAndSilence) {
    Write("empty.wav", "");
    Write("text.wav", "this is not a sound\n");
    Write("headeronly.wav", Wav(zarHost::kMixRate, 1, 0, 0));
    Write("slow.wav", Wav(1000, 1, 1000, 16384));
    Write("fast.wav", Wav(1000000, 1, 1000, 16384));
    std::filesystem::create_directory(folder_ + "/folder.wav");
    const char* names[] = {"missing", "empty", "text", "headeronly", "slow", "fast", "folder", "../tone"};
    for (const char* name : names) {
        const size_t lines = zarHost::ConsoleLines().size();
        const int32_t sound = zarQSound_RegisterSound(name, kClass);
        ASSERT_NE(sound, 0) << name; // still registered
        EXPECT_FALSE(zarHost::SoundLoaded(sound)) << name;
        ASSERT_EQ(zarHost::ConsoleLines().size(), lines + 1) << name;
        const std::string& line = zarHost::ConsoleLines().back().text;
        EXPECT_NE(line.find("sound '" + std::string(name) + "' is silent"), std::string::npos) << line;
        zarQSoundStream* stream = Play(sound, {0.0f, 0.0f, 0.0f});
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(zarHost::StreamPlaying(stream));
        for (float v : Mix(kFade)) ASSERT_EQ(v, 0.0f) << name;
        zarQSound_ReleaseStream(stream);
        zarQSound_UnregisterSound(sound);
    }
    EXPECT_EQ(zarHost::MixerVoices(), 0u);
}

TEST_F(SoundTest, RatesAndChannelsAreConvertedOnce) {
    Write("stereo.wav", Wav(44100, 2, 44100, 8192));
    Write("low.flac", ""); // the .wav of the same name would come first; here .flac alone is empty
    const int32_t sound = zarQSound_RegisterSound("stereo", kClass);
    EXPECT_TRUE(zarHost::SoundLoaded(sound));
    Play(sound, {0.0f, 0.0f, 10.0f});
    const std::vector<float> out = Mix(4 * kFade);
    EXPECT_NEAR(out.back(), 0.25f * std::sqrt(0.5f), 1e-5f); // both channels of 0.25 mixed to one
    EXPECT_FALSE(zarHost::SoundLoaded(zarQSound_RegisterSound("low", kClass)));
}

TEST_F(SoundTest, WithoutAFolderNothingIsReadAndNothingPrinted) {
    zarHost::SetSoundFolder("");
    const int32_t sound = zarQSound_RegisterSound("tone", kClass);
    EXPECT_NE(sound, 0);
    EXPECT_FALSE(zarHost::SoundLoaded(sound));
    EXPECT_TRUE(zarHost::ConsoleLines().empty());
    Play(sound, {0.0f, 0.0f, 0.0f});
    for (float v : Mix(kFade)) ASSERT_EQ(v, 0.0f);
}

TEST_F(SoundTest, TheRecordedCallsAreThoseOfASilentEngine) {
    const int32_t sound = zarQSound_RegisterSound("tone", kClass);
    zarQSoundStream* stream = Play(sound, {1.0f, 2.0f, 3.0f});
    Mix(kFade);
    zarQSound_ReleaseStream(stream);
    zarQSound_UnregisterSound(sound);
    const auto& events = zarHost::SoundEvents();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].kind, zarHost::SoundEvent::Register);
    EXPECT_EQ(events[1].kind, zarHost::SoundEvent::QueryStream);
    EXPECT_EQ(events[2].kind, zarHost::SoundEvent::SetPosition);
    EXPECT_EQ(events[3].kind, zarHost::SoundEvent::Play);
    EXPECT_EQ(events[4].kind, zarHost::SoundEvent::ReleaseStream);
    EXPECT_EQ(events[5].kind, zarHost::SoundEvent::Unregister);
    EXPECT_EQ(Calls("zarQSound_PlayStream"), 1u);
    EXPECT_TRUE(zarHost::ConsoleLines().empty()); // a sound that loads prints nothing
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 0u);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
}

} // namespace
