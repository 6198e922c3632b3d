// flamer-tune's editor tools without a socket: aim and sweep, the lifetime
// probe (a child flamer-tune in an engine of its own), presets and the
// recording, through TuneService over a running TuneSim with the built plug-in.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tune/aim.h"
#include "tune/presets.h"
#include "tune/probe.h"
#include "tune/server.h"
#include "tune/sim.h"
#include "tune/view.h"
#include "tune_fixture.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using tuneTest::kHost;
using tuneTest::kToken;
using tuneTest::Exists;
using zarTest::ReadFile;

// Folders made here carry the "tune_editor_" prefix, while the request handler tests pass "tune_"
// to the same helper, which tells the two files' scratch folders apart.
std::string ScratchFolder() { return tuneTest::ScratchFolder(TUNE_TEST_SCRATCH, "tune_editor_"); }

// A preset name becomes a file name, so the name check and the path building are tested together.
// The folder is derived from the settings path: "data/flamer.txt" gives "data/flamer-presets", and
// the preset "hot" becomes "hot.txt" inside such a folder.
TEST(TunePresetNames, OnlyPlainNamesAreAccepted) {
    struct Case {
        std::string name;
        bool ok;
    };
    // The length limit is pinned from both sides: 40 characters pass and 41 do not. The entry with
    // a NUL inside passes its length of 3 to the string, since building it from the literal alone
    // would stop at the NUL and test plain "a" instead.
    const Case cases[] = {
        {"hot", true},           {"Wide cone 2", true},  {"a-b_c", true},       {std::string(40, 'x'), true},
        {"", false},             {std::string(41, 'x'), false}, {"../flamer", false}, {"a/b", false},
        {".hidden", false},      {"-dash", false},       {" lead", false},      {"trail ", false},
        {"a\nb", false},         {std::string("a\0b", 3), false}, {"x.txt", false}, {"ünï", false},
    };
    for (const Case& c : cases) {
        // A fresh string for each case keeps a reason left by an earlier refusal from counting for
        // this one. The text must be empty exactly when the name is accepted, so a refusal without
        // a reason fails too.
        std::string why;
        EXPECT_EQ(zarTune::ValidPresetName(c.name, &why), c.ok) << "'" << c.name << "'";
        EXPECT_EQ(why.empty(), c.ok) << c.name;
    }
    EXPECT_EQ(zarTune::PresetFolder("data/flamer.txt"), "data/flamer-presets");
    // A settings path without a folder part gives "./" in front, so the presets lie beside the
    // file in the working directory.
    EXPECT_EQ(zarTune::PresetFolder("flamer.txt"), "./flamer-presets");
    EXPECT_EQ(zarTune::PresetPath("/x/y/flamer.txt", "hot"), "/x/y/flamer-presets/hot.txt");
}

// The points are compared with each other rather than with fixed angles. The three aims share y =
// 0.6, so a difference in yaw comes from x alone, and the pitch check likewise holds x at 0.5.
TEST(TuneAim, APointOfTheViewAimsTowardsItsSideAndIsHeldToTheRanges) {
    const zarTune::Aim left = zarTune::AimAtPicturePoint(0.2f, 0.6f, 640, 360);
    const zarTune::Aim middle = zarTune::AimAtPicturePoint(0.5f, 0.6f, 640, 360);
    const zarTune::Aim right = zarTune::AimAtPicturePoint(0.8f, 0.6f, 640, 360);
    EXPECT_LT(left.yaw, middle.yaw);
    EXPECT_LT(middle.yaw, right.yaw);
    // Lower on the picture is nearer on the floor, so steeper down.
    EXPECT_GT(zarTune::AimAtPicturePoint(0.5f, 0.95f, 640, 360).pitch, zarTune::AimAtPicturePoint(0.5f, 0.5f, 640, 360).pitch);
    // Each angle is held to its own end: a yaw of 500 lands on the upper yaw limit and a pitch of
    // -500 on the lower pitch limit.
    const zarTune::Aim wild = zarTune::ClampAim({500.0f, -500.0f});
    EXPECT_EQ(wild.yaw, zarTune::kAimYawLimit);
    EXPECT_EQ(wild.pitch, zarTune::kAimPitchMin);
    // NaN compares false with both ends of a range, so plain clamping cannot be relied on to
    // remove it. One NaN angle brings back the default for both angles, and the pitch passed
    // beside it is dropped as well.
    const zarTune::Aim nan = zarTune::ClampAim({std::nanf(""), 1.0f});
    EXPECT_EQ(nan.yaw, zarTune::Aim{}.yaw);
    EXPECT_EQ(nan.pitch, zarTune::Aim{}.pitch);
}

TEST(TuneProbe, AProbeThatCannotRunOrRefusesItsValuesSaysWhy) {
    struct Case {
        std::string program;
        std::vector<std::pair<std::string, std::string>> values;
        std::string reason; // part of the error
    };
    // The cases fail at successive stages: a program that does not exist, one that starts and
    // exits with success but prints nothing, and the real program refusing a bad value or an
    // unknown name. The /bin/true case shows that a good exit status alone is no result.
    const Case cases[] = {
        {"/nonexistent/flamer-tune", {}, "cannot start the probe"},
        {"/bin/true", {}, "gave no samples"},
        {TUNE_PROGRAM, {{"count", "many"}}, "count"},
        {TUNE_PROGRAM, {{"no_such_parameter", "1"}}, "no_such_parameter"},
    };
    for (const Case& c : cases) {
        const zarTune::ProbeResult r = zarTune::RunProbe(c.program, WP_FLAMER_SO, c.values, 20s);
        EXPECT_FALSE(r.ok) << c.program;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.program << ": " << r.error;
    }
    // The real program is started with a plug-in path that does not exist. The error has to carry
    // that path back out of the child process, as the caller sees nothing else of what went wrong
    // there.
    const zarTune::ProbeResult bad_plugin = zarTune::RunProbe(TUNE_PROGRAM, "/nonexistent/wp_flamer.so", {}, 20s);
    EXPECT_FALSE(bad_plugin.ok);
    EXPECT_NE(bad_plugin.error.find("/nonexistent/wp_flamer.so"), std::string::npos) << bad_plugin.error;
}

// Each test gets a scratch folder, a running simulation and a service that may start the probe
// program. The simulation runs on while the test sends requests, so effects are awaited by polling
// the stats instead of being expected at once. A new test should check the state it waited for
// after the wait, as the polling helper gives up quietly.
class TuneEditor : public tuneTest::ServiceTest {
protected:
    void SetUp() override {
        dir = ScratchFolder();
        // The file is named but not created. Values come from the start settings instead, and the
        // preset test depends on this path still being absent after a preset was saved.
        settings = dir + "/flamer.txt";
        zarTune::SimOptions options;
        options.plugin_path = WP_FLAMER_SO;
        options.settings_path = settings;
        options.start_settings_path = TUNE_START_SETTINGS;
        // Later tests depend on this size: the budget must report 320 * 180 = 57600 view pixels,
        // and the recording must be 160x90, half of each side. Change them together.
        options.width = 320;
        options.height = 180;
        options.seed = 3;
        // At 60 frames a second a pass of 6000 frames lasts 100 seconds, so the scene does not
        // begin again in the middle of a wait of a few seconds.
        options.run_frames = 6000;
        zarTune::ServiceConfig config = tuneTest::LocalConfig();
        // Without a probe program the lifetime request answers 503, as the test with a second
        // service shows.
        config.probe_program = TUNE_PROGRAM;
        OpenService(options, config);
    }

    // A POST expected to give 200 is judged by Taken, so a caller must not assume that the command
    // has already run when this returns. GET requests and expected refusals must match the status
    // exactly.
    json SendJson(const std::string& method, const std::string& path, const std::string& body, int status) {
        const zarTune::Response r = Send(method, path, body);
        // A command a slow build queues is taken as well: it runs in order.
        if (status == 200 && method == "POST") {
            EXPECT_TRUE(tuneTest::Taken(r)) << method << " " << path << " " << body << " -> " << r.body;
        } else {
            EXPECT_EQ(r.status, status) << method << " " << path << " " << body << " -> " << r.body;
        }
        // With exceptions turned off, a body that is not JSON comes back as a discarded value, and
        // the check below reports its text instead of the test ending in a parse exception.
        json j = json::parse(r.body, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.body;
        return j;
    }
    // Fetches the list anew at each call and returns the text as the server writes it, so a spread
    // set as "12" reads "12.00000". An unknown name records a failure and gives an empty string.
    std::string Value(const std::string& name) {
        const json list = SendJson("GET", "/api/params", "", 200);
        for (const json& p : list["params"])
            if (p["name"] == name) return p["value"].get<std::string>();
        ADD_FAILURE() << "no parameter " << name;
        return std::string();
    }
    // The value travels as a JSON string even for numbers, because the server refuses a bare
    // number there. Building the body with json also escapes quotes or line breaks in the text.
    void Set(const std::string& name, const std::string& text) {
        SendJson("POST", "/api/params/" + name, json{{"value", text}}.dump(), 200);
    }
    // Waits until the stats satisfy pred (a few seconds at most).
    template <typename Pred>
    json StatsWhen(Pred pred) {
        // Polls up to 200 times with 20 ms between, about 4 seconds plus the time of the requests.
        // When the condition does not come true, the last stats are returned without a failure, so
        // callers check the condition again. The predicate runs once per poll and may send
        // requests itself.
        json s;
        for (int i = 0; i < 200; ++i) {
            s = SendJson("GET", "/api/stats", "", 200);
            if (pred(s)) break;
            std::this_thread::sleep_for(20ms);
        }
        return s;
    }
    // Starts from 0, so an empty list gives 0 and negative entries cannot show. That suits the
    // sprite sizes it is used on.
    static double Max(const json& list) {
        double m = 0;
        for (const json& v : list) m = std::max(m, v.get<double>());
        return m;
    }

    std::string dir, settings;
};

TEST_F(TuneEditor, FireHoldsTheTriggerAndTheSweepIsItsOwnSwitch) {
    // Particles have to exist first; otherwise the count of 0 after the trigger is released would
    // prove nothing.
    json s = StatsWhen([](const json& j) { return j["particles"].get<int>() > 0; });
    EXPECT_TRUE(s["firing"].get<bool>());
    EXPECT_TRUE(s["sweep"].get<bool>());
    // Trigger released: the stream burns out and nothing new is fired.
    SendJson("POST", "/api/fire", R"({"on":false})", 200);
    s = StatsWhen([](const json& j) { return j["particles"].get<int>() == 0; });
    // The wait also returns when its time runs out, so the count is checked here once more.
    EXPECT_EQ(s["particles"].get<int>(), 0);
    EXPECT_FALSE(s["firing"].get<bool>());
    // The sweep off keeps the aim where it is; the trigger held again fires there.
    EXPECT_FALSE(SendJson("POST", "/api/sweep", R"({"on":false})", 200)["sweep"].get<bool>());
    SendJson("POST", "/api/fire", R"({"on":true})", 200);
    s = StatsWhen([](const json& j) { return j["particles"].get<int>() > 0; });
    EXPECT_GT(s["particles"].get<int>(), 0);
    EXPECT_TRUE(SendJson("POST", "/api/sweep", R"({"on":true})", 200)["sweep"].get<bool>());
    // An empty body, a missing "on", a number in its place and an array are each refused. In
    // particular 1 does not stand for true.
    for (const char* bad : {"", "{}", R"({"on":1})", "[true]"})
        EXPECT_EQ(Send("POST", "/api/sweep", bad).status, 400) << bad;
}

TEST_F(TuneEditor, AimingTurnsTheStream) {
    // Posts an aim, which must also turn the sweep off, then waits until the measured direction of
    // the stream is within 6 of the yaw the server accepted. For a yaw of -35 the stream has to
    // get below -29, which leaves room to the limit of -25 checked afterwards.
    const auto aimed = [&](const char* body) {
        const json a = SendJson("POST", "/api/aim", body, 200);
        EXPECT_FALSE(a["sweep"].get<bool>());
        const double yaw = a["yaw"].get<double>();
        // The stream follows once the old particles have burnt out.
        return StatsWhen([yaw](const json& j) {
            // The measured yaw can be null, and reading a null as a number throws, so this test
            // has to come first.
            return !j["stream_yaw"].is_null() && std::fabs(j["stream_yaw"].get<double>() - yaw) < 6.0;
        });
    };
    const json left = aimed(R"({"yaw":-35,"pitch":2})");
    const json right = aimed(R"({"yaw":35,"pitch":2})");
    ASSERT_FALSE(left["stream_yaw"].is_null());
    ASSERT_FALSE(right["stream_yaw"].is_null());
    EXPECT_LT(left["stream_yaw"].get<double>(), -25.0);
    EXPECT_GT(right["stream_yaw"].get<double>(), 25.0);
    // A point of the view: right of the middle aims right.
    const json point = SendJson("POST", "/api/aim", R"({"x":0.9,"y":0.7})", 200);
    EXPECT_GT(point["yaw"].get<double>(), SendJson("POST", "/api/aim", R"({"x":0.1,"y":0.7})", 200)["yaw"].get<double>());
    // A yaw beyond the range is accepted and held to the limit, and the answer shows the value in
    // use. A picture point outside the view, such as x = 2 below, is refused instead.
    EXPECT_EQ(SendJson("POST", "/api/aim", R"({"yaw":1000,"pitch":0})", 200)["yaw"].get<double>(), zarTune::kAimYawLimit);
    for (const char* bad : {"", "{}", R"({"x":2,"y":0.5})", R"({"x":0.5})", R"({"yaw":"left","pitch":0})", "nope"})
        EXPECT_EQ(Send("POST", "/api/aim", bad).status, 400) << bad;
    EXPECT_EQ(Send("GET", "/api/aim").status, 405);
}

// The checks compare one set of samples with the next after changing a single value, so they hold
// for whatever duration and size the start settings give.
TEST_F(TuneEditor, LifetimeSamplesComeFromTheProbeAndFollowTheValues) {
    const json first = SendJson("GET", "/api/lifetime", "", 200);
    for (const char* kind : {"flame", "smoke", "frozen"}) {
        const json& k = first[kind];
        ASSERT_TRUE(k.is_object()) << kind;
        // The fields are parallel arrays: entry i of each belongs to the age at entry i of "t".
        // Unequal lengths would pair sizes or colours with the wrong age.
        EXPECT_GT(k["t"].size(), 3u) << kind;
        for (const char* field : {"n", "size", "alpha", "r", "g", "b"}) EXPECT_EQ(k[field].size(), k["t"].size()) << kind;
    }
    // Flame ages: one sample per frame from the shot on, as long as the flames live.
    const json& flame = first["flame"];
    EXPECT_EQ(flame["t"][0].get<int>(), first["tick_ms"].get<int>());
    const int duration = std::stoi(Value("duration"));
    const int last_flame = flame["t"].back().get<int>();
    // The oldest flame may miss the set duration by a fifth plus 32 either way. For a duration of
    // 900 that is 900 * 6 / 5 + 32 = 1112 at most and 900 * 4 / 5 - 32 = 688 at least. Multiplying
    // first keeps the integer division from dropping much.
    EXPECT_LE(last_flame, duration * 6 / 5 + 32);
    EXPECT_GE(last_flame, duration * 4 / 5 - 32);

    // A longer duration: flames live longer.
    Set("duration", std::to_string(duration * 2));
    const json longer = SendJson("GET", "/api/lifetime", "", 200);
    // The duration was doubled, but an increase of more than half the old one is enough, which
    // leaves room for the same spread in ages as above. The higher generation marks the second
    // answer as belonging to the newer values.
    EXPECT_GT(longer["flame"]["t"].back().get<int>(), last_flame + duration / 2);
    EXPECT_GT(longer["generation"].get<uint64_t>(), first["generation"].get<uint64_t>());
    // A larger size: larger sprites at every age.
    const double size_max = Max(longer["flame"]["size"]);
    Set("size", std::to_string(std::stod(Value("size")) * 3));
    const json bigger = SendJson("GET", "/api/lifetime", "", 200);
    // Size is tripled and the largest sprite must grow by more than 2.5 times, a margin below the
    // full factor. Samples left over from the old size would fail it.
    EXPECT_GT(Max(bigger["flame"]["size"]), size_max * 2.5);
    // The same values answer the same samples (from the cache or a new probe alike).
    const json again = SendJson("GET", "/api/lifetime", "", 200);
    // The whole flame object is compared, so if a new probe ran it has to repeat its samples
    // exactly; a probe with a different random course would show here.
    EXPECT_EQ(again["flame"], bigger["flame"]);
    // Without smoke shader there is no smoke.
    Set("smoke_shader", "");
    EXPECT_EQ(SendJson("GET", "/api/lifetime", "", 200)["smoke"]["t"].size(), 0u);
    EXPECT_EQ(Send("POST", "/api/lifetime").status, 405);
}

TEST_F(TuneEditor, ThePageOfAServerWithoutAProbeSaysSo) {
    // A second service over the same simulation, set up without a probe program. It is asked
    // directly, because the fixture's Send goes to the first one.
    zarTune::TuneService without(sim, tuneTest::LocalConfig());
    zarTune::Request r = tuneTest::MakeRequest("GET", "/api/lifetime");
    EXPECT_EQ(without.Handle(r).status, 503);
    // The same request without its token gets 403 rather than 503: the token is checked before the
    // missing probe is reported.
    r.headers.erase("x-zarq-token");
    EXPECT_EQ(without.Handle(r).status, 403);
}

TEST_F(TuneEditor, EveryParameterHasHelpFromItsTable) {
    const json list = SendJson("GET", "/api/params", "", 200);
    // Guards the loop below, which would pass on an empty list without checking anything.
    ASSERT_GT(list["params"].size(), 40u);
    for (const json& p : list["params"]) {
        EXPECT_GT(p["help"].get<std::string>().size(), 8u) << p["name"];
        EXPECT_FALSE(p["when"].get<std::string>().empty()) << p["name"];
    }
}

// The live values, the preset files and the settings file are three separate things here. The test
// moves the live values away after saving, so that what a load brings back can only come from the
// preset file.
TEST_F(TuneEditor, PresetsSaveListAndLoadWholeByCheckedNames) {
    const std::string folder = zarTune::PresetFolder(settings);
    EXPECT_EQ(SendJson("GET", "/api/presets", "", 200)["presets"].size(), 0u);
    Set("spread", "12");
    Set("count", "7");
    EXPECT_EQ(SendJson("POST", "/api/presets/wide cone", "", 200)["saved"], "wide cone");
    const std::string file = ReadFile(folder + "/wide cone.txt");
    // The line break in front ties the match to the start of a line, so a longer name that ends in
    // "spread" would not satisfy it.
    EXPECT_NE(file.find("\nspread = 12.00000\n"), std::string::npos) << file;
    EXPECT_FALSE(Exists(settings)) << "a preset leaves the settings file alone";
    // A taken name needs overwrite.
    Set("spread", "20");
    // The live spread is 20 by now while the file holds 12. Comparing the file's whole text
    // afterwards shows that the refusal came before anything was written.
    EXPECT_EQ(Send("POST", "/api/presets/wide cone").status, 409);
    EXPECT_EQ(ReadFile(folder + "/wide cone.txt"), file);
    SendJson("POST", "/api/presets/narrow", R"({"overwrite":false})", 200);
    const json list = SendJson("GET", "/api/presets", "", 200)["presets"];
    ASSERT_EQ(list.size(), 2u);
    // The order is by name, not by age: "wide cone" was saved first and is listed second.
    EXPECT_EQ(list[0]["name"], "narrow");
    EXPECT_EQ(list[1]["name"], "wide cone");

    // Load: every value back.
    Set("count", "3");
    const json loaded = SendJson("POST", "/api/presets/wide cone/load", "", 200);
    EXPECT_EQ(Value("spread"), "12.00000");
    EXPECT_EQ(Value("count"), "7");
    // Spread was 20 and count 3 before the load, so at least these two must be reported as
    // changed.
    EXPECT_GE(loaded["changed"].size(), 2u);
    // A broken preset loads nothing.
    {
        // The file holds a complete good preset, then a valid count of 9, then a spread that
        // cannot be read. Were values applied while reading, count would end at 9; it has to stay
        // 7. The block closes the stream, so the text is on disk before the load is requested.
        std::ofstream broken(folder + "/broken.txt");
        broken << file << "count = 9\nspread = many\n";
    }
    EXPECT_EQ(Send("POST", "/api/presets/broken/load").status, 422);
    EXPECT_EQ(Value("count"), "7");

    // Names are checked, never used as paths.
    for (const char* bad : {"/api/presets/..%2Fflamer", "/api/presets/../flamer", "/api/presets/a.txt", "/api/presets/",
                            "/api/presets/x/y/load", "/api/presets/-x"})
        EXPECT_EQ(Send("POST", bad).status, 400) << bad;
    // A well-formed name without a file is 404, whereas the malformed names above get 400 before a
    // file is looked for.
    EXPECT_EQ(Send("POST", "/api/presets/missing/load").status, 404);
    EXPECT_EQ(Send("GET", "/api/presets/narrow").status, 405);
    EXPECT_EQ(Send("POST", "/api/presets/narrow", R"({"overwrite":"yes"})").status, 400);
}

TEST_F(TuneEditor, RecordGivesTheLastSecondsAsAnAnimatedWebP) {
    // A second and a bit of frames kept (every other one of 60 a second); frames
    // are drawn, and so recorded, only while someone watches the live view.
    for (int i = 0; i < 200 && sim.Recorder().Kept() < 40; ++i) {
        Send("GET", "/api/frame.jpg", "", {});
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GE(sim.Recorder().Kept(), 30u);
    const zarTune::Response r = Send("GET", "/api/record.webp", "", {{"seconds", "1"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.content_type, "image/webp");
    ASSERT_GT(r.body.size(), 64u);
    EXPECT_EQ(r.body.substr(0, 4), "RIFF");
    EXPECT_EQ(r.body.substr(8, 4), "WEBP");
    EXPECT_NE(r.body.find("ANIM"), std::string::npos);
    std::string frames;
    for (const auto& h : r.headers)
        if (h.first == "X-Zarq-Frames") frames = h.second;
    // One second of every other frame at 60 a second makes 30.
    EXPECT_EQ(frames, "30");
    // Half the live view's size: the VP8X canvas is 160x90 (stored minus one, 24-bit little-endian).
    const auto u24 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(r.body[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(r.body[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(r.body[at + 2])) << 16;
    };
    // The offsets below are valid only when VP8X is the first chunk. Its tag is at 12, its size at
    // 16 and its data at 20; four bytes of flags come before the width at 24, and the height
    // follows three bytes later at 27.
    ASSERT_EQ(r.body.substr(12, 4), "VP8X");
    EXPECT_EQ(u24(24) + 1, 160u);
    EXPECT_EQ(u24(27) + 1, 90u);
    for (const char* bad : {"0", "7", "x", "", "-1", "999"})
        EXPECT_EQ(Send("GET", "/api/record.webp", "", {{"seconds", bad}}).status, 400) << bad;
}

// A chosen range is what Record writes, a still scene says it is still, and
// every kept frame can be fetched by its number to scrub back through.
TEST_F(TuneEditor, RecordTrimsToTheChosenRangeSaysWhenTheSceneIsStillAndScrubsBack) {
    for (int i = 0; i < 200 && sim.Recorder().Kept() < 40; ++i) {
        Send("GET", "/api/frame.jpg", "", {});
        std::this_thread::sleep_for(20ms);
    }
    // The numbers of the oldest and newest kept frame, both included, hence the + 1 when they are
    // counted.
    const json span = json::parse(Send("GET", "/api/record").body);
    const uint64_t first = span["first"].get<uint64_t>(), last = span["last"].get<uint64_t>();
    ASSERT_GE(last - first + 1, 30u) << span.dump();
    // A missing header gives an empty string, which matches none of the values expected below and
    // so fails the comparison.
    const auto header = [](const zarTune::Response& r, const std::string& name) {
        for (const auto& h : r.headers)
            if (h.first == name) return h.second;
        return std::string();
    };
    const zarTune::Response ten =
        Send("GET", "/api/record.webp", "", {{"from", std::to_string(first + 5)}, {"to", std::to_string(first + 14)}});
    ASSERT_EQ(ten.status, 200) << ten.body;
    // Both ends belong to the range: first + 5 to first + 14 is 14 - 5 + 1 = 10 frames.
    EXPECT_EQ(header(ten, "X-Zarq-Frames"), "10");
    EXPECT_EQ(header(ten, "X-Zarq-Range"), std::to_string(first + 5) + "-" + std::to_string(first + 14));
    EXPECT_EQ(header(ten, "X-Zarq-Still"), "0") << "a burning scene moves";
    const zarTune::Response frame = Send("GET", "/api/record/frame.jpg", "", {{"n", std::to_string(first + 3)}});
    ASSERT_EQ(frame.status, 200) << frame.body;
    EXPECT_EQ(frame.content_type, "image/jpeg");
    EXPECT_EQ(frame.body.substr(0, 2), "\xFF\xD8");
    // Number 0 is well formed but belongs to no kept frame, hence 404, while text that is no
    // number is 400.
    EXPECT_EQ(Send("GET", "/api/record/frame.jpg", "", {{"n", "0"}}).status, 404);
    EXPECT_EQ(Send("GET", "/api/record/frame.jpg", "", {{"n", "x"}}).status, 400);
    for (const auto& bad : std::vector<std::map<std::string, std::string>>{
             {{"from", "9"}}, {{"from", "9"}, {"to", "3"}}, {{"from", "a"}, {"to", "3"}}})
        EXPECT_EQ(Send("GET", "/api/record.webp", "", bad).status, 400);

    // Paused: the kept frames are one picture, and the recording says so.
    ASSERT_EQ(Send("POST", "/api/pause", R"({"on":true})").status, 200);
    Send("POST", "/api/step");
    Send("GET", "/api/frame.jpg", "", {});
    const uint64_t paused_from = sim.Recorder().Span().last + 1; // only frames drawn after the step
    for (int i = 0; i < 12; ++i) {
        // Writing the present value back counts as a change, so a new picture is drawn although
        // the simulation stands still. The text comes from the server as a plain number and needs
        // no escaping in the body.
        Send("POST", "/api/params/spread", "{\"value\":\"" + Value("spread") + "\"}"); // a frame drawn, nothing moved
        Send("GET", "/api/frame.jpg", "", {});
    }
    const uint64_t paused_to = sim.Recorder().Span().last;
    // At least two frames are needed, since a range of a single frame would be still whatever it
    // showed.
    ASSERT_GE(paused_to, paused_from + 1);
    const zarTune::Response still =
        Send("GET", "/api/record.webp", "", {{"from", std::to_string(paused_from)}, {"to", std::to_string(paused_to)}});
    ASSERT_EQ(still.status, 200) << still.body;
    EXPECT_EQ(header(still, "X-Zarq-Still"), "1") << header(still, "X-Zarq-Frames") << " frames";
    EXPECT_EQ(header(still, "X-Zarq-Distinct"), "1");
    Send("POST", "/api/pause", R"({"on":false})");
}

// Slow motion keeps the step and takes fewer; a burst fires on top of a
// released trigger and ends by itself; the camera turns the picture; the
// budget counts the sprites' pixels.
TEST_F(TuneEditor, SlowMotionABurstTheOrbitAndTheBudget) {
    // A factor of 3, a factor of 0, a number given as text and a missing factor are refused, while
    // 4 and 1 are taken below.
    for (const char* bad : {R"({"slow":3})", R"({"slow":0})", R"({"slow":"2"})", R"({})"})
        SendJson("POST", "/api/speed", bad, 400);
    SendJson("POST", "/api/speed", R"({"slow":4})", 200);
    EXPECT_EQ(SendJson("GET", "/api/stats", "", 200)["slow"], 4);
    SendJson("POST", "/api/speed", R"({"slow":1})", 200);

    // Counted for the frames someone watches: each look at the view asks for them.
    json s = StatsWhen([&](const json& j) {
        Send("GET", "/api/frame.jpg");
        return j["budget"]["sprite_pixels"].get<uint64_t>() > 0;
    });
    EXPECT_GT(s["budget"]["sprite_pixels"].get<uint64_t>(), 0u) << s.dump();
    EXPECT_EQ(s["budget"]["view_pixels"], 320 * 180);
    EXPECT_EQ(s["budget"]["light_budget"], zarTune::kLightBudget);

    SendJson("POST", "/api/fire", R"({"on":false})", 200);
    // The old stream has to be gone before the burst, so that particles seen afterwards must come
    // from it.
    StatsWhen([](const json& j) { return j["particles"].get<int>() == 0; });
    // The frame count must be whole and within its range: 0 and 601 fall outside it and 2.5 is not
    // rounded.
    for (const char* bad : {R"({"frames":0})", R"({"frames":601})", R"({"frames":2.5})"})
        SendJson("POST", "/api/burst", bad, 400);
    SendJson("POST", "/api/burst", R"({"frames":30})", 200);
    s = StatsWhen([](const json& j) { return j["particles"].get<int>() > 0; });
    EXPECT_GT(s["particles"].get<int>(), 0) << "a burst fires with the trigger released";
    s = StatsWhen([](const json& j) { return j["burst_left"].get<int>() == 0; });
    EXPECT_EQ(s["burst_left"], 0);
    EXPECT_FALSE(s["firing"].get<bool>()) << "the Fire switch stays as it was";

    SendJson("POST", "/api/pause", R"({"on":true})", 200);
    // One step's picture: the frame published after the step (a slow build may queue it).
    const auto picture = [&] {
        // The sequence number is read before the step, and a different one marks the new picture.
        // It polls up to 500 times at 10 ms, about 5 seconds, and then returns whatever frame is
        // the latest.
        const uint64_t before = sim.LatestFrame()->seq;
        Send("POST", "/api/step");
        std::shared_ptr<const zarTune::Frame> frame = sim.LatestFrame();
        for (int tries = 0; frame->seq == before && tries < 500; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frame = sim.LatestFrame();
        }
        return frame->jpeg;
    };
    const std::vector<uint8_t> front = picture();
    const json turned = SendJson("POST", "/api/camera", R"({"yaw":400,"pitch":20,"zoom":9})", 200);
    // The camera's yaw is held at its end, not wrapped: 400 gives 180, where wrapping would give
    // 40. The zoom of 9 is held at 4 in the same way.
    EXPECT_EQ(turned["yaw"], 180.0);
    EXPECT_EQ(turned["zoom"], 4.0);
    EXPECT_NE(picture(), front) << "the orbit turns the picture";
    SendJson("POST", "/api/camera", R"({"yaw":"x","pitch":0,"zoom":1})", 400);
    SendJson("POST", "/api/camera", R"({"reset":true})", 200);
    EXPECT_EQ(SendJson("GET", "/api/stats", "", 200)["camera"]["zoom"], 1.0);
    SendJson("POST", "/api/pause", R"({"on":false})", 200);
    SendJson("POST", "/api/fire", R"({"on":true})", 200);
}

// Slot B in a process of its own: refused until started, then its values,
// stats and stream through this server, and gone once stopped.
TEST_F(TuneEditor, TheSecondSimulationRunsApartAndIsReachedOnlyThroughThisServer) {
    // Until it is started, requests for the second simulation answer 409, a wrong moment rather
    // than an unknown route.
    EXPECT_EQ(Send("GET", "/api/b/stats").status, 409);
    EXPECT_EQ(Send("POST", "/api/b/params/spread", R"({"value":"30"})").status, 409);
    SendJson("POST", "/api/b/start", "", 200);
    // Only certain routes are passed on. This stays 404 while the second simulation runs, so its
    // save cannot be reached from here.
    EXPECT_EQ(Send("POST", "/api/b/save").status, 404) << "B's own saves are not relayed";
    EXPECT_EQ(Send("POST", "/api/b/params/spread/x").status, 404);
    const json set = SendJson("POST", "/api/b/params/spread", R"({"value":"30"})", 200);
    EXPECT_EQ(set["value"], "30.00000");
    EXPECT_NE(Value("spread"), "30.00000") << "B's values are its own";
    SendJson("POST", "/api/b/reset", R"({"seed":9})", 200);
    EXPECT_EQ(SendJson("GET", "/api/b/stats", "", 200)["seed"], 9);
    // The first simulation started with seed 3, so a 9 here would mean that the reset had reached
    // the wrong one.
    EXPECT_NE(SendJson("GET", "/api/stats", "", 200)["seed"], 9);

    const zarTune::Response stream = Send("GET", "/api/b/stream");
    ASSERT_EQ(stream.status, 200) << stream.body;
    ASSERT_TRUE(stream.stream && stream.relay);
    // These bytes were already read from the connection before the descriptor was handed over.
    // They must come first, since recv will not return them a second time.
    std::string bytes = stream.relay->first_bytes;
    char buffer[65536];
    // The search starts at 1 to pass over the boundary that opens the stream. Finding the next
    // boundary means that one whole part has arrived. A closed connection or an error ends the
    // loop early, and the check after it then judges what came.
    for (int i = 0; i < 100 && bytes.find("--zarqframe", 1) == std::string::npos; ++i) {
        const ssize_t n = recv(stream.relay->fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(bytes.rfind("--zarqframe\r\nContent-Type: image/jpeg", 0), 0u) << bytes.substr(0, 60);

    SendJson("POST", "/api/b/stop", "", 200);
    EXPECT_EQ(Send("GET", "/api/b/stats").status, 409);
}

TEST(TuneRecorder, KeepsOnlyTheLastSecondsAtHalfSize) {
    zarTune::FrameRecorder recorder(16);
    // With nothing offered yet, encoding gives no bytes at all.
    EXPECT_EQ(recorder.EncodeLast(4, nullptr).size(), 0u);
    zarHost::Image image;
    image.width = 320;
    image.height = 180;
    image.rgb.assign(320u * 180u * 3u, 200);
    for (int i = 0; i < 1000; ++i) recorder.Offer(image);
    // A thousand offers are far more than are kept, so ending exactly at the seconds times the
    // frames per second shows that old frames make room for new ones.
    EXPECT_EQ(recorder.Kept(), static_cast<size_t>(zarTune::FrameRecorder::kSeconds * zarTune::FrameRecorder::kFramesPerSecond));
    const zarHost::Image half = zarTune::HalfSize(image);
    EXPECT_EQ(half.width, 160u);
    EXPECT_EQ(half.height, 90u);
    // The source is one even value of 200, and joining equal pixels has to give 200 again.
    EXPECT_EQ(half.rgb[0], 200);
}

} // namespace
