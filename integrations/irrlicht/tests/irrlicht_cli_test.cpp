// irrlicht_cli_test.cpp - flamer-irrlicht's command line: usage, refusals,
// exit codes, and a report that does not balance.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../program/run.h"
#include "run_outputs.h"

namespace {

struct Ran {
    int status;
    std::string out, err;
};

// The paths are quoted for the shell but the arguments are not: the shell splits them into words,
// so a caller quotes any path it passes, as the missing plug-in case does with its --out folder.
Ran RunProgram(const std::string& arguments) {
    // One file pair per test: ctest runs the cases side by side.
    const std::string base = std::string(ZAR_IRR_TEST_SCRATCH "/cli-") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string line = "'" ZAR_FLAMER_IRRLICHT "' " + arguments + " > '" + base + ".out' 2> '" + base + ".err'";
    const int raw = std::system(line.c_str());
    // An exit status exists only when the shell ended normally; otherwise -1 is returned, which
    // equals none of the statuses expected here.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, irrTest::ReadText(base + ".out"), irrTest::ReadText(base + ".err")};
}

TEST(IrrlichtCli, HelpGoesToStandardOutput) {
    const Ran r = RunProgram("--help");
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(r.out.rfind("usage: flamer-irrlicht", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--driver NAME"), std::string::npos);
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(IrrlichtCli, BadCommandLinesAreUsageErrors) {
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"--driver vulkan", "--driver 'vulkan' is neither opengl nor software"},
        {"--frames 0 --out x", "--frames '0' is not a whole number from 1 to 10000"},
        {"--frames 20", "--frames runs headless: give --out DIR as well"},
        {"--size 8x8", "--size"},
        {"--every", "--every"},
        {"--sparkle", "--sparkle"},
    };
    // Status 2 marks a refused command line, apart from the 1 a missing plug-in gives. The last
    // three cases ask only that the message name the option, not for its wording.
    for (const auto& c : cases) {
        const Ran r = RunProgram(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
    }
}

TEST(IrrlichtCli, AMissingPluginIsNamedBeforeAnyWindowOpens) {
    const Ran r = RunProgram("--plugin /nonexistent/wp_none.so --out '" ZAR_IRR_TEST_SCRATCH "/cli-out'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("flamer-irrlicht: /nonexistent/wp_none.so: No such file or directory"), std::string::npos)
        << r.err;
}

TEST(IrrlichtReport, ACountThatDoesNotBalanceIsNamedAndFails) {
    flamerIrr::RunCounts n;
    // Five entities left with five expected is a balanced run, so entities still alive are no
    // fault by themselves.
    n.expected_entities = n.entities_left = 5;
    std::string unbalanced;
    EXPECT_EQ(irrTest::LastLine(flamerIrr::BuildReport("run", n, &unbalanced)), "balanced");
    EXPECT_TRUE(unbalanced.empty());

    const struct {
        void (*spoil)(flamerIrr::RunCounts*);
        const char* says;
    } cases[] = {
        {[](flamerIrr::RunCounts* c) { c->tracker_left = 2; }, "2 tracked blocks never freed"},
        {[](flamerIrr::RunCounts* c) { c->lights_left = 1; }, "1 lights left"},
        {[](flamerIrr::RunCounts* c) { c->streams_created = 3, c->streams_released = 2; },
         "sound streams: 3 started, 2 released"},
        {[](flamerIrr::RunCounts* c) { c->entities_left = 6; }, "6 entities left, 5 expected"},
    };
    for (const auto& c : cases) {
        // Each case spoils a fresh copy, so faults do not add up. The last line is compared whole:
        // 6 entities against 5 must yield that one complaint and nothing after it.
        flamerIrr::RunCounts spoilt = n;
        c.spoil(&spoilt);
        const std::string report = flamerIrr::BuildReport("run", spoilt, &unbalanced);
        EXPECT_EQ(irrTest::LastLine(report), std::string("NOT balanced: ") + c.says) << report;
    }
}

} // namespace
