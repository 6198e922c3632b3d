// Console, random numbers, frame timer and named variables of the reference
// engine.
#include <algorithm>
#include <set>
#include <vector>

#include "engine_fixture.h"

namespace {

using KernelTest = EngineTest;

// The fixture's records are read back here, so the checks on line count and call count hold only
// if the console and the call log are empty when the test begins.
TEST_F(KernelTest, ConsoleKeepsOneFormattedLinePerCall) {
    // The return value counts the characters produced, not the arguments: newline 1, " 3" 2, ": "
    // 2, "speed" 5, " = " 3 and "400" 3 make 16.
    EXPECT_EQ(zarConsole_Print("\n%2d: %s = %s", 3, "speed", "400"), 16);
    zarConsole_UrgentPrint("failed to allocate particle");
    const auto& lines = zarHost::ConsoleLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "\n 3: speed = 400");
    EXPECT_FALSE(lines[0].urgent);
    EXPECT_EQ(lines[1].text, "failed to allocate particle");
    EXPECT_TRUE(lines[1].urgent);
    // ConsoleText joins the lines with nothing between them, so a line break appears only where
    // the caller's own text has one.
    EXPECT_EQ(zarHost::ConsoleText(), "\n 3: speed = 400failed to allocate particle");
    EXPECT_EQ(Calls("zarConsole_UrgentPrint"), 1u);
}

TEST_F(KernelTest, LongConsoleTextIsKeptWhole) {
    const std::string long_text(5000, 'x');
    zarConsole_Print("%s|", long_text.c_str());
    EXPECT_EQ(zarHost::ConsoleText(), long_text + "|");
}

TEST_F(KernelTest, RandomStaysInRangeAndCoversIt) {
    // Each bound starts at the far end of the range, so the first draws pull both inwards.
    uint32_t low = 32767, high = 0;
    std::set<uint32_t> distinct;
    for (int i = 0; i < 200000; ++i) {
        const uint32_t v = zarRandom_Rand();
        ASSERT_LE(v, 32767u);
        low = std::min(low, v);
        high = std::max(high, v);
        distinct.insert(v);
    }
    // The limits are loose on purpose of chance: 200000 draws over 32768 values give about six
    // draws per value, so a fair generator misses only a few dozen values.
    EXPECT_LT(low, 16u);
    EXPECT_GT(high, 32750u);
    EXPECT_GT(distinct.size(), 30000u);
    EXPECT_EQ(zarHost::RandomDraws(), 200000u);
}

TEST_F(KernelTest, SeedRepeatsTheSequence) {
    zarHost::SeedRandom(42);
    std::vector<uint32_t> first;
    for (int i = 0; i < 8; ++i) first.push_back(zarRandom_Rand());
    zarHost::SeedRandom(42);
    std::vector<uint32_t> again;
    for (int i = 0; i < 8; ++i) again.push_back(zarRandom_Rand());
    EXPECT_EQ(first, again);
    zarHost::SeedRandom(43);
    std::vector<uint32_t> other;
    for (int i = 0; i < 8; ++i) other.push_back(zarRandom_Rand());
    EXPECT_NE(first, other);
}

TEST_F(KernelTest, ScriptedValuesComeFirstAndObeyTheRange) {
    zarHost::SeedRandom(5);
    // This takes the first value of seed 5 and then seeds again, so the generator stands just
    // before that value when the scripted ones are queued.
    const uint32_t unscripted = zarRandom_Rand();
    zarHost::SeedRandom(5);
    zarHost::ScriptRandom({0, 32767, 100000, 7});
    EXPECT_EQ(zarRandom_Rand(), 0u);
    EXPECT_EQ(zarRandom_Rand(), 32767u);
    EXPECT_EQ(zarRandom_Rand(), 32767u); // out of range: held to the maximum
    EXPECT_EQ(zarRandom_Rand(), 7u);
    // The generator resumes where it stood: scripted values used none of it.
    EXPECT_EQ(zarRandom_Rand(), unscripted);
}

TEST_F(KernelTest, TimerReportsTheFrameStep) {
    EXPECT_EQ(zarTimer_GetDeltaTicks(0), 16u);
    EXPECT_FLOAT_EQ(zarTimer_GetDeltaTime(0), 0.016f);
    zarHost::SetFrameStep(33, 0.033f);
    EXPECT_EQ(zarTimer_GetDeltaTicks(0), 33u);
    // The argument does not change the answer: 5 reads the same step as 0.
    EXPECT_EQ(zarTimer_GetDeltaTicks(5), 33u);
    EXPECT_FLOAT_EQ(zarTimer_GetDeltaTime(0), 0.033f);
    // The frame step belongs to the state that Reset restores, so the default of 16 is back.
    zarHost::Reset(1);
    EXPECT_EQ(zarTimer_GetDeltaTicks(0), 16u);
}

TEST_F(KernelTest, VariablesByNameAndId) {
    const int32_t id = zarQObj_AllocVar("n_LocalOnly", 0);
    // Ids start at 1, which leaves 0 free to name no variable; reading id 0 below gives 0.
    EXPECT_GE(id, 1);
    EXPECT_EQ(zarQObj_AllocVar("n_LocalOnly", 5), id); // existing: value unchanged
    EXPECT_EQ(zarQObj_GetVar(id), 0);
    zarHost::SetVar("n_LocalOnly", 1);
    EXPECT_EQ(zarQObj_GetVar(id), 1);
    EXPECT_EQ(zarHost::GetVar("n_LocalOnly"), 1);

    const int32_t other = zarQObj_AllocVar("g_Other", 9);
    EXPECT_NE(other, id);
    EXPECT_EQ(zarQObj_GetVar(other), 9);
    EXPECT_EQ(zarQObj_GetVar(0), 0);
    // An id that was never given out reads as 0, high or negative alike, so a reader cannot tell
    // it from a variable that holds 0.
    EXPECT_EQ(zarQObj_GetVar(999), 0);
    EXPECT_EQ(zarQObj_GetVar(-1), 0);
    EXPECT_EQ(zarHost::GetVar("never_made"), 0);

    zarHost::SetVar("made_by_host", 4); // the host may create a variable first
    EXPECT_EQ(zarQObj_GetVar(zarQObj_AllocVar("made_by_host", 0)), 4);
}

TEST_F(KernelTest, CallLogNamesEveryCallInOrder) {
    zarRandom_Rand();
    zarTimer_GetDeltaTicks(0);
    zarTimer_GetDeltaTime(0);
    EXPECT_EQ(zarHost::CallLog(),
              (std::vector<std::string>{"zarRandom_Rand", "zarTimer_GetDeltaTicks", "zarTimer_GetDeltaTime"}));
    zarHost::SetRecording(false);
    zarConsole_Print("quiet");
    zarRandom_Rand();
    // SetRecording stops the console record along with the call log, but the three entries logged
    // earlier stay.
    EXPECT_EQ(zarHost::CallLog().size(), 3u);
    EXPECT_TRUE(zarHost::ConsoleLines().empty());
}

// The call log alone can be off while every other record is kept; what it
// held stays, read before or after, and Reset turns it back on.
TEST_F(KernelTest, CallLogOffKeepsTheOtherRecords) {
    zarRandom_Rand();
    EXPECT_EQ(zarHost::CallLog().size(), 1u);
    zarHost::SetCallLog(false);
    zarConsole_Print("kept");
    zarTimer_GetDeltaTicks(0);
    // The print and the timer call leave no entry while the log is off, yet the printed line is
    // still recorded.
    EXPECT_EQ(zarHost::CallLog(), (std::vector<std::string>{"zarRandom_Rand"}));
    ASSERT_EQ(zarHost::ConsoleLines().size(), 1u);
    zarHost::SetCallLog(true);
    zarTimer_GetDeltaTime(0);
    EXPECT_EQ(zarHost::CallLog(), (std::vector<std::string>{"zarRandom_Rand", "zarTimer_GetDeltaTime"}));
    zarHost::Reset(1);
    zarRandom_Rand();
    EXPECT_EQ(zarHost::CallLog(), (std::vector<std::string>{"zarRandom_Rand"}));
}

} // namespace
