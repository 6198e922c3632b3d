// flamer-tune's request handling without a socket: TuneService over a running
// TuneSim with the built wp_flamer.so, as the HTTP server drives it.
#include <gtest/gtest.h>

#include <mutex>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tune/backups.h"
#include "scene/param_catalog.h"
#include "tune/server.h"
#include "tune/sim.h"
#include "tune_fixture.h"
#include "wpFlamer/wpFlamerParams.h"
#include <zarq/host/zarQSettingsLoader.h>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using tuneTest::kHost;
using tuneTest::kToken;
using tuneTest::Exists;
using zarTest::ReadFile;

// The value text a settings file gives a name, or "(none)".
std::string SettingIn(const std::string& file_text, const std::string& name) {
    // Finds the first line that starts with the name followed by " = ", so a longer name beginning
    // the same way does not match. The 3 skips that separator. A setting with an empty value gives
    // an empty string, which differs from the "(none)" of a missing one.
    std::istringstream lines(file_text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(name + " = ", 0) == 0) return line.substr(name.size() + 3);
    return "(none)";
}

std::string ScratchFolder() { return tuneTest::ScratchFolder(TUNE_TEST_SCRATCH, "tune_"); }

// Takes away the file-permission overrides of a root process, so a read-only
// folder is read-only for this process and the threads it starts later.
bool DropFileOverrides() {
    // Version 3 of this interface spreads the capability bits over two 32-bit blocks, so the array
    // needs two entries. Pid 0 means the calling thread, and threads started afterwards inherit
    // the result, so this has to run before the simulation starts.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // The present sets are read first because capset replaces them as a whole; only the three
    // chosen bits may differ in what is written back.
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // The division picks the block and the remainder the bit: CAP_DAC_OVERRIDE is 1, so bit 1 of
    // block 0 is cleared. The permitted set stays as it was, which is why the test that uses this
    // asks for the effective rights.
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[cap / 32].effective &= ~(1u << (cap % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// Backups are recognised by name alone, so the parser has to take exactly the form a save writes.
// It must also give values that sort by age: the stamp first, then the sequence number within one
// second.
TEST(TuneBackupNames, OnlyTheFrameworksTimeStampsAfterTheSettingsNameAreBackups) {
    struct Case {
        const char* name;
        bool backup;
        // Null for names that are no backup.
        const char* time;
    };
    // The refused names change one thing at a time: a short field, month 13, hour 24, trailing
    // text, a missing dot, another base name or a path in front. The copy number runs from 2 to
    // 9999 without leading zeros. The first copy of a second has no number, so 1 is refused, and a
    // moment with its number has one spelling.
    const Case cases[] = {
        {"flamer.txt.2003y11m06d_14_05_09", true, "2003-11-06 14:05:09"},
        {"flamer.txt.12345y01m01d_00_00_00", true, "12345-01-01 00:00:00"},
        {"flamer.txt.2003y11m06d_14_05_9", false, nullptr},
        {"flamer.txt.2003y13m06d_14_05_09", false, nullptr},
        {"flamer.txt.2003y11m06d_24_05_09", false, nullptr},
        {"flamer.txt.2003y11m06d_14_05_09.tmp", false, nullptr},
        {"flamer.txt2003y11m06d_14_05_09", false, nullptr},
        {"other.txt.2003y11m06d_14_05_09", false, nullptr},
        {"flamer.txt.y11m06d_14_05_09", false, nullptr},
        {"flamer.txt.", false, nullptr},
        {"flamer.txt", false, nullptr},
        {"../flamer.txt.2003y11m06d_14_05_09", false, nullptr},
        // later copies within one second
        {"flamer.txt.2003y11m06d_14_05_09_2", true, "2003-11-06 14:05:09 (2)"},
        {"flamer.txt.2003y11m06d_14_05_09_9999", true, "2003-11-06 14:05:09 (9999)"},
        {"flamer.txt.2003y11m06d_14_05_09_1", false, nullptr},
        {"flamer.txt.2003y11m06d_14_05_09_0", false, nullptr},
        {"flamer.txt.2003y11m06d_14_05_09_02", false, nullptr},
        {"flamer.txt.2003y11m06d_14_05_09_", false, nullptr},
        {"flamer.txt.2003y11m06d_14_05_09_2x", false, nullptr},
        {"flamer.txt.2003y11m06d_14_05_09__2", false, nullptr},
        {"flamer.txt.2003y11m06d_14_05_09_12345", false, nullptr},
    };
    for (const Case& c : cases) {
        zarTune::BackupInfo info;
        EXPECT_EQ(zarTune::ParseBackupName("flamer.txt", c.name, &info), c.backup) << c.name;
        // For a refused name the expected time is null, and a string must not be compared with a
        // null pointer.
        if (c.backup) {
            EXPECT_EQ(info.time_text, c.time) << c.name;
        }
    }
    zarTune::BackupInfo older, newer;
    ASSERT_TRUE(zarTune::ParseBackupName("f", "f.2003y12m31d_23_59_59", &older));
    ASSERT_TRUE(zarTune::ParseBackupName("f", "f.2004y01m01d_00_00_00", &newer));
    // The two times are one second apart across the turn of a year, so every field but the year
    // gets smaller. The order holds only if the year weighs the most.
    EXPECT_LT(older.stamp, newer.stamp);
    zarTune::BackupInfo first, second, tenth;
    ASSERT_TRUE(zarTune::ParseBackupName("f", "f.2003y12m31d_23_59_59", &first));
    ASSERT_TRUE(zarTune::ParseBackupName("f", "f.2003y12m31d_23_59_59_2", &second));
    ASSERT_TRUE(zarTune::ParseBackupName("f", "f.2003y12m31d_23_59_59_10", &tenth));
    // All three share a second, so their stamps are equal and the sequence decides. It has to
    // compare as a number: as text, "10" would sort before "2".
    EXPECT_EQ(first.stamp, tenth.stamp);
    EXPECT_LT(first.sequence, second.sequence);
    EXPECT_LT(second.sequence, tenth.sequence);
}

// Holds the scratch paths, the warnings the simulation gave and helpers that send requests and
// wait for frames. A test picks its own moment to start the simulation. Commands normally get 5
// seconds to run before they are answered, so the helpers here can insist on the exact status,
// unlike those of the editor tests.
class TuneHandlers : public tuneTest::ServiceTest {
protected:
    // The simulation is not opened here, so a test can first write a settings file, take away
    // rights or choose another plug-in.
    void SetUp() override {
        dir = ScratchFolder();
        settings = dir + "/flamer.txt";
    }

    // Opens and starts the simulation; tests that change the process first call it later.
    // run_frames: frames of one pass; command_wait_ms: how long a request waits for its command.
    // sound_folder: where sounds are read from (empty: none, every sound silent without a word).
    void Start(int32_t run_frames = 6000, int32_t command_wait_ms = 5000, const std::string& sound_folder = "") {
        zarTune::SimOptions options;
        options.sound_folder = sound_folder;
        // The simulation calls this while tests read the list through Warned(), so both sides take
        // the lock.
        options.warn = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(warned_mutex);
            warned.push_back(line);
        };
        options.plugin_path = WP_FLAMER_SO;
        options.settings_path = settings;
        options.start_settings_path = TUNE_START_SETTINGS;
        options.width = 160;
        options.height = 90;
        options.seed = 3;
        options.run_frames = run_frames; // one long pass: the trigger stays held through every test
        // Commands answer as done, however slow a sanitizer makes the frames.
        options.command_wait_ms = command_wait_ms;
        OpenService(options);
    }

    static zarTune::Request Make(const std::string& method, const std::string& path, const std::string& body = "") {
        return tuneTest::MakeRequest(method, path, body);
    }
    // Compares the status exactly and wants JSON in every answer, refusals included. The checks do
    // not stop the test, so a caller still gets the parsed body, or a discarded value after a
    // failure.
    json SendJson(const std::string& method, const std::string& path, const std::string& body, int status) {
        const zarTune::Response r = Send(method, path, body);
        EXPECT_EQ(r.status, status) << method << " " << path << " " << body << " -> " << r.body;
        EXPECT_EQ(r.content_type, "application/json");
        json j = json::parse(r.body, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.body;
        return j;
    }
    json SetValue(const std::string& name, const std::string& text, int status = 200) {
        return SendJson("POST", "/api/params/" + name, json{{"value", text}}.dump(), status);
    }
    // One request gives a snapshot of names and value texts. Comparing two snapshots is how the
    // tests show that a refused request left all the values alone.
    std::map<std::string, std::string> Values() {
        std::map<std::string, std::string> values;
        const json list = SendJson("GET", "/api/params", "", 200);
        for (const json& p : list["params"])
            values[p["name"].get<std::string>()] = p["value"].get<std::string>();
        return values;
    }
    // Returns the whole record, so a test can read its ranges, its pending mark or its problem
    // text. The list is fetched again at each call, and the result does not follow later changes.
    json Param(const std::string& name) {
        const json list = SendJson("GET", "/api/params", "", 200);
        for (const json& p : list["params"])
            if (p["name"] == name) return p;
        ADD_FAILURE() << "no parameter " << name;
        return json();
    }
    json Stats() { return SendJson("GET", "/api/stats", "", 200); }
    // Waits until the simulation has published a frame rendered after change `generation`.
    std::shared_ptr<const zarTune::Frame> FrameAfter(uint64_t generation) {
        // A frame carries the generation of the values it was drawn with, so reaching the wanted
        // number means that the change is in the picture. When nothing newer arrives within 500
        // ms, the frame at hand is kept and the wait repeats. After 15 seconds the last frame is
        // returned anyway, so callers check its generation.
        std::shared_ptr<const zarTune::Frame> frame = sim.LatestFrame();
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (frame && frame->generation < generation && std::chrono::steady_clock::now() < deadline) {
            const auto next = sim.WaitFrame(frame->seq, 500ms);
            if (next) frame = next;
        }
        return frame;
    }
    // The picture after `frames` steps from a paused reset with the seed.
    std::vector<uint8_t> PictureAfterSteps(uint32_t seed, int frames) {
        // Pausing comes before the reset; otherwise a running scene could advance by some frames
        // between the reset and the first step, and the count of steps would no longer fix the
        // picture. The simulation is left paused.
        SendJson("POST", "/api/pause", R"({"on":true})", 200);
        SendJson("POST", "/api/reset", json{{"seed", seed}}.dump(), 200);
        for (int i = 0; i < frames; ++i) SendJson("POST", "/api/step", "", 200);
        // The last step's own picture; none newer comes while paused.
        const uint64_t stepped = Stats()["frame"].get<uint64_t>();
        std::shared_ptr<const zarTune::Frame> frame = sim.LatestFrame();
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        // The picture can be published a little after the step was answered, so the frame is
        // awaited by the number of the simulated frame.
        while (frame->sim_frame < stepped && std::chrono::steady_clock::now() < deadline)
            if (const auto next = sim.WaitFrame(frame->seq, 500ms)) frame = next;
        EXPECT_EQ(frame->sim_frame, stepped);
        // Raw pixels are compared, so the result does not depend on how a picture is compressed.
        return frame->image.rgb;
    }

    std::vector<std::string> Warned() {
        // Returns a copy made under the lock, so the caller can look through it while further
        // lines arrive.
        std::lock_guard<std::mutex> lock(warned_mutex);
        return warned;
    }

    std::string dir, settings;
    std::mutex warned_mutex;
    std::vector<std::string> warned; // the lines the simulation told after Reloads
};

TEST_F(TuneHandlers, ParamsListEveryRecordWithItsDefaultGroupAndWhenItApplies) {
    Start();
    const json list = SendJson("GET", "/api/params", "", 200);
    const std::vector<std::string> groups = list["groups"].get<std::vector<std::string>>();
    ASSERT_EQ(groups.size(), 8u);
    std::set<std::string> names;
    for (const json& p : list["params"]) {
        names.insert(p["name"].get<std::string>());
        EXPECT_NE(std::find(groups.begin(), groups.end(), p["group"].get<std::string>()), groups.end()) << p.dump();
        EXPECT_TRUE(p["applies"] == "now" || p["applies"] == "reload") << p.dump();
        EXPECT_FALSE(p["help"].get<std::string>().empty()) << p.dump();
    }
    EXPECT_EQ(names.size(), 57u); // the weapon base's ten and the flamer's 47, each once

    struct Case {
        const char* name;
        const char* kind;
        const char* value;    // from the shipped settings
        const char* fallback; // of a fresh class
        const char* group;
        const char* applies;
    };
    // The value comes from the start settings and the fallback from a class without settings, so
    // both columns must be updated when the shipped file or a default changes. Floats are written
    // with five decimals and integers as they are. Damage has the same text in both columns
    // because the shipped value equals the default.
    const Case cases[] = {
        {"spread", "float", "5.00000", "0.00000", "emission", "now"},
        {"count", "int", "8", "1", "emission", "now"},
        {"color", "color", "192 255 176 80", "255 255 255 255", "flame look", "now"},
        {"shader1", "string", "flame1", "", "shaders and sound", "now"},
        {"max_particles", "int", "4000", "1000", "emission", "reload"},
        {"flame_sound", "string", "flamer_loop", "", "shaders and sound", "reload"},
        {"damage", "int", "10", "10", "weapon", "now"},
    };
    for (const Case& c : cases) {
        const json p = Param(c.name);
        EXPECT_EQ(p["kind"], c.kind) << c.name;
        EXPECT_EQ(p["value"], c.value) << c.name;
        EXPECT_EQ(p["default"], c.fallback) << c.name;
        EXPECT_EQ(p["group"], c.group) << c.name;
        EXPECT_EQ(p["applies"], c.applies) << c.name;
        // Nothing waits right after the start, not even for the parameters that apply on reload.
        EXPECT_FALSE(p["pending"].get<bool>()) << c.name;
    }
}

// A write is followed through three places: the answer to the request, the list of parameters and
// the first frame drawn with it.
TEST_F(TuneHandlers, ValuesParsePerKindAndShowInTheFirstFrameAfterThem) {
    Start();
    struct Case {
        const char* name;
        const char* text;
        const char* value; // the record's text after the write
    };
    // The answer holds the text of the stored value, not the text that was sent: "1e2" comes back
    // as "100.00000". An empty shader name is a value like the others, and a negative number is
    // fine where the table allows it.
    const Case cases[] = {
        {"spread", "12.5", "12.50000"},          {"viscosity", "-0.25", "-0.25000"},
        {"velocity", "1e2", "100.00000"},        {"count", "7", "7"},
        {"grow_from", "-3", "-3"},               {"color", "255 1 2 3", "255 1 2 3"},
        {"smoke_color", "0 0 0 0", "0 0 0 0"},   {"shader2", "flame1", "flame1"},
        {"frozen_shader", "", ""},               {"SPREAD", "6", "6.00000"}, // names without regard to case
    };
    uint64_t last = Stats()["generation"].get<uint64_t>();
    for (const Case& c : cases) {
        const json r = SetValue(c.name, c.text);
        EXPECT_EQ(r["value"], c.value) << c.name;
        std::string lower = c.name;
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(r["name"], lower) << c.name;
        const uint64_t generation = r["generation"].get<uint64_t>();
        // An accepted write raises the number by exactly one, so it must not change anything else
        // that counts as a change.
        EXPECT_EQ(generation, last + 1) << c.name;
        last = generation;
        EXPECT_EQ(Values()[lower], c.value) << c.name;
        const auto frame = FrameAfter(generation);
        ASSERT_TRUE(frame);
        EXPECT_GE(frame->generation, generation) << c.name;
    }
    // A value equal to the default clears the mark.
    EXPECT_NE(Param("spread")["value"], Param("spread")["default"]);
    SetValue("spread", Param("spread")["default"].get<std::string>());
    EXPECT_EQ(Param("spread")["value"], Param("spread")["default"]);
}

TEST_F(TuneHandlers, RefusedValuesNameTheReasonAndApplyNothing) {
    Start();
    struct Case {
        const char* path_name;
        std::string body;
        const char* reason; // part of the error text
    };
    const std::string long_shader(40, 'f');
    // The cases fall into unknown names, texts that do not fit the kind, and bodies of the wrong
    // shape. A number is not bent into place: a blank in front, a fraction for an integer and a
    // colour part of 256 are refused. A bare 5 is refused even for a float, as the value must come
    // as a string.
    const Case cases[] = {
        {"no_such_param", R"({"value":"1"})", "unknown parameter"},
        {"..%2Fflamer.txt", R"({"value":"1"})", "unknown parameter"},
        {"spread", R"({"value":"abc"})", "spread"},
        {"spread", R"({"value":" 1"})", "spread"},
        {"count", R"({"value":"1.5"})", "count"},
        {"count", R"({"value":"99999999999"})", "count"},
        {"count", R"({"value":""})", "count"},
        {"color", R"({"value":"256 0 0 0"})", "color"},
        {"color", R"({"value":"1 2 3"})", "color"},
        {"shader1", json{{"value", long_shader}}.dump(), "shader1"},
        {"spread", R"({"value":5})", "\"value\" as a string"},
        {"spread", R"({"other":"5"})", "\"value\" as a string"},
        {"spread", "value=5", "not a JSON object"},
        {"spread", R"(["5"])", "not a JSON object"},
    };
    const std::map<std::string, std::string> before = Values();
    const uint64_t generation = Stats()["generation"].get<uint64_t>();
    for (const Case& c : cases) {
        const json r = SendJson("POST", std::string("/api/params/") + c.path_name, c.body, 400);
        EXPECT_NE(r["error"].get<std::string>().find(c.reason), std::string::npos)
            << c.path_name << " " << c.body << " -> " << r.dump();
    }
    EXPECT_EQ(Values(), before);
    // An unchanged generation says more than equal values: no change was counted at all, so
    // nothing was applied and taken back.
    EXPECT_EQ(Stats()["generation"].get<uint64_t>(), generation);
}

TEST_F(TuneHandlers, ValuesOutsideTheTablesValidRangeAreRefusedWithTheReasonAndTheRange) {
    Start();
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> parts; // each in the error text
    };
    // The line break case matters because settings are stored one to a line: "x\ndamage = 99999"
    // would read back as a second setting. The numbers separate two limits. 2147483648 does not
    // fit the int type, while -3 fits it but lies outside the range of count, and the messages
    // differ. For max_particles the text also gives the cost, 1000000 * 104 bytes = 104 MB.
    const Case cases[] = {
        {"shader3", "x\ndamage = 99999", {"shader3", "line break", "could not be read back"}},
        {"flame_sound", "loop\r", {"flame_sound", "carriage return"}},
        {"smoke_shader", "a\x1b", {"smoke_shader", "control character"}},
        {"spread", "nan", {"\"nan\" is not a number", "spread", "any finite number"}},
        {"spread", "-nan", {"is not a number", "any finite number"}},
        {"velocity", "inf", {"\"inf\" is infinite", "velocity", "any finite number"}},
        {"velocity", "-Infinity", {"is infinite", "any finite number"}},
        {"spread", "1e309", {"\"1e309\" is outside the float range", "spread", "any finite number"}},
        {"spread", "0x10", {"\"0x10\" is a hex number", "spread", "decimal"}},
        {"count", "0x10", {"hex number", "count", "0 or more"}},
        {"velocity", "-0X1p4", {"hex number", "velocity"}},
        {"spread", "5x", {"\"5x\" is not a float for \"spread\"", "any finite number"}},
        {"count", "2147483648", {"\"2147483648\" is outside the int range", "count", "0 or more"}},
        {"count", "-3", {"\"-3\" is outside the valid values of count", "0 or more"}},
        {"duration", "-1", {"duration", "0 or more"}},
        {"size", "-2", {"size", "0 or more, finite"}},
        {"slowdown_enabled", "7", {"\"7\" is no flag value", "slowdown_enabled", "0 (off) or 1 (on)"}},
        {"flame_weapon", "-1", {"flame_weapon", "0 (off) or 1 (on)"}},
        {"max_particles", "-1", {"max_particles", "from 0 to 1e+06", "104 bytes each", "104 MB"}},
        {"max_particles", "2147483647", {"\"2147483647\" is outside the valid values of max_particles",
                                         "from 0 to 1e+06", "104 bytes each: at most 104 MB"}},
        {"count", "", {"count cannot be empty", "0 or more"}},
    };
    const std::map<std::string, std::string> before = Values();
    const uint64_t generation = Stats()["generation"].get<uint64_t>();
    for (const Case& c : cases) {
        const json r = SetValue(c.name, c.text, 400);
        const std::string error = r.value("error", std::string());
        // Each part is searched for on its own, so the wording between the parts can change
        // without breaking the test.
        for (const std::string& part : c.parts)
            EXPECT_NE(error.find(part), std::string::npos) << c.name << " = " << c.text << " -> " << error;
    }
    EXPECT_EQ(Values(), before);
    EXPECT_EQ(Stats()["generation"].get<uint64_t>(), generation);
    // The ends of the valid range are taken; designer's ranges only warn.
    const std::pair<const char*, const char*> taken[] = {
        {"max_particles", "1000000"}, {"max_particles", "0"}, {"count", "0"},     {"slowdown_enabled", "0"},
        {"spread", "170"},            {"viscosity", "-0.5"},  {"grow_from", "-3"}, {"damage", "-5"}};
    // Both ends of a range belong to it: 0 and 1000000 are taken for max_particles. A spread of
    // 170 lies outside the design range of 0 to 45 but inside the valid one, so it is accepted.
    for (const auto& t : taken) SetValue(t.first, t.second, 200);
    // Puts the pool size back to the value of the shipped settings.
    SetValue("max_particles", "4000", 200);
    // The page learns both ranges and the flags.
    const json spread = Param("spread");
    EXPECT_EQ(spread["design"], (json{{"min", 0}, {"max", 45}}));
    // This is the largest float written as a double. It is how a limit of "any finite number"
    // reaches the page.
    EXPECT_DOUBLE_EQ(spread["valid"]["max"].get<double>(), 3.4028234663852886e38);
    EXPECT_TRUE(Param("slowdown_enabled")["flag"].get<bool>());
    EXPECT_FALSE(Param("count")["flag"].get<bool>());
    EXPECT_EQ(Param("max_particles")["unit_bytes"], WP_FLAMER_PARTICLE_BYTES);
    EXPECT_EQ(Param("max_particles")["valid"]["max"], WP_FLAMER_MAX_PARTICLES);
    EXPECT_EQ(Param("flame_sound")["text_size"], 64);
    // A colour has no minimum or maximum, so its range is null rather than a pair of numbers.
    EXPECT_TRUE(Param("color")["valid"].is_null());
}

// The description file the build wrote beside the plug-in holds each table
// entry as the table gives it.
TEST(TuneParamDescription, TheFlamersFileMatchesItsTables) {
    // The path is derived from that of the plug-in: "wp_copy.so" goes with "wp_copy.params.json"
    // in the same folder.
    const std::string path = zarScene::ParamCatalog::PathFor(WP_FLAMER_SO);
    const json file = json::parse(ReadFile(path), nullptr, false);
    ASSERT_TRUE(file.is_object()) << path;
    struct Expected {
        const char* name;
        int32_t kind;
        int32_t capacity;
        const char* group;
        const char* applies;
        const char* what;
        double design_min, design_max, valid_min, valid_max;
        int32_t unit_bytes;
    };
// Turns a table row into one Expected. The member and the initial value are dropped, the group is
// turned into its text, and #applies makes a string of the bare word. The fields are filled by
// position, so the order must follow the struct, and a new column in the tables needs a new macro
// argument here.
#define TUNE_EXPECTED_ENTRY(member, name, kind, capacity, value, group, applies, what, dmin, dmax, vmin, vmax, bytes) \
    {name, kind, capacity, zarParamGroupText(zarParamGroup::group), #applies, what, dmin, dmax, vmin, vmax, bytes},
    // The rows of the weapon base come first, then those of the flamer. The file is compared by
    // index, so it has to keep the same order.
    const Expected entries[] = {ZAR_WEAPON_PARAMS(TUNE_EXPECTED_ENTRY) WP_FLAMER_PARAMS(TUNE_EXPECTED_ENTRY)};
#undef TUNE_EXPECTED_ENTRY
    const json& params = file["params"];
    // This stops the test on a mismatch, because the loop below indexes the list by the number of
    // table rows and must not run past its end.
    ASSERT_EQ(params.size(), std::size(entries));
    zarScene::ParamCatalog catalog;
    std::string error;
    ASSERT_TRUE(catalog.Load(path, &error)) << error;
    EXPECT_TRUE(catalog.FromFile());
    EXPECT_EQ(catalog.Groups().size(), 8u);
    for (size_t i = 0; i < std::size(entries); ++i) {
        const Expected& e = entries[i];
        const json& p = params[i];
        EXPECT_EQ(p["name"], e.name);
        EXPECT_EQ(p["group"], e.group) << e.name;
        EXPECT_EQ(p["applies"], e.applies) << e.name;
        EXPECT_EQ(p["description"], e.what) << e.name;
        EXPECT_EQ(p["text_size"], e.capacity) << e.name;
        EXPECT_EQ(p["unit_bytes"], e.unit_bytes) << e.name;
        // Integers and floats carry ranges; texts and colours must have null there.
        const bool ranged = e.kind == PARAM_INT || e.kind == PARAM_FLOAT;
        EXPECT_EQ(p["design"].is_null(), !ranged) << e.name;
        if (ranged) {
            EXPECT_EQ(p["design"]["min"].get<double>(), e.design_min) << e.name;
            EXPECT_EQ(p["design"]["max"].get<double>(), e.design_max) << e.name;
            EXPECT_EQ(p["valid"]["min"].get<double>(), e.valid_min) << e.name;
            EXPECT_EQ(p["valid"]["max"].get<double>(), e.valid_max) << e.name;
        }
        // The same entry is now read through the catalog, so the loader is checked along with the
        // text of the file.
        const zarScene::ParamMeta meta = catalog.Lookup(e.name, e.kind);
        EXPECT_EQ(meta.group, e.group) << e.name;
        EXPECT_EQ(meta.help, e.what) << e.name;
        if (e.kind == PARAM_STRING) {
            EXPECT_EQ(meta.text_size, static_cast<uint32_t>(e.capacity)) << e.name;
        }
    }
    // The default is a JSON number here, while the parameter list of the service gives it as text.
    EXPECT_EQ(params[0]["default"], 10);
    EXPECT_EQ(file["plugin"], "wp_flamer");
}

// Without a description the kinds still come from the records themselves, but groups, ranges and
// flags are unknown. The test shows which checks remain in that case and which fall away.
TEST_F(TuneHandlers, AClassWithoutADescriptionGetsOneGroupKindsFromItsRecordsAndTheDefaultTextSize) {
    // The plug-in alone, copied where no description lies beside it.
    const std::string plugin = dir + "/wp_copy.so";
    {
        // The copy gets a name and a folder of its own, so the lookup beside the plug-in finds no
        // description. The block closes the stream, and the library is complete on disk before it
        // is loaded.
        std::ofstream out(plugin, std::ios::binary);
        out << ReadFile(WP_FLAMER_SO);
    }
    zarTune::SimOptions options;
    options.plugin_path = plugin;
    options.settings_path = settings;
    options.width = 160;
    options.height = 90;
    // A fatal check inside a helper ends only the helper. This wrapper ends the test as well, so
    // nothing below talks to a simulation that did not open.
    ASSERT_NO_FATAL_FAILURE(OpenService(options));
    EXPECT_FALSE(sim.Catalog().FromFile());
    const json list = SendJson("GET", "/api/params", "", 200);
    // The braces around one string make an array with one entry, not a string.
    EXPECT_EQ(list["groups"], (json{"parameters"}));
    for (const json& p : list["params"]) EXPECT_EQ(p["group"], "parameters") << p["name"];
    EXPECT_EQ(Param("flame_sound")["text_size"], ZAR_DEFAULT_TEXT_CAPACITY);
    EXPECT_EQ(Param("spread")["kind"], "float");
    // Only what every class shares is checked: texts, finite floats.
    SetValue("flame_sound", std::string(ZAR_DEFAULT_TEXT_CAPACITY - 1, 's'), 200);
    SetValue("flame_sound", std::string(ZAR_DEFAULT_TEXT_CAPACITY, 's'), 400);
    SetValue("spread", "nan", 400);
    // A count of -3 and a flag value of 7 are refused when the table's description is present.
    // Here no valid range is known, so both are taken.
    SetValue("count", "-3", 200);
    SetValue("slowdown_enabled", "7", 200);
    EXPECT_FALSE(Param("slowdown_enabled")["flag"].get<bool>());
}

TEST_F(TuneHandlers, ABrokenDescriptionStopsTheStartWithItsPath) {
    const std::string plugin = dir + "/wp_copy.so";
    {
        // The description has its minimum of 5 above its maximum of 1. Both files are closed at
        // the end of the block, before the simulation reads them.
        std::ofstream out(plugin, std::ios::binary);
        out << ReadFile(WP_FLAMER_SO);
        std::ofstream broken(dir + "/wp_copy.params.json", std::ios::binary);
        broken << R"({"groups": ["a"], "params": [{"name": "spread", "valid": {"min": 5, "max": 1}}]})";
    }
    zarTune::SimOptions options;
    options.plugin_path = plugin;
    options.settings_path = settings;
    std::string error;
    // Opens the simulation directly, since a failure is the expected result. A damaged description
    // is an error, unlike an absent one, which the test above accepts.
    EXPECT_FALSE(sim.Open(options, &error));
    EXPECT_NE(error.find(dir + "/wp_copy.params.json: spread"), std::string::npos) << error;
}

// A request passes several checks before it reaches a command: host, origin, token and size of the
// body. Each refused case breaks one of them and keeps the others valid, so its status can be
// traced to that check.
TEST_F(TuneHandlers, RequestsWithoutTokenFromOtherHostsOrSitesAndLargeBodiesAreRefused) {
    Start();
    struct Case {
        const char* what;
        std::string method, path;
        std::map<std::string, std::string> headers;
        std::map<std::string, std::string> query;
        std::string body;
        int status;
    };
    // One byte over the limit, the smallest body that has to be refused.
    const std::string big(zarTune::TuneService::kMaxBody + 1, ' ');
    // The token is taken from the header or from the query. The page itself needs none, yet its
    // host is still checked. The host must match in name and port, with localhost as good as
    // 127.0.0.1. An origin may be absent, but when it is given it has to be the server's own, and
    // the text "null" does not count as absent.
    const Case cases[] = {
        {"page without token", "GET", "/", {{"host", kHost}}, {}, "", 200},
        {"api without token", "GET", "/api/stats", {{"host", kHost}}, {}, "", 403},
        {"wrong token", "GET", "/api/stats", {{"host", kHost}, {"x-zarq-token", "0123"}}, {}, "", 403},
        {"token as query", "GET", "/api/stats", {{"host", kHost}}, {{"token", kToken}}, "", 200},
        {"localhost", "GET", "/api/stats", {{"host", "localhost:8642"}, {"x-zarq-token", kToken}}, {}, "", 200},
        {"no host", "GET", "/api/stats", {{"x-zarq-token", kToken}}, {}, "", 403},
        {"other host", "GET", "/api/stats", {{"host", "evil.example:8642"}, {"x-zarq-token", kToken}}, {}, "", 403},
        {"other port", "GET", "/api/stats", {{"host", "127.0.0.1:8643"}, {"x-zarq-token", kToken}}, {}, "", 403},
        {"page from other host", "GET", "/", {{"host", "evil.example:8642"}}, {}, "", 403},
        {"same origin", "POST", "/api/pause",
         {{"host", kHost}, {"x-zarq-token", kToken}, {"origin", "http://127.0.0.1:8642"}}, {}, "", 200},
        {"other origin", "POST", "/api/pause",
         {{"host", kHost}, {"x-zarq-token", kToken}, {"origin", "http://evil.example"}}, {}, "", 403},
        {"null origin", "POST", "/api/pause", {{"host", kHost}, {"x-zarq-token", kToken}, {"origin", "null"}}, {}, "",
         403},
        {"body over 64 KB", "POST", "/api/params/spread", {{"host", kHost}, {"x-zarq-token", kToken}}, {}, big, 413},
        {"unknown route", "GET", "/api/nothing", {{"host", kHost}, {"x-zarq-token", kToken}}, {}, "", 404},
        {"wrong method", "GET", "/api/save", {{"host", kHost}, {"x-zarq-token", kToken}}, {}, "", 405},
        {"backup name as path", "GET", "/api/backups/../../etc/passwd/diff", {{"host", kHost}, {"x-zarq-token", kToken}},
         {}, "", 404},
    };
    const std::map<std::string, std::string> before = Values();
    for (const Case& c : cases) {
        // The request is filled in by hand because the shared helper adds the token, and these
        // cases have to decide for themselves which headers are there.
        zarTune::Request r;
        r.method = c.method;
        r.path = c.path;
        r.headers = c.headers;
        r.query = c.query;
        r.body = c.body;
        const zarTune::Response response = service->Handle(r);
        EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
        // Every refusal, from whichever check, must be a JSON object with an "error" entry.
        if (c.status >= 400) {
            const json j = json::parse(response.body, nullptr, false);
            EXPECT_TRUE(j.is_object() && j.contains("error")) << c.what;
        }
    }
    EXPECT_EQ(Values(), before);
    EXPECT_FALSE(Exists(settings)); // nothing refused wrote anything
}

// The test moves between three states: the live values, the settings file and the backup. A save
// first keeps the old file as the backup, then writes the live values, so the backup holds the
// values from before the change.
TEST_F(TuneHandlers, SaveBacksUpThenWritesAndABackupDiffsAndRestoresAsAWhole) {
    Start();
    // No file yet: the first save makes it, with nothing to back up.
    json saved = SendJson("POST", "/api/save", "", 200);
    // An empty name in the answer says that no backup was made.
    EXPECT_EQ(saved["backup"], "");
    ASSERT_TRUE(Exists(settings));
    EXPECT_EQ(SettingIn(ReadFile(settings), "spread"), "5.00000");
    EXPECT_TRUE(SendJson("GET", "/api/backups", "", 200)["backups"].empty());

    SetValue("spread", "20");
    SetValue("color", "255 10 20 30");
    saved = SendJson("POST", "/api/save", "", 200);
    const std::string backup = saved["backup"].get<std::string>();
    zarTune::BackupInfo info;
    // The name given in the answer must pass the parser that the list of backups relies on;
    // otherwise the new backup could not be found again.
    ASSERT_TRUE(zarTune::ParseBackupName("flamer.txt", backup, &info)) << backup;
    EXPECT_EQ(SettingIn(ReadFile(settings), "spread"), "20.00000");
    EXPECT_EQ(SettingIn(ReadFile(dir + "/" + backup), "spread"), "5.00000");

    const json list = SendJson("GET", "/api/backups", "", 200);
    ASSERT_EQ(list["backups"].size(), 1u);
    EXPECT_EQ(list["backups"][0]["name"], backup);
    EXPECT_EQ(list["backups"][0]["time"], info.time_text);

    json diff = SendJson("GET", "/api/backups/" + backup + "/diff", "", 200);
    std::map<std::string, std::pair<std::string, std::string>> differs;
    // Collected into a map so that the order of the answer does not matter. Comparing the whole
    // map also catches a parameter that is listed although it does not differ.
    for (const json& d : diff["diff"]) differs[d["name"]] = {d["backup"], d["current"]};
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"spread", {"5.00000", "20.00000"}}, {"color", {"192 255 176 80", "255 10 20 30"}}};
    EXPECT_EQ(differs, expected);

    const json restored = SendJson("POST", "/api/backups/" + backup + "/restore", "", 200);
    std::vector<std::string> changed = restored["changed"].get<std::vector<std::string>>();
    // Sorted because the order of the changed names is not part of what is tested.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"color", "spread"}));
    EXPECT_EQ(Param("spread")["value"], "5.00000");
    EXPECT_EQ(Param("color")["value"], "192 255 176 80");
    EXPECT_TRUE(SendJson("GET", "/api/backups/" + backup + "/diff", "", 200)["diff"].empty());

    // A backup that does not load changes nothing: all values or none.
    const std::string broken = "flamer.txt.2001y01m01d_00_00_00";
    {
        std::ofstream out(dir + "/" + broken, std::ios::binary);
        // Spread is valid and stands before the count that cannot be read. If values were applied
        // line by line, spread would already be 9 when the error was found.
        out << "// *** Module autosave ***\nmodule = weapons\nspread = 9.00000\ncount = lots";
    }
    // Makes the live count differ from what was loaded before, so a refused restore that went back
    // to older values would be noticed.
    SetValue("count", "3");
    const std::map<std::string, std::string> before = Values();
    const json refused = SendJson("POST", "/api/backups/" + broken + "/restore", "", 422);
    EXPECT_NE(refused["error"].get<std::string>().find("count"), std::string::npos) << refused.dump();
    EXPECT_EQ(Values(), before);
    // This name is a valid time stamp, but no such file exists: 404. The file above exists and
    // cannot be loaded: 422.
    SendJson("POST", "/api/backups/flamer.txt.2001y01m01d_00_00_01/restore", "", 404);
}

TEST_F(TuneHandlers, SavesInQuickSuccessionKeepEveryVersionOnDisk) {
    Start();
    SendJson("POST", "/api/save", "", 200);
    // Three saves far within one second: each backs up the version before it.
    const char* const spreads[] = {"11", "12", "13"};
    // The entry at i is the backup made by save i, so it holds the value from before that save: 5,
    // 11 and 12, while the settings file ends with 13.
    std::vector<std::string> names;
    for (const char* spread : spreads) {
        SetValue("spread", spread);
        names.push_back(SendJson("POST", "/api/save", "", 200)["backup"].get<std::string>());
    }
    // A set drops duplicates, so a size of 3 means that no backup took the name of another, even
    // within one second.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 3u);
    EXPECT_EQ(SettingIn(ReadFile(dir + "/" + names[0]), "spread"), "5.00000");
    EXPECT_EQ(SettingIn(ReadFile(dir + "/" + names[1]), "spread"), "11.00000");
    EXPECT_EQ(SettingIn(ReadFile(dir + "/" + names[2]), "spread"), "12.00000");
    EXPECT_EQ(SettingIn(ReadFile(settings), "spread"), "13.00000");
    // Listed newest first, and each one diffs and restores by its own name.
    const json list = SendJson("GET", "/api/backups", "", 200)["backups"];
    ASSERT_EQ(list.size(), 3u);
    // The newest comes first: place 0 must be names[2] and place 2 names[0]. Within one second
    // this depends on the sequence number, as the stamps are then equal.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list[i]["name"], names[2 - i]) << list.dump();
    // The middle backup holds 11 and the live value is 13, and nothing else was changed, so there
    // is exactly one difference.
    const json diff = SendJson("GET", "/api/backups/" + names[1] + "/diff", "", 200)["diff"];
    ASSERT_EQ(diff.size(), 1u) << diff.dump();
    EXPECT_EQ(diff[0]["backup"], "11.00000");
    SendJson("POST", "/api/backups/" + names[1] + "/restore", "", 200);
    EXPECT_EQ(Param("spread")["value"], "11.00000");
}

TEST_F(TuneHandlers, AFailedSaveIsReportedAndLosesNothing) {
    {
        // A settings file has to exist beforehand; a first save has nothing to back up, and there
        // would be no old text to lose.
        std::ofstream out(settings, std::ios::binary);
        out << ReadFile(TUNE_START_SETTINGS);
    }
    const std::string old_text = ReadFile(settings);
    // Mode 0555 lets the folder be read and entered, but no new file can be made in it.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    // Mode bits do not bind a root process, so it gives up those rights here, before Start,
    // because the threads of the simulation inherit them.
    if (geteuid() == 0) {
        ASSERT_TRUE(DropFileOverrides());
    }
    // The effective rights decide; access() would ask the permitted ones.
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0) {
        // The folder gets its normal mode back before the skip, as it does at the end of the test,
        // so that later runs can clean it up.
        chmod(dir.c_str(), 0755);
        GTEST_SKIP() << dir << " stays writable here";
    }
    Start();
    SetValue("spread", "33");
    const json failed = SendJson("POST", "/api/save", "", 500);
    const std::string error = failed["error"].get<std::string>();
    EXPECT_NE(error.find(settings), std::string::npos) << error;
    // Without its first letter the word matches both "Permission" and "permission".
    EXPECT_NE(error.find("ermission"), std::string::npos) << error;
    // The old file must be unchanged and no backup may have been left behind, so a failed save
    // leaves the folder as it was.
    EXPECT_EQ(ReadFile(settings), old_text);
    EXPECT_TRUE(zarTune::ListBackups(settings).empty());
    EXPECT_EQ(Param("spread")["value"], "33.00000"); // the values are still there to save elsewhere
    chmod(dir.c_str(), 0755);
}

TEST_F(TuneHandlers, ReloadBringsInThePoolSizeThatWaitedForIt) {
    Start();
    // Waits by simulated frames rather than by time, so a slow build still gets the same amount of
    // simulation before the particles are counted. After 15 seconds it gives up and returns the
    // last count.
    auto particles_after_frames = [&](int frames) {
        const uint64_t start = Stats()["frame"].get<uint64_t>();
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        json s = Stats();
        while (s["frame"].get<uint64_t>() < start + static_cast<uint64_t>(frames) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            s = Stats();
        }
        return s["particles"].get<uint32_t>();
    };
    SetValue("max_particles", "12");
    EXPECT_TRUE(Param("max_particles")["pending"].get<bool>());
    // More than 12 particles after 20 frames prove that the old pool is in use, since a pool of 12
    // could not hold them.
    EXPECT_GT(particles_after_frames(20), 12u); // the pool loaded at start still serves
    SendJson("POST", "/api/reload", "", 200);
    EXPECT_FALSE(Param("max_particles")["pending"].get<bool>());
    EXPECT_EQ(Param("max_particles")["value"], "12");
    // Counted at three different moments, because a single low count could also be chance.
    for (int i = 0; i < 3; ++i) EXPECT_LE(particles_after_frames(10), 12u);

    // Without a flame shader the scene cannot begin again: the reload says why.
    SetValue("shader1", "");
    // Both flame shaders have to be empty for the refusal. Setting shader1 alone is enough for the
    // reload at the end to work again.
    SetValue("shader2", "");
    const json refused = SendJson("POST", "/api/reload", "", 409);
    EXPECT_NE(refused["error"].get<std::string>().find("shader"), std::string::npos) << refused.dump();
    SetValue("shader1", "flame1");
    SendJson("POST", "/api/reload", "", 200);
}

// A name the engine cannot resolve is not silence: Reload names it, the
// record carries it for the page, and the program's log gets the line; a
// good name clears it.
TEST_F(TuneHandlers, NamesTheEngineCannotResolveAreReportedOnReloadBesideTheirFields) {
    // A sound folder is needed here: without one a missing sound stays silent and would not be
    // reported.
    Start(6000, 5000, TUNE_SOUNDS);
    struct Case {
        const char* param;
        const char* value;
        const char* problem; // part of the line; null: resolves
    };
    // A blank at the end or the start is a mistake hard to see on a page, so it has its own
    // wording, apart from a sound that simply has no file. The values are accepted when set and
    // are judged at the reload.
    const Case cases[] = {
        {"flame_sound", "flamer_loop", nullptr},
        {"flame_sound", "flamer_loop ", "with a blank at its start or end"},
        {"flame_sound", " flamer_loop", "with a blank at its start or end"},
        {"flame_sound", "no_such_sound", "a sound with no file"},
        {"shader1", "flame1 ", "with a blank at its start or end"},
    };
    for (const Case& c : cases) {
        SetValue(c.param, c.value);
        // The log is compared with its length before the reload, as lines of earlier cases stay in
        // it. A problem adds exactly one line and a good name none.
        const size_t warned_before = Warned().size();
        const json reload = SendJson("POST", "/api/reload", "", 200);
        ASSERT_TRUE(reload["unresolved"].is_array()) << reload.dump();
        const std::string field = Param(c.param)["problem"].get<std::string>();
        if (c.problem == nullptr) {
            EXPECT_TRUE(reload["unresolved"].empty()) << c.value << ": " << reload.dump();
            EXPECT_EQ(field, "") << c.value;
            EXPECT_EQ(Warned().size(), warned_before) << c.value;
        } else {
            // Stops the test unless there is exactly one entry, so the access to entry 0 below is
            // valid.
            ASSERT_EQ(reload["unresolved"].size(), 1u) << c.value << ": " << reload.dump();
            const json& u = reload["unresolved"][0];
            EXPECT_EQ(u["name"], c.param);
            EXPECT_EQ(u["value"], c.value);
            EXPECT_NE(u["problem"].get<std::string>().find(c.problem), std::string::npos) << u.dump();
            EXPECT_EQ(field, u["problem"].get<std::string>());
            ASSERT_EQ(Warned().size(), warned_before + 1) << c.value;
            EXPECT_EQ(Warned().back(), u["problem"].get<std::string>());
        }
        // Puts the good name back; otherwise the next reload would list this problem too, and the
        // expected count of one would be wrong.
        SetValue(c.param, std::string(c.param) == "shader1" ? "flame1" : "flamer_loop");
    }
    // Setting the good name is not enough to clear the text, which is renewed on reload. The last
    // case left one at shader1.
    SendJson("POST", "/api/reload", "", 200);
    EXPECT_EQ(Param("shader1")["problem"], "");
}

// A value that takes effect on reload waits beside its record: shown and
// saved, but not used by the class, not even when the scene begins its next
// pass, until Reload.
TEST_F(TuneHandlers, ReloadValuesWaitForReloadThroughPassesSavesAndRestores) {
    Start(40); // a pass of 40 frames: the scene begins again several times below
    // Returns the highest count seen during the given number of passes, 40 frames each. One look
    // could fall just after the scene began again, when few particles exist, and would say nothing
    // about the size of the pool.
    auto particles_after_passes = [&](int passes) {
        const uint64_t start = Stats()["frame"].get<uint64_t>();
        uint32_t most = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (Stats()["frame"].get<uint64_t>() < start + 40u * static_cast<uint64_t>(passes) &&
               std::chrono::steady_clock::now() < deadline) {
            most = std::max(most, Stats()["particles"].get<uint32_t>());
            std::this_thread::sleep_for(5ms);
        }
        return most;
    };
    struct Case {
        const char* name;
        const char* text;
        const char* shown;
    };
    // An integer, a text and a flag, so that waiting is tested for different kinds of value.
    const Case cases[] = {
        {"max_particles", "12", "12"},
        {"flame_sound", "other_loop", "other_loop"},
        {"slowdown_enabled", "0", "0"},
    };
    std::map<std::string, std::string> loaded;
    for (const Case& c : cases) {
        loaded[c.name] = Param(c.name)["value"].get<std::string>();
        // The new value must differ from the loaded one, since a value equal to it would not be
        // marked as waiting.
        ASSERT_NE(loaded[c.name], c.shown) << c.name;
        const json r = SetValue(c.name, c.text);
        EXPECT_EQ(r["value"], c.shown) << c.name;
        const json p = Param(c.name);
        EXPECT_EQ(p["value"], c.shown) << c.name;
        EXPECT_TRUE(p["pending"].get<bool>()) << c.name;
    }
    EXPECT_GT(particles_after_passes(2), 12u) << "the waiting pool size came in without Reload";
    for (const Case& c : cases) EXPECT_TRUE(Param(c.name)["pending"].get<bool>()) << c.name;

    // Save writes what the page shows; the values still wait.
    SendJson("POST", "/api/save", "", 200);
    for (const Case& c : cases) {
        EXPECT_EQ(SettingIn(ReadFile(settings), c.name), c.shown) << c.name;
        EXPECT_TRUE(Param(c.name)["pending"].get<bool>()) << c.name;
    }
    // Back to the loaded value: nothing waits any more.
    SetValue("slowdown_enabled", loaded["slowdown_enabled"]);
    // The mark follows from comparing with the loaded value; it does not remember that a change
    // was once made.
    EXPECT_FALSE(Param("slowdown_enabled")["pending"].get<bool>());

    SendJson("POST", "/api/reload", "", 200);
    for (const Case& c : cases) {
        EXPECT_FALSE(Param(c.name)["pending"].get<bool>()) << c.name;
        // The name is turned into a string because comparing two char pointers would compare
        // addresses. Slowdown was set back before the reload and keeps its old value; the other
        // two now have the new one.
        EXPECT_EQ(Param(c.name)["value"], c.name == std::string("slowdown_enabled") ? loaded[c.name] : c.shown);
    }
    EXPECT_LE(particles_after_passes(2), 12u);

    // A restore that brings another pool size makes it wait too.
    SetValue("max_particles", "500");
    SendJson("POST", "/api/save", "", 200);
    // The first save found no file and made no backup, so this one, from the second save, holds a
    // pool size of 12 while the live value is 500.
    const std::string backup = SendJson("GET", "/api/backups", "", 200)["backups"][0]["name"].get<std::string>();
    EXPECT_EQ(SettingIn(ReadFile(dir + "/" + backup), "max_particles"), "12");
    SendJson("POST", "/api/reload", "", 200);
    SendJson("POST", "/api/backups/" + backup + "/restore", "", 200);
    EXPECT_EQ(Param("max_particles")["value"], "12");
    // The reload made 500 the loaded size, so the restored 12 differs from it and has to wait.
    EXPECT_TRUE(Param("max_particles")["pending"].get<bool>());
    const json diff = SendJson("GET", "/api/backups/" + backup + "/diff", "", 200);
    EXPECT_TRUE(diff["diff"].empty()) << diff.dump();
    // More than 12 particles again show that the pool of 500 still serves after the restore.
    EXPECT_GT(particles_after_passes(2), 12u);
}

// Without waiting for the simulation, commands are answered as queued and
// still run in the order they came, under the numbers they were given.
TEST_F(TuneHandlers, CommandsAnsweredBeforeTheyRunApplyInOrder) {
    Start(6000, 0);
    uint64_t last = 0;
    for (int i = 1; i <= 20; ++i) {
        const zarTune::Response r = Send("POST", "/api/params/spread", json{{"value", std::to_string(i)}}.dump());
        // Both answers are right: with no waiting time the command may or may not have run
        // already. The "queued" entry has to agree with the status.
        ASSERT_TRUE(r.status == 200 || r.status == 202) << r.status << " " << r.body;
        const json j = json::parse(r.body);
        EXPECT_EQ(j.value("queued", false), r.status == 202) << r.body;
        // The number is handed out when the command is taken in, so it grows with the order of the
        // requests even if none of them has run yet.
        EXPECT_GT(j["generation"].get<uint64_t>(), last);
        last = j["generation"].get<uint64_t>();
    }
    // A refusal never waits: it is known before anything is queued.
    EXPECT_EQ(Send("POST", "/api/params/spread", R"({"value":"wide"})").status, 400);
    const auto frame = FrameAfter(last);
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->generation, last);
    // The last of the 20 writes wins, which also shows that the refused one in between left no
    // trace.
    EXPECT_EQ(Param("spread")["value"], "20.00000");

    // A save answered before it ran tells its outcome in the stats.
    const zarTune::Response save = Send("POST", "/api/save");
    ASSERT_TRUE(save.status == 200 || save.status == 202) << save.body;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // The count of saves rises once the save has run, so 0 means that the outcome is not known
    // yet.
    while (Stats()["saves"].get<uint64_t>() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const json outcome = Stats()["last_save"];
    EXPECT_TRUE(outcome["ok"].get<bool>()) << outcome.dump();
    // The save came after the writes, so by running in order it must find the last value, 20.
    EXPECT_EQ(SettingIn(ReadFile(settings), "spread"), "20.00000");
}

TEST_F(TuneHandlers, PauseStepFireAndResetDriveTheSceneAndTheSameSeedRepeatsIt) {
    Start();
    EXPECT_TRUE(SendJson("POST", "/api/pause", "", 200)["paused"].get<bool>()); // toggles
    const uint64_t frame = Stats()["frame"].get<uint64_t>();
    // At 60 frames a second, 100 ms would bring about six more frames if the pause did not hold.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Stats()["frame"].get<uint64_t>(), frame);
    EXPECT_EQ(Stats()["fps"].get<double>(), 0.0); // no frame is shown while paused
    EXPECT_TRUE(SendJson("POST", "/api/step", "", 200)["paused"].get<bool>());
    // The step advances by exactly one frame and leaves the scene paused.
    EXPECT_EQ(Stats()["frame"].get<uint64_t>(), frame + 1);
    // With a body the state is set rather than toggled, so repeating the request would not turn it
    // back.
    EXPECT_FALSE(SendJson("POST", "/api/pause", R"({"on":false})", 200)["paused"].get<bool>());
    SendJson("POST", "/api/pause", R"({"on":"yes"})", 400);

    SendJson("POST", "/api/fire", R"({"on":1})", 400);
    EXPECT_FALSE(SendJson("POST", "/api/fire", R"({"on":false})", 200)["firing"].get<bool>());
    EXPECT_FALSE(Stats()["firing"].get<bool>());
    // Without the trigger the stream burns out: its particles live 900 ticks, about 56 frames.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (Stats()["particles"].get<uint32_t>() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Stats()["particles"].get<uint32_t>(), 0u);
    SendJson("POST", "/api/fire", R"({"on":true})", 200);

    // A seed is a 32-bit number without sign: 4294967295 is the largest one and is taken, while
    // one more or a negative number is refused instead of wrapping round.
    SendJson("POST", "/api/reset", R"({"seed":-1})", 400);
    SendJson("POST", "/api/reset", R"({"seed":4294967296})", 400);
    EXPECT_EQ(SendJson("POST", "/api/reset", R"({"seed":4294967295})", 200)["seed"], 4294967295u);

    // The same seed gives the same pictures; a wider cone gives others.
    const std::vector<uint8_t> first = PictureAfterSteps(7, 25);
    // The pixels must be equal after 25 steps, so everything random in the scene has to follow
    // from the seed. The change of the spread below then shows that the comparison notices a real
    // difference.
    EXPECT_EQ(PictureAfterSteps(7, 25), first);
    SetValue("spread", "30");
    EXPECT_NE(PictureAfterSteps(7, 25), first);
}

TEST_F(TuneHandlers, FramesComeAsPngJpegAndStreamParts) {
    Start();
    const zarTune::Response png = Send("GET", "/api/frame.png");
    ASSERT_EQ(png.status, 200);
    EXPECT_EQ(png.content_type, "image/png");
    // The first eight bytes are the fixed signature of a PNG file. None of them is zero, so the
    // literal can be compared as it stands.
    EXPECT_EQ(png.body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    const zarTune::Response jpeg = Send("GET", "/api/frame.jpg");
    ASSERT_EQ(jpeg.status, 200);
    EXPECT_EQ(jpeg.body.compare(0, 3, "\xff\xd8\xff"), 0);

    const zarTune::Response stream = Send("GET", "/api/stream");
    EXPECT_EQ(stream.status, 200);
    EXPECT_TRUE(stream.stream);
    EXPECT_EQ(stream.content_type, "multipart/x-mixed-replace; boundary=zarqframe");
    // Asks for a frame with a number above 0, which the running simulation has to provide within a
    // second.
    const auto frame = sim.WaitFrame(0, 1s);
    ASSERT_TRUE(frame);
    const std::string part = zarTune::TuneService::StreamPart(*frame, false);
    // The length covers the picture alone, not the line break after it. A reader that takes
    // exactly that many bytes then finds the two bytes that end the part.
    const std::string head = "--zarqframe\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(frame->jpeg.size()) + "\r\nX-Zarq-Frame: " + std::to_string(frame->seq) +
                             "\r\nX-Zarq-Generation: " + std::to_string(frame->generation) + "\r\n\r\n";
    // The exact total leaves no room for extra bytes, and its check comes before the substr calls
    // below depend on these offsets.
    ASSERT_EQ(part.size(), head.size() + frame->jpeg.size() + 2);
    EXPECT_EQ(part.substr(0, head.size()), head);
    EXPECT_EQ(part.substr(head.size(), frame->jpeg.size()), std::string(frame->jpeg.begin(), frame->jpeg.end()));
    EXPECT_EQ(part.substr(part.size() - 2), "\r\n");
    // The same frame as PNG: the second argument picks the format. The signature must follow
    // directly on the empty line that ends the headers.
    const std::string png_part = zarTune::TuneService::StreamPart(*frame, true);
    EXPECT_EQ(png_part.rfind("--zarqframe\r\nContent-Type: image/png\r\n", 0), 0u);
    EXPECT_NE(png_part.find("\r\n\r\n\x89PNG\r\n\x1a\n"), std::string::npos);
    // Frames keep coming, newer each time.
    const auto next = sim.WaitFrame(frame->seq, 1s);
    ASSERT_TRUE(next);
    EXPECT_GT(next->seq, frame->seq);
}

// Many request threads against the running simulation; run under
// ThreadSanitizer by `make test-tsan`.
TEST_F(TuneHandlers, ConcurrentRequestsWhileTheSimulationRuns) {
    Start();
    // The threads only count what went wrong, and one check after the join reports it. Four
    // readers, a writer, a controller and a watcher of frames run at the same time.
    std::atomic<int> unexpected{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const char* const gets[] = {"/api/params", "/api/stats", "/api/frame.jpg", "/api/backups"};
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value, since the loop changes it while the threads run. The
        // rest is captured by reference and lives until the threads are joined.
        threads.emplace_back([&, t] {
            for (int i = 0; !stop && i < 400; ++i) {
                // Adding the index lets the threads start on different routes and take turns
                // through the four of them.
                const zarTune::Response r = Send("GET", gets[(t + i) % 4]);
                if (r.status != 200) ++unexpected;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; !stop && i < 150; ++i) {
            const std::string body = json{{"value", std::to_string(i % 20)}}.dump();
            // Every third write goes to size and the others to spread. The last has i = 149: 149 %
            // 3 is 2, so it goes to spread, and 149 % 20 is 9. This is the value the final check
            // expects.
            if (Send("POST", i % 3 ? "/api/params/spread" : "/api/params/size", body).status != 200) ++unexpected;
            // A bad value has to be refused with 400 at any moment, whatever the other threads are
            // doing.
            if (Send("POST", "/api/params/count", R"({"value":"x"})").status != 400) ++unexpected;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; !stop && i < 30; ++i) {
            // Without a body, pause toggles, so the four commands pause, step once, run on and
            // reset. The 30 rounds contain 15 toggles, which leaves the scene paused at the end.
            const char* const controls[] = {"/api/pause", "/api/step", "/api/pause", "/api/reset"};
            if (Send("POST", controls[i % 4]).status != 200) ++unexpected;
            // Saves at rounds 9, 19 and 29, so that files are written while other threads list the
            // backups.
            if (i % 10 == 9 && Send("POST", "/api/save").status != 200) ++unexpected;
        }
    });
    threads.emplace_back([&] {
        uint64_t seq = 0;
        for (int i = 0; !stop && i < 60; ++i) {
            // Gives up after 200 ms, since no newer frame may come while the scene is paused. An
            // empty result is no failure and the last number is kept.
            const auto frame = sim.WaitFrame(seq, 200ms);
            if (frame) seq = frame->seq;
        }
    });
    // Joined before the counter is read and before the variables the threads refer to go out of
    // scope.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    const std::string spread = Param("spread")["value"];
    EXPECT_EQ(spread, "9.00000"); // the last write: i = 149, 149 % 20
}

} // namespace
