// host_flame_sound.cpp - the flame heard by numbers: the shipped loop's
// spectrum, crackle and seam, and the soundtrack of a long demo run (its
// ignition, no repetition while firing, and quiet once the flame is gone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host_demo_run.h"
#include "scene/load_weapon.h"
#include "scene/param_texts.h"
#include "scene/scene.h"
#include "scene/soundtrack.h"
#include "sound/sound_analysis.h"

namespace {

using zarSound::Db;

// The folder is used in two ways: ReadSound opens files in it directly, and RunDemoScene hands it
// to the host's sound mixer.
const std::string kSounds = ZAR_SOUNDS_DIR;
const std::string kDemo = FLAMER_DEMO;
constexpr double kRate = 48000.0;
// 0.016 s times 48000 samples a second is 768. The count is per channel, so a frame step takes
// 1536 floats in an interleaved stereo buffer.
constexpr size_t kFrameSamples = 768; // one 16 ms frame step

// A failed read is reported here but does not stop the calling test, so callers check the rate or
// the size themselves before they divide or index.
std::vector<float> ReadSound(const std::string& name, uint32_t* rate) {
    std::string problem;
    const std::vector<float> x = zarSound::ReadMonoWav(zarTest::ReadWholeFile(kSounds + "/" + name), rate, &problem);
    EXPECT_FALSE(x.empty()) << name << ": " << problem;
    return x;
}

// ---- the loop ----------------------------------------------------------------------

TEST(FlameLoop, FillsTheGasBandRollsOffAndHasNoDcOrRumbleBelow30Hz) {
    uint32_t rate = 0;
    const std::vector<float> x = ReadSound("flamer_loop.wav", &rate);
    ASSERT_EQ(rate, 48000u);
    EXPECT_GE(x.size(), size_t(8 * rate)) << "shorter than 8 s";
    const std::vector<double> psd = zarSound::PowerDensity(x, rate);
    // The gas and top bands are judged against the roar of the same recording, so the overall
    // loudness of the file cancels out of both ratios.
    const double roar = zarSound::MeanDensity(psd, rate, 300.0, 800.0);
    const double gas = zarSound::MeanDensity(psd, rate, 1500.0, 3000.0);
    const double top = zarSound::MeanDensity(psd, rate, 10000.0, 20000.0);
    EXPECT_GT(Db(gas / roar), -10.0) << "a hole at 1.5-3 kHz";
    EXPECT_LT(Db(top / roar), -12.0) << "not rolled off above 10 kHz";
    double sum = 0.0;
    for (float v : x) sum += v;
    EXPECT_LT(std::fabs(sum / double(x.size())), 0.001) << "DC offset";
    const double below = zarSound::BandPower(psd, rate, 0.0, 30.0), all = zarSound::BandPower(psd, rate, 0.0, rate / 2.0);
    EXPECT_LT(below / all, 0.02) << "power below 30 Hz";
}

TEST(FlameLoop, CracklesAtLeastEightTimesASecondAboveTheBed) {
    uint32_t rate = 0;
    const std::vector<float> x = ReadSound("flamer_loop.wav", &rate);
    ASSERT_FALSE(x.empty());
    const std::vector<float> band = zarSound::BandOnly(x, rate, 2000.0, 6000.0);
    // Events are divided by the length in seconds: 384000 samples at 48000 are 8 s, so 64 events
    // would just reach the lower limit.
    const double per_second = double(zarSound::CrackleEvents(band, rate, 10.0)) / (double(x.size()) / rate);
    EXPECT_GE(per_second, 8.0);
    EXPECT_LE(per_second, 25.0) << "a hiss of pops, not crackle";
}

TEST(FlameLoop, JoinsAtTheLoopPointNoHarderThanItsOwnSteps) {
    uint32_t rate = 0;
    const std::vector<float> x = ReadSound("flamer_loop.wav", &rate);
    ASSERT_GT(x.size(), 2u);
    std::vector<float> steps;
    for (size_t i = 1; i < x.size(); ++i) steps.push_back(std::fabs(x[i] - x[i - 1]));
    // nth_element puts the 99th percentile step at this index and leaves the rest only partly
    // ordered, so no other position may be read as a rank. With 384000 samples there are 383999
    // steps and the index is 380159.
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() * 99 / 100), steps.end());
    // The step from the last sample back to the first is the one the vector lacks. It is held to
    // the 99th percentile rather than the maximum, so a single sharp crackle cannot loosen the
    // limit.
    EXPECT_LE(std::fabs(x.front() - x.back()), steps[steps.size() * 99 / 100]);
}

// ---- the demo's soundtrack -------------------------------------------------------------

// A 700-frame run of the demo's scene as flamer-demo makes it, in process,
// so that each frame's draw list is at hand; no pictures are drawn.
struct DemoRun {
    std::vector<float> stereo;
    int32_t fire_frames = 0;
    // It stays -1 if no such sprite is drawn, which makes IsQuietSoonAfterTheLastFlame stop at its
    // first check.
    int32_t last_flame_frame = -1; // the last frame that drew one of the flamer's flame or frozen sprites
};

// Prepares the process-wide host, loads the weapon, then alternates one scene step with one
// soundtrack update. Failures go through ADD_FAILURE because gtest's ASSERT macros cannot be used
// in a function that returns a value; the caller then gets a run that is not filled in.
DemoRun RunDemoScene(int32_t frames) {
    DemoRun run;
    const std::string text = zarTest::ReadWholeFile(ZAR_SHIPPED_SETTINGS);
    zarHost::Reset(2024); // the demo's seed
    zarHost::SetSoundFolder(kSounds);
    zarHost::SetListener(zarScene::CameraListener(zarScene::SceneCamera()));
    zarHost::SetSoundDistances(zarScene::kSoundReference, zarHost::kMixMaximumDistance);
    zarScene::WeaponSettings settings;
    settings.module_file = settings.file = ZAR_SHIPPED_SETTINGS;
    // The settings take the text by address, so the string has to outlive their use; it lives to
    // the end of this function.
    settings.text = &text;
    zarScene::LoadedWeapon weapon;
    std::string error;
    if (!zarScene::LoadWeapon(WP_FLAMER_SO, settings, &weapon, &error)) {
        ADD_FAILURE() << error;
        return run;
    }
    // The flamer's own flame pictures: its flame shaders and the frozen one (smoke is not flame).
    std::vector<std::string> flames;
    // rfind with position 0 can match only at the start, so this is a prefix test. "frozen_shader"
    // has the word further in and needs its own comparison.
    for (const auto& p : zarScene::ParamTexts(weapon.cls))
        if ((p.first.rfind("shader", 0) == 0 || p.first == "frozen_shader") && !p.second.empty())
            flames.push_back(p.second);
    zarScene::SceneConfig config;
    config.frames = frames;
    zarScene::Scene scene;
    zarScene::Soundtrack track;
    if (scene.Begin(weapon.cls, config, &error)) {
        run.fire_frames = scene.FireFrames();
        while (!scene.Done()) {
            // A sprite whose top colour byte is zero does not count as flame. Later frames
            // overwrite earlier ones, so the last match remains.
            const zarScene::FrameStats& s = scene.Step();
            track.AfterFrame();
            for (const zarHost::SpriteDraw& d : zarHost::DrawList())
                if ((d.color >> 24) != 0 && std::find(flames.begin(), flames.end(), d.shader_name) != flames.end())
                    run.last_flame_frame = s.frame;
        }
        scene.Finish();
    } else {
        ADD_FAILURE() << error;
    }
    // Reached after a full run and also after a failed Begin, so the loaded weapon is unloaded in
    // both cases.
    weapon.Unload();
    zarHost::DestroyAllEntities();
    zarHost::SetSoundFolder("");
    run.stereo = track.Samples();
    return run;
}

// The range counts stereo pairs, so i = 3 averages elements 6 and 7. If the recording ends before
// the range does, the result is shorter, and callers that need the full length must check it.
std::vector<float> Mono(const std::vector<float>& stereo, size_t from, size_t to) {
    std::vector<float> out;
    for (size_t i = from; i < to && 2 * i + 1 < stereo.size(); ++i) out.push_back(0.5f * (stereo[2 * i] + stereo[2 * i + 1]));
    return out;
}

// Averages the squares, not the RMS values, to be comparable with a median of powers. The end is
// exclusive and must not pass the vector's size; an empty range gives 0.
double MeanPower(const std::vector<double>& rms, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += rms[i] * rms[i];
    return to > from ? sum / double(to - from) : 0.0;
}

// The 700 frames are run once for the suite, and the tests only read the shared result.
class DemoSoundtrack : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new DemoRun(RunDemoScene(700)); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static std::vector<float> Firing() { return Mono(run_->stereo, 0, size_t(run_->fire_frames) * kFrameSamples); }
    static DemoRun* run_;
};
DemoRun* DemoSoundtrack::run_ = nullptr;

TEST_F(DemoSoundtrack, IsTheDemosOwn) {
    if (kDemo.empty()) GTEST_SKIP() << "built without tools: no flamer-demo";
    zarTest::ScratchDir scratch;
    const std::string out = scratch.path() + "/out";
    const zarTest::ProgramResult r = zarTest::RunProgram(
        kDemo, {"--frames", "700", "--size", "16x9", "--no-video", "--quiet", "--out", out}, scratch.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string wav = zarTest::ReadWholeFile(out + "/flamer.wav");
    // The samples begin 8 bytes after this match: four for the chunk's name and four for its size.
    // The length check also requires that nothing follows them in the file.
    const size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    ASSERT_EQ(wav.size() - data - 8, run_->stereo.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(wav.data() + data + 8, run_->stereo.data(), run_->stereo.size() * sizeof(float)), 0)
        << "the run measured here is not the demo's";
}

TEST_F(DemoSoundtrack, NeverRepeatsItselfWhileFiring) {
    ASSERT_EQ(run_->fire_frames, 420);
    const std::vector<float> firing = Firing();
    size_t lag = 0;
    const double r = zarSound::LargestAutocorrelation(firing, size_t(0.5 * kRate), size_t(0.5 * kRate), &lag);
    EXPECT_LE(r, 0.9) << "repeats after " << double(lag) / kRate << " s";
}

TEST_F(DemoSoundtrack, IgnitesWithALowWhump) {
    const std::vector<float> low = zarSound::BandOnly(Firing(), kRate, 60.0, 200.0);
    const std::vector<double> rms = zarSound::WindowRms(low, size_t(0.05 * kRate));
    // Guards the four windows read below; each window is 2400 samples, or 50 ms.
    ASSERT_GT(rms.size(), 8u);
    std::vector<double> power;
    for (double v : rms) power.push_back(v * v);
    const double first = MeanPower(rms, 0, 4); // the first 200 ms
    EXPECT_GE(Db(first / zarSound::Median(power)), 6.0);
}

TEST_F(DemoSoundtrack, IsQuietSoonAfterTheLastFlame) {
    ASSERT_GT(run_->last_flame_frame, run_->fire_frames) << "the flame should outlive the trigger";
    const std::vector<double> firing = zarSound::WindowRms(Firing(), size_t(0.05 * kRate));
    std::vector<double> power;
    for (double v : firing) power.push_back(v * v);
    const double median = zarSound::Median(power);
    // The flame is gone when its last frame ends.
    const size_t gone = size_t(run_->last_flame_frame + 1) * kFrameSamples;
    // The slice runs from 12000 to 21600 samples after the flame's end. The size check that
    // follows catches a recording that stops before those 9600 samples.
    const std::vector<float> after = Mono(run_->stereo, gone + size_t(0.25 * kRate), gone + size_t(0.45 * kRate));
    ASSERT_EQ(after.size(), size_t(0.2 * kRate));
    // A window as long as the slice gives one RMS value, which is squared below to match the
    // median power.
    const std::vector<double> level = zarSound::WindowRms(after, after.size());
    EXPECT_LE(Db(level[0] * level[0] / median), -20.0);
    // Still the quiet burn, not silence, until the stream is released.
    EXPECT_GT(level[0], 0.0);
}

} // namespace
