// flamer-demo - loads wp_flamer.so the way an engine does, applies a settings
// file, lets one owner sweep the flamer across a row of targets and writes
// what the camera saw and what the engine counted.
//
// Only the host interface is used: dlopen, CreateObjClass, the class's virtual
// operations and its parameter records (zarQHost.h), the engine's host API and
// renderer, and the framework's settings loader. Nothing of the plug-in is
// linked in.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "demo/video.h"
#include "scene/cli.h"
#include "scene/load_weapon.h"
#include "scene/locations.h"
#include "scene/median.h"
#include "scene/param_texts.h"
#include "scene/scene.h"
#include "scene/soundtrack.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/zarQHost.h>
#include <zarq/host/zarQSettingsLoader.h>
#include <zarq/host/zarRenderer.h>

namespace {

const char* const kProgram = "flamer-demo";
// The engine keeps a record of every call for the report, some 40 KB a frame
// at full stream: 10,000 frames (160 s of play) stay under half a gigabyte.
constexpr int32_t kMaxFrames = 10000;

// The given flags tell an option left out, which CheckPaths fills with a default, from one passed
// as an empty string, which it refuses. After CheckPaths, plugin holds the path to load, and
// settings is empty only when the class is to run on its own defaults.
struct Options {
    std::string plugin;
    std::string settings;
    std::string save;
    std::string out = "flamer-demo-out";
    bool plugin_given = false, settings_given = false, save_given = false;
    uint32_t seed = 2024;
    int32_t frames = 260;
    uint32_t width = 640, height = 360;
    bool quiet = false;
    bool verbose = false;
    bool video = true;
    std::string sounds;
    bool sounds_given = false;
};

void PrintUsage(FILE* to) {
    // The three format arguments fill %s, %d and %u in the order they stand in the text, so a
    // limit added to the usage has to be added at the same place in the argument list.
    // ZARQ_INSTALL_LIBDIR is pasted in as a string literal and takes no argument.
    std::fprintf(to,
                 "usage: %s [options]\n"
                 "Loads the flamer plug-in (or any weapon plug-in given with --plugin), applies a settings\n"
                 "file and fires at a row of targets on the reference engine; writes flamer.png,\n"
                 "flamer-sheet.png, flamer.webp, flamer.wav (the run's sound heard from the camera),\n"
                 "flamer.webm (the animation with its sound), report.txt and console.log into the output\n"
                 "folder. A class without the flamer's stream reports shots instead of particles.\n"
                 "\n"
                 "  --plugin PATH     the plug-in (default: wp_flamer.so beside this program, one folder up,\n"
                 "                    or in ../" ZARQ_INSTALL_LIBDIR "/zarq/)\n"
                 "  --settings FILE   settings to apply (default: the shipped, tuned flamer.txt; for\n"
                 "                    wp_NAME.so, NAME.txt beside the plug-in or in ../share/zarq/, else\n"
                 "                    the class defaults)\n"
                 "  --save FILE       after the run, back up FILE and save the settings in force into it\n"
                 "  --seed N          random seed of the engine (default 2024)\n"
                 "  --frames N        frames to simulate, 1..%d (default 260; the trigger is held for\n"
                 "                    the first three fifths)\n"
                 "  --size WxH        picture size, each side 1..%u (default 640x360)\n"
                 "  --out DIR         output folder (default ./flamer-demo-out)\n"
                 "  --sounds DIR      sound folder (default: the shipped sounds, ../share/zarq/sounds beside\n"
                 "                    this program or the source tree's data/sounds)\n"
                 "  --no-video        no flamer.webm\n"
                 "  --quiet           no report on standard output\n"
                 "  --verbose         engine console lines on standard output instead of console.log\n"
                 "  --help            this text\n"
                 "  --version         the program's version\n"
                 "\n"
                 "Exit status: 0 balanced, 1 failure or not balanced, 2 usage error.\n",
                 kProgram, kMaxFrames, zarScene::kMaxPictureSide);
}

int Failure(const std::string& line) { return zarCli::Failure(kProgram, line); }
using zarCli::ParseInteger;

// The options that take a value, each with what it does to the options.
const zarCli::ValueOption<Options> kValueOptions[] = {
    {"--plugin", [](const char* v, Options* o) { o->plugin = v; o->plugin_given = true; return std::string(); }},
    {"--settings", [](const char* v, Options* o) { o->settings = v; o->settings_given = true; return std::string(); }},
    {"--save", [](const char* v, Options* o) { o->save = v; o->save_given = true; return std::string(); }},
    {"--seed", [](const char* v, Options* o) { return zarCli::TakeSeed(v, &o->seed); }},
    {"--frames",
     [](const char* v, Options* o) {
         int64_t n = 0;
         // The returned text is the error message, and an empty string means the value was
         // accepted. Because n is held to 1..kMaxFrames, the narrowing to int32_t below cannot
         // lose anything, and later code may divide by frame counts without meeting zero.
         if (!ParseInteger(v, 1, kMaxFrames, &n))
             return "--frames '" + std::string(v) + "' is not a whole number from 1 to " + std::to_string(kMaxFrames);
         o->frames = static_cast<int32_t>(n);
         return std::string();
     }},
    {"--size",
     [](const char* v, Options* o) { return zarCli::TakeSize(v, 1, zarScene::kMaxPictureSide, &o->width, &o->height); }},
    {"--out", [](const char* v, Options* o) { o->out = v; return std::string(); }},
    {"--sounds", [](const char* v, Options* o) { o->sounds = v; o->sounds_given = true; return std::string(); }},
};

// The switches, each with the option it turns on or off.
struct SwitchOption {
    const char* name;
    // A pointer to the member of Options to set, so that a new switch needs only a row in
    // kSwitches and no further branch in ParseArguments.
    bool Options::*field;
    bool value;
};

const SwitchOption kSwitches[] = {
    {"--quiet", &Options::quiet, true},
    {"--verbose", &Options::verbose, true},
    {"--no-video", &Options::video, false},
};

// 0 when parsed, otherwise the exit code (usage error, or 0 with done set for --help/--version).
int ParseArguments(int argc, char** argv, Options* o, bool* done) {
    *done = false;
    // Arguments are taken from left to right. An error ends the parse at once, so a --help after a
    // bad option is not reached, while one before it wins. An option given twice keeps its last
    // value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zarCli::AnswersHelpOrVersion(arg, kProgram, ZARQ_VERSION_STRING, PrintUsage)) {
            *done = true;
            return 0;
        }
        // Compares the whole argument with each switch name, so a shortened form such as --verb
        // does not match and goes on to the value options.
        const auto sw = std::find_if(std::begin(kSwitches), std::end(kSwitches),
                                     [&](const SwitchOption& s) { return arg == s.name; });
        if (sw != std::end(kSwitches)) {
            o->*(sw->field) = sw->value;
            continue;
        }
        // Gets the address of i so that it can step past the value it takes; the next turn of the
        // loop then starts at the next option. A nonzero status ends the parse and becomes the
        // exit code.
        if (const int status = zarCli::TakeValueOption(kProgram, kValueOptions, argc, argv, &i, o)) return status;
    }
    return 0;
}

std::string Reason(int error) { return std::strerror(error); }

// Works on the text alone: "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/". Both "."
// and "/" come back unchanged, and CheckOutputFolder relies on that to end its climb.
std::string Dirname(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads the whole file; the reason on failure.
bool ReadFile(const std::string& path, std::string* bytes, std::string* why) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *why = Reason(errno);
        return false;
    }
    // Opening a folder read-only succeeds on Linux and only the read fails, so folders are turned
    // away here, before a descriptor is taken.
    if (S_ISDIR(st.st_mode)) {
        *why = Reason(EISDIR);
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = Reason(errno);
        return false;
    }
    bytes->clear();
    char buffer[16384];
    for (;;) {
        // One read may return less than a full buffer, so the loop goes on until read returns 0,
        // the end of the file. A call broken off by a signal (EINTR) has read nothing and is
        // simply repeated. On any other error, bytes may already hold the first part of the file.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            *why = Reason(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// A settings path that Save and its backup can use: not empty, short enough
// for the backup name, in a folder that exists and can be written.
bool CheckSavePath(const std::string& path, std::string* line) {
    if (path.empty()) {
        *line = "--save: empty path";
        return false;
    }
    if (path.size() > zarScene::kMaxSettingsPath) {
        *line = path.substr(0, 40) + "...: " + Reason(ENAMETOOLONG) + " (a settings path has at most " +
                std::to_string(zarScene::kMaxSettingsPath) + " characters, room for its backup name)";
        return false;
    }
    struct stat st;
    // A stat that fails is no error here, since the file to save into need not exist yet. Only a
    // path that already names a folder is refused.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *line = path + ": " + Reason(EISDIR);
        return false;
    }
    const std::string folder = Dirname(path);
    if (stat(folder.c_str(), &st) != 0) {
        *line = path + ": " + Reason(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *line = path + ": " + Reason(ENOTDIR);
        return false;
    }
    // Write permission is asked of the folder and not of the file, because the backup is a new
    // name in it. This runs long before FinishRun saves, so a mistyped path costs no simulation.
    if (access(folder.c_str(), W_OK) != 0) {
        *line = path + ": " + Reason(errno);
        return false;
    }
    return true;
}

// The output folder: the nearest part of it that exists must be a writable
// folder. Nothing is created here.
bool CheckOutputFolder(const std::string& path, std::string* line) {
    if (path.empty()) {
        *line = "--out: empty path";
        return false;
    }
    // Linux takes paths of up to 4096 bytes. Stopping at 3999 leaves room for the names that are
    // later appended, such as "/flamer-sheet.png" or the probe file's.
    if (path.size() >= 4000) {
        *line = path.substr(0, 40) + "...: " + Reason(ENAMETOOLONG);
        return false;
    }
    std::string probe = path;
    while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
    // Climbs one folder at a time until something exists. With "out/a/b" and nothing there, it
    // tries "out/a/b", "out/a", "out" and then ".", and the first one found decides.
    for (;;) {
        struct stat st;
        if (stat(probe.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                *line = path + ": " + Reason(ENOTDIR);
                return false;
            }
            // Making an entry in a folder needs both write and search permission, hence W_OK
            // together with X_OK.
            if (access(probe.c_str(), W_OK | X_OK) != 0) {
                *line = path + ": " + Reason(errno);
                return false;
            }
            return true;
        }
        // Only a missing entry is a reason to look further up. Anything else, such as a file in
        // the middle of the path or a folder that may not be searched, would stop mkdir later as
        // well.
        if (errno != ENOENT) {
            *line = path + ": " + Reason(errno);
            return false;
        }
        const std::string up = Dirname(probe);
        // Dirname has nothing shorter to offer, so the climb ends here instead of looping for
        // ever. MakeOutputFolder still gives the final answer.
        if (up == probe) return true;
        probe = up;
    }
}

// Creates the output folder and proves a file can be made in it; removes the
// folders it made when that fails.
bool MakeOutputFolder(const std::string& path, std::string* line) {
    // Holds only the folders that this call created, in order from the outermost inwards. Folders
    // that were there before are not in it, so undoing a failure cannot remove them.
    std::vector<std::string> made;
    std::string part;
    size_t at = 0;
    // Each turn cuts the path at the next slash. For "/x/y" the parts are "", "/x" and "/x/y"; the
    // empty one before the leading slash is skipped. The last part sets at to one past the length,
    // which ends the loop.
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        part = path.substr(0, slash == std::string::npos ? path.size() : slash);
        at = slash == std::string::npos ? path.size() + 1 : slash + 1;
        if (part.empty()) continue;
        // EEXIST is accepted, since most parts of a path are usually there already. It is also
        // what mkdir says when the name is a plain file; in that case the next mkdir, or the probe
        // file below, fails and reports it.
        if (mkdir(part.c_str(), 0777) == 0) {
            made.push_back(part);
        } else if (errno != EEXIST) {
            *line = path + ": " + Reason(errno);
            // Goes backwards because rmdir removes only empty folders: the innermost has to go
            // before the one that holds it.
            for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
            return false;
        }
    }
    // mkstemp replaces the six X characters with a name not yet in use and writes it into the
    // buffer it was given. That is why the text is copied into a vector that can be changed and
    // that ends in a zero byte.
    std::string temp = path + "/.flamer-demo-probeXXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *line = path + ": " + Reason(errno);
        // The probe file was not created, so the new folders are still empty and can be removed
        // from the inside out.
        for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
        return false;
    }
    close(fd);
    unlink(name.data());
    return true;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Halves a picture by averaging each 2x2 block (odd edges dropped).
zarHost::Image Half(const zarHost::Image& in) {
    zarHost::Image out;
    // Integer division drops an odd last column or row: a width of 5 gives 2, made from columns 0
    // to 3. The lower bound of 1 keeps a picture from having no pixels at all.
    out.width = std::max<uint32_t>(1, in.width / 2);
    out.height = std::max<uint32_t>(1, in.height / 2);
    out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    if (in.width < 2 || in.height < 2) {
        for (size_t i = 0; i < out.rgb.size() && i < in.rgb.size(); ++i) out.rgb[i] = in.rgb[i];
        return out;
    }
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                // a is the byte of colour c in the block's upper left pixel and b the one right
                // below it, a full row of 3 bytes per pixel further on. Adding 3 to either gives
                // the right-hand neighbour. The sum is made in int, so four bytes of 255 do not
                // overflow, and the 2 added rounds to nearest: 1, 2, 2 and 2 give 9 / 4 = 2
                // instead of 1.
                const size_t a = (static_cast<size_t>(2 * y) * in.width + 2 * x) * 3 + c;
                const size_t b = a + static_cast<size_t>(in.width) * 3;
                out.rgb[(static_cast<size_t>(y) * out.width + x) * 3 + c] =
                    static_cast<uint8_t>((in.rgb[a] + in.rgb[a + 3] + in.rgb[b] + in.rgb[b + 3] + 2) / 4);
            }
    return out;
}

// One caption line: frame, live particles (of a flame stream), hits and the names of the settings
// that differ from the class defaults (their values are in the report).
std::string Caption(const zarScene::FrameStats& s, const std::vector<std::string>& changed, bool particles) {
    // With two changed settings a caption reads like "frame 155  812 particles  34 hits  2
    // changed: speed range". Each entry of changed is "name value" and is cut at its first space,
    // which keeps long values out of the picture.
    std::string text = "frame " + std::to_string(s.frame) + "  " +
                       (particles ? std::to_string(s.live_particles) + " particles  " : std::string()) +
                       std::to_string(s.hits) + " hits";
    if (changed.empty()) return text + "  class defaults";
    text += "  " + std::to_string(changed.size()) + " changed:";
    for (const std::string& c : changed) text += " " + c.substr(0, c.find(' '));
    return text;
}

std::string Basename(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Outcome {
    // Stays 0 until the first failure. WriteOutputs tests it before each file, so that one error
    // is reported and not a string of them.
    int code = 0;
    std::string line; // stderr line on failure
};

// ---- phase 1: every path before anything runs -------------------------------------------
// Fills in the defaults and reads the settings; 0, or the exit code after the
// error line. An empty o->settings afterwards: the class runs on its defaults.
int CheckPaths(Options* o, std::string* settings_bytes) {
    if (!o->plugin_given) {
        o->plugin = zarScene::DefaultPluginPath();
        if (o->plugin.empty())
            return Failure("no wp_flamer.so beside this program, one folder up or in ../" ZARQ_INSTALL_LIBDIR
                           "/zarq/; give --plugin PATH");
    } else if (o->plugin.empty()) {
        return Failure("--plugin: empty path");
    }
    if (!o->settings_given) {
        // Depends on the plug-in path settled above, so the two steps cannot change places. A
        // plug-in named by the user may have no shipped settings, and then the path stays empty on
        // purpose; without --plugin a missing file is an error.
        o->settings = zarScene::ShippedSettingsFor(o->plugin);
        if (o->settings.empty() && !o->plugin_given)
            return Failure("no shipped flamer.txt (in ../share/zarq/ beside this program, or the source tree's "
                           "data/); give --settings FILE");
    } else if (o->settings.empty()) {
        return Failure("--settings: empty path");
    }
    // This limit also holds for a shipped path found above, not only for one given by the user.
    if (o->settings.size() > zarScene::kMaxSettingsPath)
        return Failure(o->settings.substr(0, 40) + "...: " + Reason(ENAMETOOLONG) + " (a settings path has at most " +
                       std::to_string(zarScene::kMaxSettingsPath) + " characters, room for its backup name)");
    std::string why, line;
    // The file is read now, and LoadClass later passes on these very bytes. An unreadable file is
    // thus reported before the engine is touched.
    if (!o->settings.empty() && !ReadFile(o->settings, settings_bytes, &why)) return Failure(o->settings + ": " + why);
    if (o->save_given && !CheckSavePath(o->save, &line)) return Failure(line);
    // Only looks. The folder itself is made in main once the scene has begun, so a plug-in that
    // fails to load leaves no empty folder behind.
    if (!CheckOutputFolder(o->out, &line)) return Failure(line);
    if (o->sounds_given) {
        struct stat st;
        if (o->sounds.empty()) return Failure("--sounds: empty path");
        if (stat(o->sounds.c_str(), &st) != 0) return Failure(o->sounds + ": " + Reason(errno));
        if (!S_ISDIR(st.st_mode)) return Failure(o->sounds + ": " + Reason(ENOTDIR));
    }
    return 0;
}

// ---- phase 2: the engine, the plug-in and its class ----------------------------------------
int LoadClass(const Options& o, const std::string& settings_bytes, zarScene::LoadedWeapon* weapon) {
    zarHost::Reset(o.seed);
    zarHost::SetConsoleEcho(o.verbose);
    zarHost::SetCallLog(o.verbose); // nobody reads it otherwise
    // The flame is heard from the camera.
    zarHost::SetSoundFolder(o.sounds_given ? o.sounds : zarScene::DefaultSoundFolder());
    zarHost::SetListener(zarScene::CameraListener(zarScene::SceneCamera()));
    zarHost::SetSoundDistances(zarScene::kSoundReference, zarHost::kMixMaximumDistance);
    zarScene::WeaponSettings settings;
    // With --save the class is told the path that will be saved into, while the settings
    // themselves still come from o.settings through file and text.
    settings.module_file = o.save_given ? o.save : o.settings;
    settings.file = o.settings;
    // Points at the string that main owns, which outlives the load. An empty settings file still
    // sets the pointer, to an empty text, and so differs from having no settings file, where it is
    // left alone.
    if (!o.settings.empty()) settings.text = &settings_bytes;
    std::string why;
    if (!zarScene::LoadWeapon(o.plugin, settings, weapon, &why)) return Failure(why);
    return 0;
}

// ---- phase 3: the run ----------------------------------------------------------------------
// What the camera saw and the engine heard, and how long it took.
struct Recording {
    // The two lists hold pictures of the same size, but only those of the animation carry a full
    // caption. The sheet gets its short captions from sheet_captions, which has one entry for each
    // sheet picture in the same order.
    std::vector<zarHost::Image> sheet, animation;
    std::vector<std::string> sheet_captions;
    zarHost::Image picture;
    // sim_ms gets a value for each frame, draw_ms only for the smaller pictures drawn for the
    // sheet or the animation. The full-size picture is left out of the timing, so that the median
    // describes pictures of one size.
    std::vector<double> sim_ms, draw_ms;
    zarScene::Soundtrack soundtrack;
    // One picture of the animation stands for this many simulated frames. Its display time is 16
    // ms times this number, so the film keeps the pace of the run and of the sound.
    int32_t anim_every = 1;
    uint32_t drawn_w = 0, drawn_h = 0;
};

void RunScene(const Options& o, const std::vector<std::string>& changed, zarScene::Scene& scene, Recording* rec) {
    // About twelve evenly spaced frames for the sheet; the animation takes
    // every frame up to 150 and then every n-th, so it stays small. Both are
    // half the picture's size (and halved again while a side is over 480),
    // drawn at twice that and averaged down.
    const int32_t sheet_count = std::min<int32_t>(12, o.frames);
    std::vector<int32_t> sheet_frames;
    // Spreads the indices from 0 to the last frame: 260 frames and 12 pictures give 259 * i / 11,
    // that is 0, 23, 47 and so on up to 259. There are never more pictures than frames, so no
    // index comes twice; the loop below waits for each in turn and would stick at a repeated one.
    // A single frame is handled apart to avoid dividing by zero.
    for (int32_t i = 0; i < sheet_count; ++i)
        sheet_frames.push_back(sheet_count == 1 ? 0 : (o.frames - 1) * i / (sheet_count - 1));
    // Rounds up, so that the animation has at most 150 pictures: 150 frames give 1, 151 give 2,
    // 260 give 2 (130 pictures) and 10000 give 67.
    rec->anim_every = std::max<int32_t>(1, (o.frames + 149) / 150);
    uint32_t preview_w = std::max<uint32_t>(1, o.width / 2), preview_h = std::max<uint32_t>(1, o.height / 2);
    // Both sides are halved together to keep the shape. 1920x1080 starts as 960x540 and ends as
    // 480x270, and is then drawn at 960x540 before Half brings it down.
    while (preview_w > 480 || preview_h > 480) {
        preview_w = std::max<uint32_t>(1, preview_w / 2);
        preview_h = std::max<uint32_t>(1, preview_h / 2);
    }
    // The limit matters when a side is 1: the preview is 1 as well, and twice that would be more
    // than the picture asked for.
    rec->drawn_w = std::min(o.width, 2 * preview_w);
    rec->drawn_h = std::min(o.height, 2 * preview_h);
    // The picture: the last frame with the trigger held, when the stream is full.
    const int32_t picture_frame = std::max<int32_t>(0, scene.FireFrames() - 1);
    const bool particles = scene.FlameStream();

    zarScene::FrameStats picture_stats;
    size_t next_sheet = 0;
    while (!scene.Done()) {
        const zarScene::FrameStats s = scene.Step();
        rec->sim_ms.push_back(s.sim_ms);
        // Has to come before the continue below. The soundtrack needs each frame, including those
        // for which nothing is drawn, or sound and picture would drift apart.
        rec->soundtrack.AfterFrame();
        if (s.frame == picture_frame) {
            rec->picture = scene.Draw(o.width, o.height);
            picture_stats = s;
        }
        const bool for_sheet = next_sheet < sheet_frames.size() && sheet_frames[next_sheet] == s.frame;
        const bool for_anim = s.frame % rec->anim_every == 0;
        if (!for_sheet && !for_anim) continue;
        const auto start = std::chrono::steady_clock::now();
        zarHost::Image frame = scene.Draw(rec->drawn_w, rec->drawn_h);
        rec->draw_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // When the frame was already drawn at the preview size, as with a picture of 1x1, there is
        // nothing to average and it is taken as it is.
        const zarHost::Image small = rec->drawn_w == preview_w && rec->drawn_h == preview_h ? frame : Half(frame);
        if (for_sheet) {
            rec->sheet.push_back(small);
            rec->sheet_captions.push_back("frame " + std::to_string(s.frame));
            ++next_sheet;
        }
        if (for_anim) {
            rec->animation.push_back(small);
            // Writes into the animation's own copy, so the same frame in the sheet keeps its
            // pixels free of this text.
            zarHost::DrawCaption(rec->animation.back(), Caption(s, changed, particles));
        }
    }
    zarHost::DrawCaption(rec->picture, Caption(picture_stats, changed, particles));
}

// ---- phase 4: what the engine counted ---------------------------------------------------------
struct Counts {
    uint32_t frames_run = 0;
    size_t intersections = 0;
    std::vector<zarScene::Target> targets;
    size_t streams_started = 0, streams_released = 0;
    // Starts as a success, so that a run without --save does not look like one whose save failed.
    int32_t saved = 1;
    bool backed_up = false;
    size_t tracker_left = 0, lights_left = 0, sounds_left = 0, stream_entities_left = 0;
    std::string leaks, console;
};

// Ends the run, saves when asked, releases the class and unloads the plug-in,
// then reads what is left.
Counts FinishRun(const Options& o, zarScene::Scene& scene, zarScene::LoadedWeapon& weapon) {
    Counts n;
    n.frames_run = static_cast<uint32_t>(scene.FramesRun());
    // Taken before Finish, so that the count covers the frames of the run and nothing done while
    // ending it.
    n.intersections = zarHost::Intersections().size();
    scene.Finish();
    n.targets = scene.Targets();
    for (const zarHost::SoundEvent& e : zarHost::SoundEvents()) {
        // Each comparison adds 0 or 1. An event without a stream is passed over on both sides, as
        // a query that yielded none has nothing to release. The events are read after Finish so
        // that streams released there are counted too.
        n.streams_started += e.kind == zarHost::SoundEvent::QueryStream && e.stream != nullptr;
        n.streams_released += e.kind == zarHost::SoundEvent::ReleaseStream && e.stream != nullptr;
    }
    if (o.save_given) {
        // The backup comes first, since after Save the old contents would be gone. Both calls go
        // through the class and therefore have to be made before Unload.
        n.backed_up = weapon.cls->backup_file(o.save.c_str()) != 0;
        n.saved = weapon.cls->Save(o.save.c_str());
    }
    weapon.Unload(); // through the class's virtual destructor, into tracked memory
    // What is left can only be judged after Unload, because until then the class itself still
    // holds memory. The entities are counted before DestroyAllEntities, which would otherwise hide
    // the ones left behind.
    n.tracker_left = zarHost::TrackerOutstanding();
    n.leaks = zarHost::LeakReport();
    n.lights_left = zarHost::LiveLightCount();
    n.sounds_left = zarHost::LiveStreamCount();
    n.stream_entities_left = zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).size();
    for (const zarHost::ConsoleLine& l : zarHost::ConsoleLines()) n.console += l.text;
    zarHost::SetConsoleEcho(false);
    zarHost::DestroyAllEntities();
    return n;
}

// ---- phase 5: the report -------------------------------------------------------------------
struct ReportExtras {
    std::vector<uint8_t> webm; // encoded here, so that its time is in the report
    std::string video_error;
    std::string unbalanced;    // the first count that does not balance, empty when all do
};

std::string BuildReport(const Options& o, const zarScene::Scene& scene, const zarScene::LoadedWeapon& weapon,
                        const std::vector<std::string>& changed, const Recording& rec, const Counts& n,
                        ReportExtras* out) {
    // The class is already unloaded when the report is built. The default texts are kept in weapon
    // itself and can still be read; weapon.cls must not be used here.
    const auto& defaults = weapon.defaults;
    // A flamer's entities are its streams; another class's are whatever its Fire made.
    const std::string entities = scene.FlameStream() ? "stream entities" : "fired entities";
    std::ostringstream r;
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %s: seed %u, %u frames (%d with the trigger held), %ux%u\n", kProgram,
                  ZARQ_VERSION_STRING, o.seed, n.frames_run, scene.FireFrames(), o.width, o.height);
    r << buf;
    r << "settings: " << (o.settings.empty() ? std::string("none, the class defaults") : Basename(o.settings)) << ", " << changed.size() << " of " << defaults.size()
      << " values differ from the class defaults\n";
    for (const std::string& c : changed) {
        // "name value", with the class default beside it.
        const std::string name = c.substr(0, c.find(' '));
        std::string was;
        for (const auto& d : defaults)
            if (d.first == name) was = d.second;
        std::snprintf(buf, sizeof buf, "  %-20s %-18s (default %s)\n", name.c_str(), c.substr(name.size() + 1).c_str(),
                      was.empty() ? "empty" : was.c_str());
        r << buf;
    }
    if (scene.FlameStream()) {
        std::snprintf(buf, sizeof buf, "particles fired:        %" PRIu64 " (counted by the streams as they emit)\n",
                      scene.ParticlesFired());
        r << buf;
        std::snprintf(buf, sizeof buf, "peak live particles:    %u (frame %d)\n", scene.PeakParticles(),
                      scene.PeakParticlesFrame());
        r << buf;
        if (scene.SmokeCountable())
            std::snprintf(buf, sizeof buf, "smoke particles made:   %" PRIu64 "\n", scene.SmokeMade());
        else
            std::snprintf(buf, sizeof buf, "smoke particles made:   not countable (no smoke shader, or smoke that does not fade in or turn)\n");
        r << buf;
    } else {
        // A class without a flame stream: what Fire handed back is all there is to count.
        std::snprintf(buf, sizeof buf, "shots fired:            %" PRIu64 " (entities Fire returned)\n",
                      scene.ParticlesFired());
        r << buf;
    }
    std::snprintf(buf, sizeof buf, "intersection queries:   %zu\n", n.intersections);
    r << buf;
    // The sums are 64 bits wide, so that adding up the 32-bit message counts of several targets
    // cannot wrap.
    uint64_t total_messages = 0;
    int64_t total_damage = 0;
    for (const zarScene::Target& t : n.targets) {
        total_messages += t.damage_messages;
        total_damage += t.damage;
    }
    std::snprintf(buf, sizeof buf, "hits:                   %" PRIu64 " damage messages, %" PRId64 " damage\n",
                  total_messages, total_damage);
    r << buf;
    r << "targets:\n";
    std::snprintf(buf, sizeof buf, "  %-28s %8s %10s %8s\n", "target", "messages", "damage", "stopped");
    r << buf;
    for (const zarScene::Target& t : n.targets) {
        std::snprintf(buf, sizeof buf, "  %-28s %8u %10" PRId64 " %8u\n", t.name.c_str(), t.damage_messages, t.damage,
                      t.stopped);
        r << buf;
    }
    r << "end of targets\n";
    std::snprintf(buf, sizeof buf, "peak lights:            %u\n", scene.PeakLights());
    r << buf;
    std::snprintf(buf, sizeof buf, "sound streams:          %zu started, %zu released\n", n.streams_started,
                  n.streams_released);
    r << buf;
    std::snprintf(buf, sizeof buf,
                  "%-24s%u created, %u ended by themselves, %u still burning after the last "
                  "frame (%u ended by Release)\n",
                  (entities + ":").c_str(), scene.StreamsCreated(), scene.StreamsEnded(), scene.StreamsLeftAtFinish(),
                  scene.StreamsEndedByRelease());
    r << buf;
    std::snprintf(buf, sizeof buf, "audio: peak %.1f dBFS, RMS %.1f dBFS (48 kHz stereo, heard from the camera)\n",
                  rec.soundtrack.PeakDbfs(), rec.soundtrack.RmsDbfs());
    r << buf;
    std::snprintf(buf, sizeof buf, "audio: the flame audible for %.2f s, at most %zu stream%s heard at once\n",
                  rec.soundtrack.AudibleSeconds(), rec.soundtrack.MostStreamsHeard(),
                  rec.soundtrack.MostStreamsHeard() == 1 ? "" : "s");
    r << buf;
    if (o.save_given) {
        r << "settings saved:         " << (n.saved != 0 ? "yes" : "NO") << (n.backed_up ? ", old file backed up" : "")
          << "\n";
    }
    std::snprintf(buf, sizeof buf, "time: simulation per frame %.3f ms (median)\n", zarScene::Median(rec.sim_ms));
    r << buf;
    std::snprintf(buf, sizeof buf, "time: drawing per frame %.3f ms (median of %zu pictures at %ux%u)\n",
                  zarScene::Median(rec.draw_ms), rec.draw_ms.size(), rec.drawn_w, rec.drawn_h);
    r << buf;
    // The video is encoded before the report is finished, so that its time is in it.
    std::vector<uint8_t> webm;
    std::string video_error;
    if (o.video) {
        const auto start = std::chrono::steady_clock::now();
        // Each picture is shown for 16 ms per frame it stands for, 32 ms when every second frame
        // was kept. A failed encoding does not stop the report: the reason waits in video_error
        // until WriteOutputs reports it.
        out->webm = zarDemo::EncodeWebm(rec.animation, static_cast<uint32_t>(16 * rec.anim_every), rec.soundtrack.Samples(),
                                       &out->video_error);
        std::snprintf(buf, sizeof buf, "time: video encode %.0f ms (%zu pictures, %zu KB)\n",
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                      rec.animation.size(), out->webm.size() / 1024);
        r << buf;
    }
    std::snprintf(buf, sizeof buf, "at exit: tracker %zu blocks, lights %zu, sound streams %zu, stream entities %zu\n",
                  n.tracker_left, n.lights_left, n.sounds_left, n.stream_entities_left);
    r << buf;

    std::string unbalanced;
    auto note = [&](bool bad, const std::string& what) {
        // Keeps the first fault only, so the order of the calls below decides which one the last
        // line names when several counts are off.
        if (bad && unbalanced.empty()) unbalanced = what;
    };
    note(n.tracker_left != 0, "tracker, " + std::to_string(n.tracker_left) + " blocks outstanding");
    note(n.lights_left != 0, "lights, " + std::to_string(n.lights_left) + " alive");
    note(n.sounds_left != 0, "sound streams, " + std::to_string(n.sounds_left) + " live");
    note(n.streams_started != n.streams_released, "sound streams, " + std::to_string(n.streams_started) + " started, " +
                                                      std::to_string(n.streams_released) + " released");
    note(n.stream_entities_left != 0, entities + ", " + std::to_string(n.stream_entities_left) + " left");
    // A stream ends either by itself or through Release, and together the two must match the
    // number created: with 156 created, 150 that burnt out and 6 released balance.
    const uint32_t streams_ended = scene.StreamsEnded() + scene.StreamsEndedByRelease();
    note(scene.StreamsCreated() != streams_ended, entities + ", " + std::to_string(scene.StreamsCreated()) + " created, " +
                                                      std::to_string(streams_ended) + " ended");
    if (n.tracker_left != 0) r << n.leaks;
    r << (unbalanced.empty() ? std::string("balanced") : "NOT balanced: " + unbalanced) << "\n";
    out->unbalanced = unbalanced;
    return r.str();

}

// ---- phase 6: the files, then the report on standard output -----------------------------------
int WriteOutputs(const Options& o, const Recording& rec, const Counts& n, const std::string& report,
                 const ReportExtras& extras) {
    Outcome outcome;
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes, const char* what) {
        // After the first failure the remaining files are skipped, and the first error is the one
        // reported. Files already written stay in the folder.
        if (outcome.code != 0) return;
        const std::string path = o.out + "/" + name;
        if (bytes.empty()) {
            outcome = {1, path + ": the " + std::string(what) + " could not be encoded"};
            return;
        }
        std::string error;
        if (!zarHost::WriteFileAtomic(path, bytes, &error)) outcome = {1, error};
    };
    write("flamer.png", zarHost::EncodePng(rec.picture), "picture");
    write("flamer-sheet.png", zarHost::EncodePng(zarHost::ContactSheet(rec.sheet, rec.sheet_captions, 4)), "contact sheet");
    write("flamer.webp", zarHost::EncodeAnimatedWebP(rec.animation, static_cast<uint32_t>(16 * rec.anim_every)), "animation");
    write("flamer.wav", zarScene::EncodeFloatWav(rec.soundtrack.Samples()), "soundtrack");
    if (o.video) {
        // Records the encoder's own reason before the write below, which then returns at once. An
        // earlier error is kept, as it came first.
        if (extras.webm.empty() && outcome.code == 0) outcome = {1, o.out + "/flamer.webm: " + extras.video_error};
        write("flamer.webm", extras.webm, "video");
    }
    write("report.txt", Bytes(report), "report");
    if (!o.verbose) write("console.log", Bytes(n.console), "console log");
    if (outcome.code != 0) return Failure(outcome.line);
    // Checked after the files are written, so a failed save still leaves the pictures and the
    // report to look at.
    if (o.save_given && n.saved == 0) return Failure(o.save + ": the settings could not be saved");

    if (!o.quiet) {
        // The report comes last, so that its balance line is the last line.
        std::printf("%swrote %s/{flamer.png,flamer-sheet.png,flamer.webp,flamer.wav%s,report.txt%s}\n",
                    o.verbose ? "\n" : "", o.out.c_str(), o.video ? ",flamer.webm" : "", o.verbose ? "" : ",console.log");
        if (o.save_given) std::printf("saved the settings to %s\n", o.save.c_str());
        std::fputs(report.c_str(), stdout);
    }
    // A run that does not balance has written its files and printed its report as usual; only the
    // exit status tells a calling script.
    return extras.unbalanced.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    bool done = false;
    // The parse also returns 0 after --help or --version, so done has to be tested as well, or the
    // program would go on and run.
    if (const int code = ParseArguments(argc, argv, &o, &done); code != 0 || done) return code;
    std::string settings_bytes;
    if (const int code = CheckPaths(&o, &settings_bytes); code != 0) return code;
    zarScene::LoadedWeapon weapon;
    if (const int code = LoadClass(o, settings_bytes, &weapon); code != 0) return code;
    // Read from the class while it is loaded and before the first frame. The texts are plain
    // strings, so captions and report can use them after Unload.
    const std::vector<std::string> changed = zarScene::ChangedParams(weapon.defaults, zarScene::ParamTexts(weapon.cls));

    zarScene::SceneConfig config;
    config.frames = o.frames;
    zarScene::Scene scene;
    std::string why, line;
    // When the scene cannot begin there is nothing to finish, so the class is unloaded straight
    // away. The message names the settings file if there is one, otherwise the plug-in.
    if (!scene.Begin(weapon.cls, config, &why)) {
        weapon.Unload();
        return Failure((o.settings.empty() ? o.plugin : o.settings) + ": " + why);
    }
    // The plug-in says nothing of a shader the engine does not know; the host does, before the first shot.
    for (const std::string& warning : scene.UnknownShaders())
        std::fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
    for (const std::string& warning : scene.LookWarnings())
        std::fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
    if (!MakeOutputFolder(o.out, &line)) {
        // From here on the scene has begun and works with the class, so it has to be finished
        // before the class is unloaded. FinishRun keeps the same order on the normal path.
        scene.Finish();
        weapon.Unload();
        return Failure(line);
    }

    Recording rec;
    RunScene(o, changed, scene, &rec);
    const Counts counts = FinishRun(o, scene, weapon);
    ReportExtras extras;
    // Needs the counts from FinishRun, and also fills extras with the encoded video and the
    // balance verdict, both of which WriteOutputs uses.
    const std::string report = BuildReport(o, scene, weapon, changed, rec, counts, &extras);
    return WriteOutputs(o, rec, counts, report, extras);
}
