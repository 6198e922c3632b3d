// host_demo_cli.cpp - flamer-demo's command line from outside: usage errors,
// bad paths and bad files each give one line naming what and why, the right
// exit status, no crash and nothing written; the good paths write what they
// promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "host_demo_run.h"
#include <zarq/zarQVersion.h>

namespace {

namespace fs = std::filesystem;

const std::string kDemo = FLAMER_DEMO;

// A short, small run: enough for every output to exist.
const std::vector<std::string> kShort = {"--frames", "6", "--size", "64x36", "--quiet"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

size_t Lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Everything in the folder, names only, the runner's own capture files left out.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (name != ".stdout" && name != ".stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Width and height from a PNG file's header chunk; 0x0 when it is not a PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    return {be32(16), be32(20)};
}

// Playing time of an animated WebP in milliseconds: the durations of its ANMF
// chunks (the encoder may merge equal frames into one longer frame), walked
// from the RIFF header; -1 when the file is not a well-formed animated WebP.
int WebpDurationMs(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WEBP") != 0) return -1;
    int duration = 0;
    bool animated = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string tag = bytes.substr(at, 4);
        const uint32_t size = uint32_t(uint8_t(bytes[at + 4])) | (uint32_t(uint8_t(bytes[at + 5])) << 8) |
                              (uint32_t(uint8_t(bytes[at + 6])) << 16) | (uint32_t(uint8_t(bytes[at + 7])) << 24);
        if (at + 8 + size > bytes.size()) return -1;
        animated |= tag == "ANIM";
        if (tag == "ANMF" && size >= 16) {
            const size_t d = at + 8 + 12;
            duration += int(uint8_t(bytes[d])) | (int(uint8_t(bytes[d + 1])) << 8) | (int(uint8_t(bytes[d + 2])) << 16);
        }
        at += 8 + size + (size & 1u);
    }
    return animated ? duration : -1;
}

// The tuned settings the demo applies when given none.
std::string Shipped() { return ZAR_SHIPPED_SETTINGS; }

struct BadCase {
    const char* name;
    std::vector<std::string> args; // "@" at the start of an argument stands for the scratch folder
    int exit_code;
    std::vector<std::string> err_has; // pieces the one stderr line must contain ("@" as above)
};

// Test names carry the case's name; the arguments are in the failure messages.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::string Expand(const std::string& text, const std::string& scratch) {
    return !text.empty() && text[0] == '@' ? scratch + text.substr(1) : text;
}

// Every suite here needs the built demo; a build without tools has none.
#define SKIP_WITHOUT_DEMO()                                                    \
    if (kDemo.empty()) GTEST_SKIP() << "built without tools: no flamer-demo"

class DemoBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(DemoBadInput, OneLineExitCodeNothingWritten) {
    SKIP_WITHOUT_DEMO();
    const BadCase& c = GetParam();
    zarTest::ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string s = scratch.path();
    // Fixtures the cases point at.
    WriteText(s + "/foreign.so", "this is not a library\n");
    WriteText(s + "/bad.txt", "// *** Module autosave ***\nmodule = weapons\ncount = many\n");
    WriteText(s + "/file", "a plain file\n");
    WriteText(s + "/no_shader.txt", "// *** Module autosave ***\nmodule = weapons\ncount = 3\n");
    WriteText(s + "/long.txt", "// *** Module autosave ***\nmodule = weapons\nshader1 = " + std::string(32, 's') + "\n");
    WriteText(s + "/old.txt", "old settings\n");
    fs::create_directory(s + "/folder");
    const std::vector<std::string> before = Listing(s);

    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a, s));
    const bool sets_out = std::find(c.args.begin(), c.args.end(), "--out") != c.args.end();
    if (!sets_out) args = With({"--out", s + "/out"}, args); // first, so that a missing value stays missing
    const zarTest::ProgramResult r = zarTest::RunProgram(kDemo, args, s);

    EXPECT_EQ(r.signal, 0) << "crashed";
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // One line, plus a hint to --help for usage errors.
    EXPECT_EQ(Lines(r.err), c.exit_code == 2 ? 2u : 1u) << r.err;
    EXPECT_EQ(r.err.rfind("flamer-demo: ", 0), 0u) << r.err;
    if (c.exit_code == 2) {
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    for (const std::string& piece : c.err_has)
        EXPECT_NE(r.err.find(Expand(piece, s)), std::string::npos) << "missing \"" << piece << "\" in: " << r.err;
    EXPECT_EQ(Listing(s), before) << "something was written";
    EXPECT_EQ(zarTest::ReadFile(s + "/old.txt"), "old settings\n");
}

const std::string kLong(240, 'n'); // a settings name too long for its backup name

INSTANTIATE_TEST_SUITE_P(
    Table, DemoBadInput,
    ::testing::Values(
        BadCase{"unknown_option", {"--bogus"}, 2, {"unknown option '--bogus'"}},
        BadCase{"missing_value", {"--frames"}, 2, {"'--frames' needs a value"}},
        BadCase{"frames_zero", {"--frames", "0"}, 2, {"--frames '0'"}},
        BadCase{"frames_negative", {"--frames", "-5"}, 2, {"--frames '-5'"}},
        BadCase{"frames_not_a_number", {"--frames", "ten"}, 2, {"--frames 'ten'"}},
        BadCase{"frames_trailing_text", {"--frames", "12x"}, 2, {"--frames '12x'"}},
        BadCase{"frames_too_many", {"--frames", "10001"}, 2, {"--frames '10001'", "10000"}},
        BadCase{"size_zero", {"--size", "0x0"}, 2, {"--size '0x0'"}},
        BadCase{"size_absurd", {"--size", "9000x100"}, 2, {"--size '9000x100'", "8192"}},
        BadCase{"size_one_side", {"--size", "640"}, 2, {"--size '640'"}},
        BadCase{"size_not_a_number", {"--size", "wide x high"}, 2, {"--size 'wide x high'"}},
        BadCase{"seed_not_a_number", {"--seed", "x1"}, 2, {"--seed 'x1'"}},
        BadCase{"seed_negative", {"--seed", "-1"}, 2, {"--seed '-1'"}},
        BadCase{"plugin_missing", {"--plugin", "@/none.so"}, 1, {"@/none.so", "No such file or directory"}},
        BadCase{"plugin_foreign", {"--plugin", "@/foreign.so"}, 1, {"@/foreign.so", "not a shared library"}},
        BadCase{"plugin_without_factory", {"--plugin", "libm.so.6"}, 1, {"libm.so.6", "CreateObjClass"}},
        BadCase{"plugin_empty", {"--plugin", ""}, 1, {"--plugin: empty path"}},
        BadCase{"settings_missing", {"--settings", "@/none.txt"}, 1, {"@/none.txt", "No such file or directory"}},
        BadCase{"settings_folder", {"--settings", "@/folder"}, 1, {"@/folder", "Is a directory"}},
        BadCase{"settings_malformed", {"--settings", "@/bad.txt"}, 1, {"@/bad.txt:3", "count"}},
        BadCase{"settings_text_too_long_for_its_field", {"--settings", "@/long.txt"}, 1, {"@/long.txt:3", "shader1"}},
        BadCase{"settings_without_flame_shader", {"--settings", "@/no_shader.txt"}, 1, {"@/no_shader.txt", "flame shader"}},
        BadCase{"settings_empty", {"--settings", ""}, 1, {"--settings: empty path"}},
        BadCase{"settings_too_long", {"--settings", "@/" + kLong}, 1, {"File name too long", "234"}},
        BadCase{"save_too_long", {"--save", "@/" + kLong}, 1, {"File name too long", "234"}},
        BadCase{"save_empty", {"--save", ""}, 1, {"--save: empty path"}},
        BadCase{"save_no_folder", {"--save", "@/none/saved.txt"}, 1, {"@/none/saved.txt", "No such file or directory"}},
        BadCase{"save_onto_folder", {"--save", "@/folder"}, 1, {"@/folder", "Is a directory"}},
        BadCase{"out_empty", {"--out", ""}, 1, {"--out: empty path"}},
        BadCase{"sounds_missing", {"--sounds", "@/none"}, 1, {"@/none", "No such file or directory"}},
        BadCase{"sounds_is_a_file", {"--sounds", "@/file"}, 1, {"@/file", "Not a directory"}},
        BadCase{"out_under_a_file", {"--out", "@/file/pictures"}, 1, {"@/file/pictures", "Not a directory"}},
        BadCase{"out_is_a_file", {"--out", "@/file"}, 1, {"@/file", "Not a directory"}},
        BadCase{"out_cannot_be_made", {"--out", "/proc/flamer-demo-out"}, 1, {"/proc/flamer-demo-out"}}),
    [](const ::testing::TestParamInfo<BadCase>& test) { return std::string(test.param.name); });

TEST(DemoCli, HelpGoesToStandardOutput) {
    SKIP_WITHOUT_DEMO();
    zarTest::ScratchDir scratch;
    const zarTest::ProgramResult r = zarTest::RunProgram(kDemo, {"--help"}, scratch.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("usage: flamer-demo", 0), 0u) << r.out;
    for (const char* option : {"--plugin", "--settings", "--save", "--seed", "--frames", "--size", "--out", "--quiet",
                               "--verbose", "--version", "--sounds", "--no-video"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_TRUE(r.err.empty());
}

TEST(DemoCli, VersionIsTheProjects) {
    SKIP_WITHOUT_DEMO();
    zarTest::ScratchDir scratch;
    const zarTest::ProgramResult r = zarTest::RunProgram(kDemo, {"--version"}, scratch.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "flamer-demo " ZARQ_VERSION_STRING "\n");
}

TEST(DemoCli, ShortRunWritesEveryOutputAndNoTemporaryFile) {
    SKIP_WITHOUT_DEMO();
    zarTest::ScratchDir scratch;
    const std::string out = scratch.path() + "/made/on/the/way";
    const zarTest::ProgramResult r = zarTest::RunProgram(kDemo, With(kShort, {"--out", out}), scratch.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << "--quiet printed: " << r.out;
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"console.log", "flamer-sheet.png", "flamer.png", "flamer.wav",
                                                     "flamer.webm", "flamer.webp", "report.txt"}));
    const std::string report = zarTest::ReadFile(out + "/report.txt");
    EXPECT_EQ(report.substr(report.rfind('\n', report.size() - 2) + 1), "balanced\n") << report;
    // The picture at full size; six frames on the sheet (four columns of half-size
    // cells) and in the animation, 16 ms each, the engine's frame step.
    EXPECT_EQ(PngSize(zarTest::ReadFile(out + "/flamer.png")), std::make_pair(64u, 36u));
    EXPECT_EQ(PngSize(zarTest::ReadFile(out + "/flamer-sheet.png")), std::make_pair(4u * 32u, 2u * 18u));
    EXPECT_EQ(WebpDurationMs(zarTest::ReadFile(out + "/flamer.webp")), 6 * 16);
    // The engine's console goes to the log, not to standard output.
    EXPECT_NE(zarTest::ReadFile(out + "/console.log").find("Creating object: 'flamer'"), std::string::npos);
}

TEST(DemoCli, VerbosePrintsTheConsoleAndTheReport) {
    SKIP_WITHOUT_DEMO();
    zarTest::ScratchDir scratch;
    const std::string out = scratch.path() + "/out";
    const zarTest::ProgramResult r =
        zarTest::RunProgram(kDemo, {"--frames", "4", "--size", "32x18", "--verbose", "--out", out}, scratch.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Creating object: 'flamer'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("particles fired:"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out + "/console.log"));
}

TEST(DemoCli, SaveBacksUpTheOldFileAndWritesTheShippedSettingsBack) {
    SKIP_WITHOUT_DEMO();
    zarTest::ScratchDir scratch;
    const std::string s = scratch.path();
    WriteText(s + "/tuned.txt", "old contents\n");
    const zarTest::ProgramResult r =
        zarTest::RunProgram(kDemo, With(kShort, {"--out", s + "/out", "--save", s + "/tuned.txt"}), s);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Saving the shipped settings gives the shipped file back: it is in Save's own format.
    EXPECT_EQ(zarTest::ReadFile(s + "/tuned.txt"), zarTest::ReadFile(Shipped()));
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(s)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tuned.txt.", 0) != 0) continue;
        ++backups;
        EXPECT_EQ(zarTest::ReadFile(entry.path().string()), "old contents\n") << name;
    }
    EXPECT_EQ(backups, 1);
}

TEST(DemoCli, SavedSettingsApplyAsTheyWereSaved) {
    SKIP_WITHOUT_DEMO();
    zarTest::ScratchDir scratch;
    const std::string s = scratch.path();
    // A hand-edited file with two changes; saved, it reads back to the same two.
    std::string hand = zarTest::ReadFile(Shipped());
    for (const auto& edit : {std::make_pair("\ncount = ", "\ncount = 7"), std::make_pair("\nspread = ", "\nspread = 9.5")}) {
        const size_t at = hand.find(edit.first);
        ASSERT_NE(at, std::string::npos) << edit.first;
        hand.replace(at, hand.find('\n', at + 1) - at, edit.second); // the whole line, whatever its value
    }
    WriteText(s + "/hand.txt", hand);
    zarTest::ProgramResult r =
        zarTest::RunProgram(kDemo, With(kShort, {"--settings", s + "/hand.txt", "--out", s + "/a", "--save", s + "/saved.txt"}), s);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string saved = zarTest::ReadFile(s + "/saved.txt");
    EXPECT_NE(saved.find("\ncount = 7\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nspread = 9.50000\n"), std::string::npos) << saved;
    r = zarTest::RunProgram(kDemo, With(kShort, {"--settings", s + "/saved.txt", "--out", s + "/b"}), s);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string report = zarTest::ReadFile(s + "/b/report.txt");
    EXPECT_NE(report.find("\n  count                7                  (default 1)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n  spread               9.50000            (default 0.00000)\n"), std::string::npos) << report;
}

TEST(DemoCli, AFailedWriteLeavesTheOldFileAndNoPartialOne) {
    SKIP_WITHOUT_DEMO();
    zarTest::ScratchDir scratch;
    const std::string out = scratch.path() + "/out";
    fs::create_directories(out + "/report.txt"); // a folder where the report goes: its rename must fail
    WriteText(out + "/report.txt/keep", "kept\n");
    const zarTest::ProgramResult r = zarTest::RunProgram(kDemo, With(kShort, {"--out", out}), scratch.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(out + "/report.txt"), std::string::npos) << r.err;
    EXPECT_EQ(zarTest::ReadFile(out + "/report.txt/keep"), "kept\n");
    for (const std::string& name : Listing(out))
        EXPECT_TRUE(name == "flamer.png" || name == "flamer-sheet.png" || name == "flamer.webp" ||
                    name == "flamer.wav" || name == "flamer.webm" || name == "report.txt" ||
                    name == "report.txt/keep")
            << "left behind: " << name;
}

} // namespace
