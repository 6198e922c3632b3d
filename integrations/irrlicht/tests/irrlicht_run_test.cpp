// irrlicht_run_test.cpp - the demo's range run headless in flamer-irrlicht
// under Xvfb, against the reference engine's flamer-demo with the same
// settings, seed and frames: the same targets burn, everything balances, a
// mid-fire frame shows the flame and the loopback soundtrack follows it.
//
// The runs are made once for the whole suite (about two seconds each).
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "run_outputs.h"

namespace {

const std::string kScratch = ZAR_IRR_TEST_SCRATCH;
constexpr int kFrames = 260;
constexpr int kFireFrames = 156; // three fifths, as both programs hold the trigger
// The firing run goes on long enough for the last stream to go: the shipped
// smoke lives up to two seconds after the last flame.
constexpr int kFiringFrames = 600;
constexpr int kMidFire = 100;
constexpr uint32_t kSamplesPerFrame = 768; // 16 ms at 48 kHz

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs the command with its output and errors into out/log.txt; the exit status.
int RunCommand(const std::string& command, const std::string& out) {
    const std::string line = "mkdir -p '" + out + "' && " + command + " > '" + out + "/log.txt' 2>&1";
    const int raw = std::system(line.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A display of its own; the search for a free one starts at a number of this
// process's, so that suites starting Xvfb side by side seldom race for one.
std::string Xvfb() {
    return "xvfb-run -a -n " + std::to_string(100 + getpid() % 400) + " -s '-screen 0 640x480x24' ";
}

Outcome RunIrrlicht(const std::string& name, const std::string& options) {
    Outcome o;
    o.out = kScratch + "/" + name;
    std::system(("rm -rf '" + o.out + "'").c_str());
    o.status = RunCommand(Xvfb() + "'" ZAR_FLAMER_IRRLICHT "' --quiet --out '" + o.out + "' " + options, o.out);
    return o;
}

class IrrlichtRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(std::system("command -v xvfb-run > /dev/null"), 0)
            << "xvfb-run not found: install the Debian packages xvfb and xauth (scripts/install-deps.sh)";
        reference_ = new Outcome;
        reference_->out = kScratch + "/reference";
        std::system(("rm -rf '" + reference_->out + "'").c_str());
        reference_->status = RunCommand("'" ZAR_FLAMER_DEMO "' --quiet --no-video --frames " + std::to_string(kFrames) +
                                     " --out '" + reference_->out + "'",
                                 reference_->out);
        firing_ = new Outcome(RunIrrlicht("firing", "--frames " + std::to_string(kFiringFrames) + " --fire-frames " +
                                                        std::to_string(kFireFrames) + " --every 50"));
        idle_ = new Outcome(RunIrrlicht("idle", "--frames " + std::to_string(kFrames) + " --every 50 --fire-frames 0"));
        software_ = new Outcome(RunIrrlicht("software", "--driver software --frames 120 --every 100"));
    }
    static void TearDownTestSuite() {
        delete reference_;
        delete firing_;
        delete idle_;
        delete software_;
    }

    static std::string Report(const Outcome& o) { return irrTest::ReadText(o.out + "/report.txt"); }
    static std::string Frame(const Outcome& o, int frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
        return o.out + name;
    }

    static Outcome* reference_;
    static Outcome* firing_;
    static Outcome* idle_;
    static Outcome* software_;
};

Outcome* IrrlichtRun::reference_ = nullptr;
Outcome* IrrlichtRun::firing_ = nullptr;
Outcome* IrrlichtRun::idle_ = nullptr;
Outcome* IrrlichtRun::software_ = nullptr;

TEST_F(IrrlichtRun, BothProgramsRanAndBalanced) {
    ASSERT_EQ(reference_->status, 0) << irrTest::ReadText(reference_->out + "/log.txt");
    ASSERT_EQ(firing_->status, 0) << irrTest::ReadText(firing_->out + "/log.txt") << Report(*firing_);
    ASSERT_EQ(idle_->status, 0) << irrTest::ReadText(idle_->out + "/log.txt");
    const std::string report = Report(*firing_);
    EXPECT_EQ(irrTest::LastLine(report), "balanced") << report;
    EXPECT_NE(report.find("at exit: tracker 0 blocks, lights 0, sound streams 0, stream entities 0, entities 5 "
                          "(5 targets)"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("sound streams:          1 started, 1 released"), std::string::npos) << report;
}

TEST_F(IrrlichtRun, TheSameTargetsBurnAsInTheReferenceDemo) {
    const auto reference = irrTest::ParseTargets(Report(*reference_));
    const auto irrlicht = irrTest::ParseTargets(Report(*firing_));
    ASSERT_EQ(reference.size(), 5u) << Report(*reference_);
    ASSERT_EQ(irrlicht.size(), reference.size()) << Report(*firing_);
    int burnt = 0;
    for (const auto& entry : reference) {
        const auto found = irrlicht.find(entry.first);
        ASSERT_NE(found, irrlicht.end()) << entry.first;
        const int64_t want = entry.second.damage, got = found->second.damage;
        EXPECT_EQ(got > 0, want > 0) << entry.first << ": " << got << " against " << want;
        EXPECT_LE(std::llabs(got - want), want * 15 / 100) << entry.first << ": " << got << " against " << want;
        burnt += want > 0 ? 1 : 0;
    }
    EXPECT_EQ(burnt, 4) << "the demo burns both crates and both barrels";
}

TEST_F(IrrlichtRun, TheFireproofBlockStopsFlameAndTakesNoDamage) {
    const auto irrlicht = irrTest::ParseTargets(Report(*firing_));
    const auto block = irrlicht.find("stone block (fireproof)");
    ASSERT_NE(block, irrlicht.end()) << Report(*firing_);
    EXPECT_EQ(block->second.damage, 0);
    EXPECT_EQ(block->second.messages, 0u);
    EXPECT_GT(block->second.stopped, 0u) << "its triangles stop the particles that strike it";
}

TEST_F(IrrlichtRun, AMidFireFrameShowsTheFlame) {
    irrTest::Picture fire, idle;
    ASSERT_TRUE(irrTest::ReadPng(Frame(*firing_, kMidFire), &fire)) << Frame(*firing_, kMidFire);
    ASSERT_TRUE(irrTest::ReadPng(Frame(*idle_, kMidFire), &idle)) << Frame(*idle_, kMidFire);
    EXPECT_EQ(fire.width, 320u);
    EXPECT_EQ(fire.height, 180u);
    EXPECT_GE(irrTest::WarmShare(fire), 0.005);
    EXPECT_LT(irrTest::WarmShare(idle), 0.0005);
}

TEST_F(IrrlichtRun, TheSoundtrackIsLoudWhileFiringAndSilentAfterTheLastStream) {
    irrTest::Soundtrack s;
    ASSERT_TRUE(irrTest::ReadFloatWav(firing_->out + "/flamer.wav", &s));
    EXPECT_EQ(s.rate, 48000u);
    EXPECT_EQ(s.left.size(), static_cast<size_t>(kFiringFrames) * kSamplesPerFrame);
    EXPECT_GT(irrTest::RmsDbfs(s, 0, kFireFrames * kSamplesPerFrame), -35.0);

    const std::string report = Report(*firing_);
    const std::string label = "last stream released:   frame ";
    const size_t at = report.find(label);
    ASSERT_NE(at, std::string::npos) << report;
    const int released = std::atoi(report.c_str() + at + label.size());
    ASSERT_GT(released, kFireFrames) << "the stream burns on after the trigger is let go";
    // The track must reach 50 ms past the end of the frame that released the stream.
    const size_t silent_from = static_cast<size_t>(released + 1) * kSamplesPerFrame;
    ASSERT_GE(s.left.size(), silent_from + 2400) << "too few frames after the last stream to hear 50 ms";
    EXPECT_LT(irrTest::RmsDbfs(s, s.left.size() - 2400, s.left.size()), -60.0);

    irrTest::Soundtrack quiet;
    ASSERT_TRUE(irrTest::ReadFloatWav(idle_->out + "/flamer.wav", &quiet));
    EXPECT_LT(irrTest::RmsDbfs(quiet, 0, quiet.left.size()), -60.0) << "no stream, no sound";
}

TEST_F(IrrlichtRun, TheStereoImageFollowsTheSweep) {
    irrTest::Soundtrack s;
    ASSERT_TRUE(irrTest::ReadFloatWav(firing_->out + "/flamer.wav", &s));
    // Left-right balance of each 100 ms while firing: (R - L) / (R + L) of the RMS.
    double lowest = 1.0, highest = -1.0;
    for (size_t begin = 0; begin + 4800 <= static_cast<size_t>(kFireFrames) * kSamplesPerFrame; begin += 4800) {
        double l = 0.0, r = 0.0;
        for (size_t i = begin; i < begin + 4800; ++i) {
            l += double(s.left[i]) * s.left[i];
            r += double(s.right[i]) * s.right[i];
        }
        l = std::sqrt(l), r = std::sqrt(r);
        if (l + r < 1e-3) continue;
        const double balance = (r - l) / (r + l);
        lowest = std::min(lowest, balance);
        highest = std::max(highest, balance);
    }
    EXPECT_GE(highest - lowest, 0.2) << "balance from " << lowest << " to " << highest;
}

} // namespace

namespace {

TEST_F(IrrlichtRun, BurningsVideoDrawsTheFlameToo) {
    ASSERT_EQ(software_->status, 0) << irrTest::ReadText(software_->out + "/log.txt") << Report(*software_);
    EXPECT_EQ(irrTest::LastLine(Report(*software_)), "balanced");
    irrTest::Picture frame;
    ASSERT_TRUE(irrTest::ReadPng(Frame(*software_, kMidFire), &frame));
    EXPECT_GE(irrTest::WarmShare(frame), 0.001) << "the software rasteriser shows the flame";
}

} // namespace
