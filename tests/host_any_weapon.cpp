// host_any_weapon.cpp - the tools with a weapon other than the flamer: the
// rocket of examples/wpRocket and the freeze ray of examples/wpFreeze, built
// against the installed package, through flamer-demo, flamer-tune and the
// tuner's requests; and the warning a host gives when a class names a shader
// or a sound the engine cannot serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "host_demo_run.h"
#include "scene/load_weapon.h"
#include "scene/scene.h"
#include "tune/server.h"
#include "tune/sim.h"
#include "tune_fixture.h"
#include <zarq/host/zarEngineHost.h>

namespace {

using json = nlohmann::json;

// Gives each test an empty folder of its own, named after the running test, so it works only
// inside a test body, where current_test_info is not null. The suite's name is not part of the
// path, so two suites must not share a test name. For a parameterized test the name holds a slash,
// as in "SearchTheOwnFolderThenTheShippedOne/in_neither"; mkdir -p makes both levels, and rm -rf
// first clears what an earlier run left.
std::string Scratch() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = std::string(ZAR_TEST_SCRATCH) + "/any_weapon_" + info->name();
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    return dir;
}

// Binary mode keeps the bytes as they are, which the copied plug-in and sound need as much as the
// settings texts do.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The last line that is not empty, without its line end. For "a\nbalanced\n" the last other
// character is at 9 and the line end before it at 1, so the result is the 8 characters from 2 on,
// "balanced". A text that is empty or all line ends gives an empty string.
std::string LastLine(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// ---- flamer-demo with the rocket ------------------------------------------------------------

struct DemoCase {
    // Becomes the test's suffix through the lambda at the suite's end, so it may hold only
    // letters, digits and underscores, and must be unique in the suite.
    const char* name;
    bool copy_alone;           // the plug-in copied where no rocket.txt lies beside it
    const char* settings_line; // shown in the report
    const char* changed;       // one of the values that differ from the defaults, or null
};

// gtest finds this by argument-dependent lookup and prints the name; otherwise it would dump the
// struct's raw bytes, pointers included, which can differ from run to run.
void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.name; }

class DemoWithTheRocket : public ::testing::TestWithParam<DemoCase> {};

// One run of 120 frames, of which 72 have the trigger held. The expected lines are matched with
// their column padding, so a change to the report's layout fails here as well as a change in the
// counts.
TEST_P(DemoWithTheRocket, FiresReportsShotsNotParticlesAndBalances) {
    const DemoCase& c = GetParam();
    const std::string dir = Scratch();
    std::string plugin = WP_ROCKET_SO;
    // The same library in a folder that has just been emptied: with no rocket.txt next to it, the
    // demo has to fall back to the class defaults.
    if (c.copy_alone) {
        plugin = dir + "/wp_rocket.so";
        WriteFile(plugin, zarTest::ReadFile(WP_ROCKET_SO));
    }
    const zarTest::ProgramResult r =
        zarTest::RunProgram(FLAMER_DEMO, {"--plugin", plugin, "--out", dir + "/out", "--frames", "120", "--no-video"}, dir);
    // Stops the test here, since every check below reads the output of a run that succeeded.
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Has(r.out, c.settings_line)) << r.out;
    if (c.changed != nullptr) {
        EXPECT_TRUE(Has(r.out, c.changed)) << r.out;
    }
    // A rocket has no stream record: fires and entities are counted, particles and smoke are not shown.
    // Each of the 72 held frames launches a rocket of its own.
    EXPECT_TRUE(Has(r.out, "fires:                  72 (Fire calls with the trigger held)")) << r.out;
    EXPECT_TRUE(Has(r.out, "entities:               72 (distinct entities Fire returned)")) << r.out;
    EXPECT_FALSE(Has(r.out, "particles")) << r.out;
    EXPECT_FALSE(Has(r.out, "smoke")) << r.out;
    EXPECT_TRUE(Has(r.out, "fired entities:         72 created")) << r.out;
    // Only a count of exactly zero matches this text, because the number starts right after the
    // padding: 10 hits would put a 1 where the 0 is looked for. The count itself is left open.
    EXPECT_FALSE(Has(r.out, "hits:                   0 damage messages")) << r.out;
    EXPECT_TRUE(Has(r.out, "at exit: tracker 0 blocks, lights 0, sound streams 0, stream entities 0")) << r.out;
    // The verdict has to end both the printed report and the one in the file.
    EXPECT_EQ(LastLine(r.out), "balanced");
    const std::string report = zarTest::ReadFile(dir + "/out/report.txt");
    EXPECT_EQ(LastLine(report), "balanced");
}

// Both cases see the same 13 values. The shipped file changes 4 of them, among them fuse_time,
// which is 3000 by default.
INSTANTIATE_TEST_SUITE_P(
    Settings, DemoWithTheRocket,
    ::testing::Values(DemoCase{"shipped_beside", false, "settings: rocket.txt, 4 of 13 values differ",
                               "fuse_time            2400"},
                      DemoCase{"defaults", true, "settings: none, the class defaults, 0 of 13 values differ", nullptr}),
    [](const ::testing::TestParamInfo<DemoCase>& test) { return test.param.name; });

TEST(DemoWithTheRocketSettings, AFlamerParameterIsRefusedWithItsLine) {
    const std::string dir = Scratch();
    WriteFile(dir + "/flamer-like.txt", "// *** Module autosave ***\nmodule = weapons\nang_speed = 1\n");
    const zarTest::ProgramResult r = zarTest::RunProgram(
        FLAMER_DEMO, {"--plugin", WP_ROCKET_SO, "--settings", dir + "/flamer-like.txt", "--out", dir + "/out"}, dir);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Has(r.err, "flamer-like.txt:3: unknown parameter \"ang_speed\"")) << r.err;
    EXPECT_EQ(r.out, "");
}

// ---- flamer-demo with the freeze ray ----------------------------------------------------------------

// The number after prefix at the start of a line of text; -1 when no line starts so.
int64_t NumberAfter(const std::string& text, const std::string& prefix) {
    // The added line end ties the prefix to the start of a line, so the text's very first line is
    // not searched. The + 1 below steps over that line end, and strtoll stops at the first
    // character after the digits: "hits:", its padding and "24 damage" give 24.
    const size_t at = text.find("\n" + prefix);
    if (at == std::string::npos) return -1;
    return std::strtoll(text.c_str() + at + 1 + prefix.size(), nullptr, 10);
}

// Names beam_sound alone; the ray's other records are not touched by this file.
std::string FreezeSettings(const std::string& dir, const std::string& sound) {
    const std::string path = dir + "/freeze-settings.txt";
    WriteFile(path, "// *** Module autosave ***\nmodule = weapons\nbeam_sound = " + sound + "\n");
    return path;
}

// A beam hands back the same entity every frame: one entity, a fire per held frame, and the
// hits its targets counted.
TEST(DemoWithTheFreezeRay, CountsEveryFireOneEntityAndItsHits) {
    const std::string dir = Scratch();
    const zarTest::ProgramResult r = zarTest::RunProgram(
        FLAMER_DEMO, {"--plugin", WP_FREEZE_SO, "--out", dir + "/out", "--frames", "120", "--size", "160x90", "--no-video"},
        dir);
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    const std::string report = zarTest::ReadFile(dir + "/out/report.txt");
    // "frames (" is 8 characters long, so the number read below starts 8 past the place found
    // here.
    const size_t held_at = report.find("frames (");
    ASSERT_NE(held_at, std::string::npos) << report;
    const int64_t held = std::strtoll(report.c_str() + held_at + 8, nullptr, 10);
    // Pinned on its own, so that the fires compared with it next cannot agree with a wrong count
    // of held frames.
    EXPECT_EQ(held, 72);
    EXPECT_EQ(NumberAfter(report, "fires:                  "), held) << report;
    EXPECT_EQ(NumberAfter(report, "entities:               "), 1) << report;
    EXPECT_FALSE(Has(report, "shots fired")) << report;
    // The hits line is the targets' messages added up; each hit of the ray does its class damage, 3.
    int64_t messages = 0, damage = 0;
    // The table's rows lie between the end of this heading line and the closing "end of targets".
    // Both must be found before the offsets are used, since npos would make nonsense of the substr
    // below.
    const size_t table = report.find("  target ");
    const size_t end = report.find("end of targets");
    ASSERT_TRUE(table != std::string::npos && end != std::string::npos) << report;
    std::istringstream rows(report.substr(report.find('\n', table) + 1, end - report.find('\n', table) - 1));
    for (std::string row; std::getline(rows, row);) {
        unsigned m = 0, stopped = 0;
        long long d = 0;
        // The first 31 characters of a row are stepped over, so digits in them are not taken for
        // counts. The three numbers after them are messages, damage and a third that is read only
        // to check the row's shape.
        ASSERT_EQ(std::sscanf(row.c_str() + 31, "%u %lld %u", &m, &d, &stopped), 3) << row;
        messages += m;
        damage += d;
    }
    // Without a hit the sums below would agree as 0 = 0 and prove nothing.
    EXPECT_GT(messages, 0) << report;
    EXPECT_EQ(NumberAfter(report, "hits:                   "), messages) << report;
    // Count and damage in one line: 24 messages, for example, have to read "24 damage messages, 72
    // damage".
    EXPECT_TRUE(Has(report, "hits:                   " + std::to_string(messages) + " damage messages, " +
                                std::to_string(3 * messages) + " damage\n"))
        << report;
    // The rows' own damage column has to give the same total as the hits line.
    EXPECT_EQ(damage, 3 * messages);
    EXPECT_EQ(LastLine(report), "balanced");
}

// ---- the outputs' names ---------------------------------------------------------------------------

struct NameCase {
    const char* name;
    const char* plugin; // "freeze" or "flamer"
    // Added after the common arguments; this is where a case sets --out-name or leaves out the
    // video.
    std::vector<std::string> extra;
    std::string stem;               // the outputs' name
    // In sorted order, because it is compared with a sorted listing. '-' sorts before '.', so
    // "x-sheet.png" comes before "x.png".
    std::vector<std::string> files; // the output folder afterwards
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DemoOutputNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DemoOutputNames, AreThePluginsUnlessOutNameSaysOtherwise) {
    const NameCase& c = GetParam();
    const std::string dir = Scratch();
    // Turned into a std::string so that the text is compared and not the two pointers.
    std::vector<std::string> args = {"--plugin", std::string(c.plugin) == "freeze" ? WP_FREEZE_SO : WP_FLAMER_SO,
                                     "--out", dir + "/out", "--frames", "8", "--size", "32x18"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const zarTest::ProgramResult r = zarTest::RunProgram(FLAMER_DEMO, args, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/out")) files.push_back(entry.path().filename());
    // A directory iterator gives its entries in no set order. The comparison that follows is
    // exact, so a file too many, such as a temporary one left over, fails like a missing one.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
    // The line that says what was written names the same files.
    const std::string& stem = c.stem;
    // Taken from the expected files, so that the line must leave out the .webm just when
    // --no-video kept it from being written.
    const bool video = std::find(c.files.begin(), c.files.end(), stem + ".webm") != c.files.end();
    EXPECT_TRUE(Has(r.out, "wrote " + dir + "/out/{" + stem + ".png," + stem + "-sheet.png," + stem + ".webp," + stem +
                               ".wav" + (video ? "," + stem + ".webm" : std::string()) + ",report.txt,console.log}\n"))
        << r.out;
}

// The freeze_ray case gives no --no-video and so is the one that also expects a video.
INSTANTIATE_TEST_SUITE_P(
    Names, DemoOutputNames,
    ::testing::Values(NameCase{"freeze_ray", "freeze", {}, "freeze", {"console.log", "freeze-sheet.png", "freeze.png", "freeze.wav",
                                                           "freeze.webm", "freeze.webp", "report.txt"}},
                      NameCase{"out_name", "freeze", {"--out-name", "x", "--no-video"}, "x",
                               {"console.log", "report.txt", "x-sheet.png", "x.png", "x.wav", "x.webp"}},
                      NameCase{"flamer", "flamer", {"--no-video"}, "flamer",
                               {"console.log", "flamer-sheet.png", "flamer.png", "flamer.wav", "flamer.webp",
                                "report.txt"}}),
    [](const ::testing::TestParamInfo<NameCase>& test) { return test.param.name; });

// ---- sounds: a folder of one's own in front of the shipped one, and the ones that cannot be loaded ---

struct SoundCase {
    const char* name;
    const char* beam_sound;
    // Must hold an "@" when it is not null, as the test replaces the first one without looking
    // whether it is there.
    const char* warning; // the stderr line's reason, "@" standing for the own folder; null: no line
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class DemoSoundFolders : public ::testing::TestWithParam<SoundCase> {};

TEST_P(DemoSoundFolders, SearchTheOwnFolderThenTheShippedOne) {
    const SoundCase& c = GetParam();
    const std::string dir = Scratch();
    // The own folder holds one sound, the shipped folder the other.
    std::filesystem::create_directory(dir + "/mine");
    // A shipped sound under a new name: "own" is then found only if the folder given with --sounds
    // is searched, while "flamer_loop" is not in that folder and needs the shipped one.
    WriteFile(dir + "/mine/own.wav", zarTest::ReadFile(std::string(ZAR_SHIPPED_SOUNDS) + "/flamer_loop_ignite.wav"));
    const zarTest::ProgramResult r = zarTest::RunProgram(
        FLAMER_DEMO, {"--plugin", WP_FREEZE_SO, "--settings", FreezeSettings(dir, c.beam_sound), "--sounds", dir + "/mine",
                      "--out", dir + "/out", "--frames", "60", "--size", "32x18", "--no-video"},
        dir);
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    if (c.warning == nullptr) {
        EXPECT_EQ(r.err, "");
        // Heard: the beam's sound was found.
        const size_t at = r.out.find("audible for ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // "audible for " is 12 characters long, and the number follows it. A run without a warning
        // is not enough: the sound must also have been heard.
        EXPECT_GT(std::strtod(r.out.c_str() + at + 12, nullptr), 0.1) << r.out;
        return;
    }
    std::string reason = c.warning;
    reason.replace(reason.find('@'), 1, dir + "/mine");
    // rfind from position 0 tests whether stderr starts with this text. The text ends after "or ",
    // just before the shipped folder's path, which is left open; the check below takes up the line
    // after it.
    EXPECT_EQ(r.err.rfind("flamer-demo: warning: beam_sound names \"" + std::string(c.beam_sound) +
                              "\", a sound the engine cannot load (" + reason,
                          0),
              0u)
        << r.err;
    EXPECT_TRUE(Has(r.err, "): nothing is heard of it\n")) << r.err;
    // One line end in all: the warning comes once, not again for each of the 60 frames, and
    // nothing else is printed.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DemoSoundFolders,
    ::testing::Values(SoundCase{"from_the_own_folder", "own", nullptr},
                      SoundCase{"from_the_shipped_folder", "flamer_loop", nullptr},
                      SoundCase{"in_neither", "nosuch", "no nosuch.wav, .flac or .ogg in @ or "}),
    [](const ::testing::TestParamInfo<SoundCase>& test) { return test.param.name; });

// flamer-tune names the sound the same way when it starts, before it listens.
TEST(TunerWithTheFreezeRay, NamesASoundTheEngineCannotLoadOnStderr) {
    const std::string dir = Scratch();
    const std::string settings = dir + "/freeze.txt";
    WriteFile(settings, "// *** Module autosave ***\nmodule = weapons\nbeam_sound = nosuch\n");
    const std::string out_path = dir + "/tune.out", err_path = dir + "/tune.err";
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    // Output goes to files because the program keeps running while the test reads it.
    const pid_t pid = zarTest::SpawnProgram(
        TUNE_PROGRAM, {"--port", "0", "--plugin", WP_FREEZE_SO, "--settings", settings}, out_path, err_path);
    // Has to stop the test: kill with 0 or -1 in place of a process id would signal the test's own
    // process group or every process it may signal.
    ASSERT_GT(pid, 0);
    // Up once it prints the address to open; then stopped as a user would.
    std::string out;
    // Polls up to 200 times, 100 ms apart, so it gives up after about 20 seconds. The program is
    // stopped either way, and the missing address is reported only after that.
    for (int i = 0; i < 200 && !Has(out, "open http://"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out = zarTest::ReadFile(out_path);
    }
    kill(pid, SIGTERM);
    int status = 0;
    // Waits for the program to end, so that it is not left as a zombie and its stderr file is
    // complete when read below.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(Has(out, "open http://")) << out << zarTest::ReadFile(err_path);
    const std::string err = zarTest::ReadFile(err_path);
    EXPECT_EQ(err.rfind("flamer-tune: warning: beam_sound names \"nosuch\", a sound the engine cannot load (no "
                        "nosuch.wav, .flac or .ogg in ",
                        0),
              0u)
        << err;
    EXPECT_TRUE(Has(err, "): nothing is heard of it\n")) << err;
}

// ---- the tuner with the rocket ------------------------------------------------------------------

TEST(TunerWithTheRocket, ListsItsParametersInTheGroupsOfItsDescription) {
    const std::string dir = Scratch();
    zarTune::SimOptions options;
    options.plugin_path = WP_ROCKET_SO;
    options.settings_path = dir + "/rocket.txt";
    // The values are read from here. settings_path names a file that does not exist yet in the
    // emptied folder, so the 2400 found below can only come from this one.
    options.start_settings_path = WP_ROCKET_SETTINGS;
    options.width = 160;
    options.height = 90;
    options.seed = 3;
    options.run_frames = 200;
    options.command_wait_ms = 5000;
    zarTune::TuneSim sim;
    std::string error;
    ASSERT_TRUE(sim.Open(options, &error)) << error;
    EXPECT_TRUE(sim.Catalog().FromFile());
    sim.Start();
    // Requests go straight to Handle, without a socket. The service works on the running sim and
    // is held by pointer so that it can be destroyed before the sim stops.
    std::unique_ptr<zarTune::TuneService> service(new zarTune::TuneService(sim, tuneTest::LocalConfig()));
    zarTune::Request request = tuneTest::MakeRequest("GET", "/api/params");
    const zarTune::Response r = service->Handle(request);
    ASSERT_EQ(r.status, 200) << r.body;
    const json list = json::parse(r.body);
    const std::vector<std::string> groups = list["groups"].get<std::vector<std::string>>();
    std::set<std::string> names;
    for (const json& p : list["params"]) {
        const std::string name = p["name"].get<std::string>();
        names.insert(name);
        // A parameter must not name a group that is missing from the list sent along with it.
        EXPECT_NE(std::find(groups.begin(), groups.end(), p["group"].get<std::string>()), groups.end()) << p.dump();
        if (name == "fuse_time") {
            EXPECT_EQ(p["group"], "weapon");
            // Values travel as text, so they are compared with strings and not with numbers.
            EXPECT_EQ(p["value"], "2400"); // from the rocket's shipped settings
            EXPECT_EQ(p["default"], "3000");
        }
        if (name == "gravity") {
            EXPECT_EQ(p["group"], "motion");
        }
    }
    // The weapon base's ten and the rocket's three; nothing of the flamer.
    EXPECT_EQ(names.size(), 13u);
    EXPECT_EQ(names.count("fuse_time"), 1u);
    EXPECT_EQ(names.count("max_particles"), 0u);
    // Particles are the flamer's: the rocket's statistics have none.
    request.path = "/api/stats";
    const zarTune::Response stats = service->Handle(request);
    ASSERT_EQ(stats.status, 200) << stats.body;
    EXPECT_TRUE(json::parse(stats.body)["particles"].is_null()) << stats.body;
    // Order matters: the service goes first, since it was built on the sim that Stop then shuts
    // down.
    service.reset();
    sim.Stop();
}

// ---- shaders the engine does not know -----------------------------------------------------------

struct ShaderCase {
    const char* name;
    std::vector<const char*> registered; // the engine's shader library
    // In the order of the class's records, as the vectors are compared element by element.
    std::vector<std::string> warnings;
};

void PrintTo(const ShaderCase& c, std::ostream* os) { *os << c.name; }

class UnknownShaders : public ::testing::TestWithParam<ShaderCase> {};

TEST_P(UnknownShaders, EachNameTheEngineLacksIsNamedWithItsRecord) {
    const ShaderCase& c = GetParam();
    // The cases may share one process and the host's state is global; none_known depends on no
    // shader of an earlier case still being registered.
    zarHost::Reset(5);
    const std::string text = "// *** Module autosave ***\nmodule = weapons\nshader1 = flame_a\nshader2 = flame_b\n"
                             "smoke_shader = smoke\n";
    zarScene::WeaponSettings settings;
    settings.file = "test";
    // Only the address is stored, so the string has to outlive the LoadWeapon call.
    settings.text = &text;
    zarScene::LoadedWeapon weapon;
    std::string error;
    ASSERT_TRUE(zarScene::LoadWeapon(WP_FLAMER_SO, settings, &weapon, &error)) << error;
    for (const char* name : c.registered) zarHost::RegisterShader(name);
    // Taken after the library is filled and before the first reference, so that the events from
    // this index on are those of the shader loads to be judged.
    const size_t first = zarHost::ShaderEvents().size();
    weapon.cls->AddRef(); // the first reference loads the shaders
    EXPECT_EQ(zarScene::UnknownShaderWarnings(weapon.cls, first), c.warnings);
    // Gives back the reference taken above before the plug-in is unloaded. Then the remaining
    // entities are destroyed, and only after that must the tracker stand at zero.
    weapon.cls->Release();
    weapon.Unload();
    zarHost::DestroyAllEntities();
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
}

// Three libraries for the same three shader names: full, lacking one, and empty. The middle case
// shows that a missing shader is reported alone, without its neighbours.
INSTANTIATE_TEST_SUITE_P(
    Libraries, UnknownShaders,
    ::testing::Values(ShaderCase{"all_known", {"flame_a", "flame_b", "smoke"}, {}},
                      ShaderCase{"one_flame_missing",
                                 {"flame_a", "smoke"},
                                 {"shader2 names \"flame_b\", a shader the engine does not know: nothing is drawn "
                                  "with it"}},
                      ShaderCase{"none_known",
                                 {},
                                 {"shader1 names \"flame_a\", a shader the engine does not know: nothing is drawn "
                                  "with it",
                                  "shader2 names \"flame_b\", a shader the engine does not know: nothing is drawn "
                                  "with it",
                                  "smoke_shader names \"smoke\", a shader the engine does not know: nothing is drawn "
                                  "with it"}}),
    [](const ::testing::TestParamInfo<ShaderCase>& test) { return test.param.name; });

} // namespace
