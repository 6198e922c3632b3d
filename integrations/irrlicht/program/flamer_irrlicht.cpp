// flamer-irrlicht - the flamer demo's range in Irrlicht: the same wp_flamer.so
// (or any weapon plug-in) and the same settings, on the engine services of
// libzarq_irrlicht. Interactive in a window, or headless: PNG frames read back
// from a render target, the soundtrack from OpenAL Soft's loopback device and
// a report of what the engine counted.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <irrlicht.h>

#include "frames.h"
#include "range.h"
#include "run.h"
#include "scene/cli.h"
#include "scene/locations.h"
#include "scene/scene_layout.h"
#include "scene/wav_file.h"
#include "wav.h"
#include "zarIrrlicht.h"
#include <zarq/host/zarQLoader.h>
#include <zarq/zarQHost.h>
#include <zarq/zarQVersion.h>

// Where the device is kept until the process ends (see End); outside the
// anonymous namespace, so the one store to it is not optimised away.
irr::IrrlichtDevice* g_kept_device = nullptr;

namespace {

// The program's name in the usage text, the error messages and the report's heading.
const char* const kProgram = "flamer-irrlicht";
// Upper limit for --frames, --fire-frames and --every. Frames count from 0, so the longest run
// ends with frame-9999.png, the last number that fits the four digits of the picture names.
constexpr int32_t kMaxFrames = 10000;
constexpr uint32_t kMaxSide = 4096;
// The demo's frame step: 16 ms.
constexpr uint32_t kTicks = 16;
// kTicks in seconds, 16 / 1000. The two go to SetFrameStep together, and RunHeadless also derives
// its sound samples from kDt, so change them together.
constexpr float kDt = 0.016f;
// The camera stands some 300 units from the range: full level up to there.
constexpr float kSoundReference = 300.0f;
// The attenuation is clamped: beyond this distance a sound gets no quieter.
constexpr float kSoundMaximum = 4000.0f;
const irr::video::SColor kSky(255, 24, 26, 32);

// What the command line gave. An empty out means interactive; fire_frames -1 and width 0 mean "not
// given" and are resolved later, by FireFramesOf and by main.
struct Options {
    std::string plugin, settings, out, sounds, shaders;
    // Kept apart from the string so that Locate replaces the settings path only when the option
    // was absent, whatever value was given.
    bool settings_given = false;
    std::string driver = "opengl";
    uint32_t seed = 2024;
    int32_t frames = 260;
    int32_t fire_frames = -1;
    int32_t every = 1;
    uint32_t width = 0, height = 0;
    bool frames_given = false;
    bool quiet = false, verbose = false;
};

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: %s [options]\n"
                 "Loads the flamer plug-in (or any weapon plug-in given with --plugin), applies a settings\n"
                 "file and fires it in Irrlicht at the demo's range of targets.\n"
                 "\n"
                 "Interactive (no --out): a window; W A S D move, the mouse looks, the left button fires,\n"
                 "Escape quits; sound through the default OpenAL device.\n"
                 "Headless (--out DIR): the owner sweeps the flamer across the targets as in flamer-demo;\n"
                 "writes frame-NNNN.png (read back from a render target), flamer.wav (48 kHz stereo, from\n"
                 "OpenAL Soft's loopback device), report.txt and console.log into DIR.\n"
                 "\n"
                 "  --plugin PATH       the plug-in (default: wp_flamer.so of this installation)\n"
                 "  --settings FILE     settings to apply (default: the shipped settings of the plug-in)\n"
                 "  --driver NAME       opengl (default) or software (Burning's Video)\n"
                 "  --out DIR           run headless and write into DIR\n"
                 "  --frames N          headless: frames to simulate, 1..%d (default 260)\n"
                 "  --fire-frames N     headless: frames with the trigger held, 0..frames (default three fifths)\n"
                 "  --every K           headless: write every K-th frame, 1..%d (default 1)\n"
                 "  --size WxH          picture or window size, each side 16..%u (default 320x180 headless,\n"
                 "                      960x540 in a window)\n"
                 "  --seed N            random seed of the engine (default 2024)\n"
                 "  --sounds DIR        sound folder (default: the shipped sounds)\n"
                 "  --shaders DIR       shader descriptions NAME.shader (default: the shipped ones)\n"
                 "  --quiet             no report on standard output\n"
                 "  --verbose           engine console lines on standard error as well\n"
                 "  --help              this text\n"
                 "  --version           the program's version\n"
                 "\n"
                 "Exit status: 0 balanced, 1 failure or not balanced, 2 usage error.\n",
                 kProgram, kMaxFrames, kMaxFrames, kMaxSide);
}

int Failure(const std::string& line) { return zarCli::Failure(kProgram, line); }

// Each entry stores its value in Options and returns an empty string, or returns the reason why
// the value is refused. The options may come in any order, so checks that involve two of them wait
// until the arguments are all read.
const zarCli::ValueOption<Options> kValueOptions[] = {
    {"--plugin", [](const char* v, Options* o) { o->plugin = v; return std::string(); }},
    {"--settings", [](const char* v, Options* o) { o->settings = v; o->settings_given = true; return std::string(); }},
    {"--driver",
     [](const char* v, Options* o) {
         // Begin takes every name but "software" as OpenGL, so a misspelt driver has to be caught
         // here.
         o->driver = v;
         return o->driver == "opengl" || o->driver == "software"
                    ? std::string()
                    : "--driver '" + std::string(v) + "' is neither opengl nor software";
     }},
    {"--out", [](const char* v, Options* o) { o->out = v; return std::string(); }},
    {"--frames",
     [](const char* v, Options* o) {
         int64_t n = 0;
         if (!zarCli::ParseInteger(v, 1, kMaxFrames, &n))
             return "--frames '" + std::string(v) + "' is not a whole number from 1 to " + std::to_string(kMaxFrames);
         o->frames = static_cast<int32_t>(n);
         o->frames_given = true;
         return std::string();
     }},
    {"--fire-frames",
     [](const char* v, Options* o) {
         int64_t n = 0;
         // The limit is kMaxFrames and not the run's own length, because --frames may still
         // follow. RunHeadless hands both numbers to FireFramesOf.
         if (!zarCli::ParseInteger(v, 0, kMaxFrames, &n))
             return "--fire-frames '" + std::string(v) + "' is not a whole number from 0 to " +
                    std::to_string(kMaxFrames);
         o->fire_frames = static_cast<int32_t>(n);
         return std::string();
     }},
    {"--every",
     [](const char* v, Options* o) {
         int64_t n = 0;
         // At least 1, since the frame loop divides by it (frame % every).
         if (!zarCli::ParseInteger(v, 1, kMaxFrames, &n))
             return "--every '" + std::string(v) + "' is not a whole number from 1 to " + std::to_string(kMaxFrames);
         o->every = static_cast<int32_t>(n);
         return std::string();
     }},
    {"--size", [](const char* v, Options* o) { return zarCli::TakeSize(v, 16, kMaxSide, &o->width, &o->height); }},
    {"--seed", [](const char* v, Options* o) { return zarCli::TakeSeed(v, &o->seed); }},
    {"--sounds", [](const char* v, Options* o) { o->sounds = v; return std::string(); }},
    {"--shaders", [](const char* v, Options* o) { o->shaders = v; return std::string(); }},
};

// Returns 0 to go on, or the exit status of a usage error. *done is set when help or the version
// was printed: main then ends with status 0 and the remaining arguments are not read.
int ParseArguments(int argc, char** argv, Options* o, bool* done) {
    *done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zarCli::AnswersHelpOrVersion(arg, kProgram, ZARQ_VERSION_STRING, PrintUsage)) {
            *done = true;
            return 0;
        }
        // The conditional yields the member itself, not a copy, so one assignment sets whichever
        // flag was named.
        if (arg == "--quiet" || arg == "--verbose") {
            (arg == "--quiet" ? o->quiet : o->verbose) = true;
            continue;
        }
        // Takes &i because the option's value is an argument of its own, which the loop must step
        // over.
        if (const int status = zarCli::TakeValueOption(kProgram, kValueOptions, argc, argv, &i, o)) return status;
    }
    // Checked after the loop, so --out may stand before or after --frames.
    if (o->out.empty() && o->frames_given)
        return zarCli::UsageError(kProgram, "--frames runs headless: give --out DIR as well");
    return 0;
}

// The folder part of a path: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the
// result can always be joined with "/name".
std::string Dirname(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// stat follows links, so a link to a folder counts as one; a path that cannot be examined counts
// as no folder.
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The shipped plug-in, settings, sounds and shader descriptions, unless given.
int Locate(Options* o) {
    if (o->plugin.empty()) o->plugin = zarScene::DefaultPluginPath();
    if (o->plugin.empty()) return Failure("wp_flamer.so not found beside this program; name one with --plugin");
    struct stat st;
    // Tested before any window opens, so a mistyped path is reported with the system's own reason.
    if (stat(o->plugin.c_str(), &st) != 0) return Failure(o->plugin + ": " + std::strerror(errno));
    // Comes after the plug-in is settled, because the shipped settings depend on which plug-in it
    // is.
    if (!o->settings_given) o->settings = zarScene::ShippedSettingsFor(o->plugin);
    // Needed here only for its folder: the shipped sounds and shaders are looked for beside the
    // default settings, even when another settings file was given.
    const std::string shipped = zarScene::DefaultSettingsPath();
    const std::string data = shipped.empty() ? std::string() : Dirname(shipped);
    if (o->sounds.empty() && !data.empty()) o->sounds = data + "/sounds";
    if (o->shaders.empty() && !data.empty() && IsFolder(data + "/shaders")) o->shaders = data + "/shaders";
    return 0;
}

// The muzzle matrix of a player who holds the weapon low and to the right of the eye.
void PlayerMuzzle(irr::scene::ICameraSceneNode* camera, float m[16]) {
    // Builds the row layout that Fire expects: sideways, up, direction, position. Irrlicht is
    // left-handed, so up x dir points right: up (0,1,0) and dir (0,0,1) give (1,0,0). A camera at
    // (0,300,0) looking along +z puts the muzzle at (10,288,20).
    irr::core::vector3df dir = camera->getTarget() - camera->getAbsolutePosition();
    dir.normalize();
    irr::core::vector3df x = camera->getUpVector().crossProduct(dir);
    // The camera's up vector need not be square to the view, and the cross product is then shorter
    // than 1. dir and x are square unit vectors afterwards, so y needs no normalizing.
    x.normalize();
    const irr::core::vector3df y = dir.crossProduct(x);
    const irr::core::vector3df pos = camera->getAbsolutePosition() + x * 10.0f - y * 12.0f + dir * 20.0f;
    const float rows[16] = {x.X, x.Y, x.Z, 0, y.X, y.Y, y.Z, 0, dir.X, dir.Y, dir.Z, 0, pos.X, pos.Y, pos.Z, 1};
    // The size is taken from rows because m, an array parameter, is really a pointer.
    std::memcpy(m, rows, sizeof rows);
}

// Irrlicht calls OnEvent while device->run() handles the window's events. It only records state;
// the frame loop reads the flags and acts on them.
class PlayerInput : public irr::IEventReceiver {
public:
    bool OnEvent(const irr::SEvent& event) override {
        // Mouse events carry the button state with them, moves included, so the flag follows the
        // button for as long as it is held.
        if (event.EventType == irr::EET_MOUSE_INPUT_EVENT) firing = event.MouseInput.isLeftPressed();
        if (event.EventType == irr::EET_KEY_INPUT_EVENT && event.KeyInput.Key == irr::KEY_ESCAPE)
            quit = event.KeyInput.PressedDown;
        // false leaves the event unconsumed, so Irrlicht passes it on to the active camera; with
        // true the FPS camera would neither turn nor walk.
        return false;
    }
    bool firing = false;
    bool quit = false;
};

// What Begin builds up. Finish reads the counts and takes the weapon down, then End detaches the
// services; after a failed Begin only End runs.
struct Session {
    irr::IrrlichtDevice* device = nullptr;
    zarHost::LoadedWeapon weapon;
    std::vector<flamerIrr::RangeTarget> targets;
    bool flame_stream = false;
};

// The device, the services on it, the range, the weapon and its looks.
int Begin(const Options& o, bool headless, irr::IEventReceiver* input, Session* s) {
    // Returns 0 or an exit status, and may leave the session half built for End. The order
    // matters: the services are attached and the sound opened before the plug-in loads, so its
    // allocations are tracked and no later opening drops its sounds.
    irr::SIrrlichtCreationParameters p;
    p.DriverType = o.driver == "software" ? irr::video::EDT_BURNINGSVIDEO : irr::video::EDT_OPENGL;
    p.WindowSize = {o.width, o.height};
    p.Bits = 32;
    // No vsync: under Xvfb, Mesa's swap-interval request fails the window.
    p.Vsync = false;
    p.EventReceiver = input;
    p.LoggingLevel = o.verbose ? irr::ELL_INFORMATION : irr::ELL_ERROR;
    s->device = irr::createDeviceEx(p);
    if (s->device == nullptr)
        return Failure("Irrlicht could not open a " + o.driver + " window (no display? run under xvfb-run)");
    // Headless pictures are read back from a texture, so a driver without render targets is
    // refused before anything is loaded.
    if (headless && !s->device->getVideoDriver()->queryFeature(irr::video::EVDF_RENDER_TO_TARGET))
        return Failure("the " + o.driver + " driver cannot draw into a texture");
    s->device->setWindowCaption(L"flamer-irrlicht");
    zarIrr::SetConsoleEcho(o.verbose);
    zarIrr::Attach(s->device, o.seed);
    zarIrr::SetFrameStep(kTicks, kDt);
    // The result is not needed: without a device, sounds and streams still work as handles and the
    // run goes on in silence.
    zarIrr::OpenSound(headless ? zarIrr::SoundOutput::Loopback : zarIrr::SoundOutput::Device);
    zarIrr::SetSoundFolder(o.sounds);
    zarIrr::SetSoundDistances(kSoundReference, kSoundMaximum);
    s->targets = flamerIrr::BuildRange(s->device);
    std::string why;
    // The one loader every engine's host uses: ABI check, class, settings.
    zarHost::WeaponSettings settings;
    settings.file = o.settings;
    if (!zarHost::LoadWeapon(o.plugin, settings, &s->weapon, &why)) return Failure(why);
    s->flame_stream = flamerIrr::HasFlameStream(s->weapon.cls);
    // Must precede AddRef, which looks the shaders up by name: a name not yet registered would
    // leave its slot null.
    flamerIrr::RegisterWeaponLooks(s->weapon.cls, o.shaders);
    s->weapon.cls->AddRef(); // loads its shaders and sound
    return 0;
}

// Reads the targets, releases the class (ending any stream still burning),
// unloads the plug-in and counts what is left.
void Finish(Session* s, flamerIrr::StreamWatch* watch, flamerIrr::RunCounts* n) {
    // The targets' entities belong to the services and last until Detach, so their counters can
    // still be read here.
    for (const flamerIrr::RangeTarget& t : s->targets) {
        n->targets.push_back({t.name, zarIrr::DamageMessagesReceived(t.entity), zarIrr::DamageReceived(t.entity),
                              zarIrr::QueriesStoppedBy(t.entity)});
        n->damage += zarIrr::DamageReceived(t.entity);
    }
    n->queries = zarIrr::IntersectionQueries();
    n->damage_messages = zarIrr::DamageMessages();
    n->fired = watch->Emitted();
    // Counted before Release, which ends the streams that still burn.
    n->stream_entities_left = static_cast<uint32_t>(zarIrr::Entities(ZARQTYPE_WEAPON_CLIENT).size());
    s->weapon.cls->Release();
    // Lets the watch notice the entities that Release has just ended.
    watch->AfterFrame();
    n->stream_entities = watch->Created();
    // Ended() now includes those ended by Release, so they are taken off again. With 5 created and
    // 2 still burning, 5 - 2 = 3 ended during the run.
    n->stream_entities_ended = watch->Ended() - n->stream_entities_left;
    // Everything counted below is read after the unload, so what the plug-in frees on its way out
    // is not reported as left over.
    s->weapon.Unload();
    n->streams_created = zarIrr::StreamsCreated();
    n->streams_released = zarIrr::StreamsReleased();
    n->tracker_left = zarIrr::TrackerOutstanding();
    n->leaks = zarIrr::LeakReport();
    n->lights_left = zarIrr::LiveLightCount();
    n->sounds_left = zarIrr::LiveStreamCount();
    n->stream_entities_at_exit = zarIrr::Entities(ZARQTYPE_WEAPON_CLIENT).size();
    n->entities_left = zarIrr::LiveEntityCount();
    // The targets are the host's own entities and are still there, so they are the ones expected
    // to remain.
    n->expected_entities = s->targets.size();
}

// The device lives as long as the process. Dropping it closes the display,
// which unloads Mesa's driver, and the leak checker could then no longer
// tell that driver's leftovers (it keeps some for the process's life) from
// this program's.
void End(Session* s) {
    // Comes first, while the scene that holds the services' nodes still exists. After a failed
    // Begin the device may be null.
    zarIrr::Detach();
    if (s->device != nullptr) s->device->closeDevice();
    // The global keeps the device reachable, so a leak checker does not count it as lost.
    g_kept_device = s->device;
    s->device = nullptr;
}

int RunHeadless(const Options& o) {
    if (mkdir(o.out.c_str(), 0755) != 0 && errno != EEXIST) return Failure(o.out + ": " + std::strerror(errno));
    // mkdir also reports EEXIST when a plain file has that name, so the type needs its own check.
    if (!IsFolder(o.out)) return Failure(o.out + ": not a folder");
    Session s;
    if (const int status = Begin(o, true, nullptr, &s)) {
        End(&s);
        return status;
    }
    irr::video::IVideoDriver* driver = s.device->getVideoDriver();
    irr::scene::ISceneManager* smgr = s.device->getSceneManager();
    flamerIrr::AddRangeCamera(s.device, static_cast<float>(o.width) / static_cast<float>(o.height));
    irr::video::ITexture* target = driver->addRenderTargetTexture({o.width, o.height}, "zarq:frame",
                                                                  irr::video::ECF_A8R8G8B8);

    flamerIrr::RunCounts n;
    n.frames = o.frames;
    n.fire_frames = zarScene::FireFramesOf(o.frames, o.fire_frames);
    n.flame_stream = s.flame_stream;
    flamerIrr::StreamWatch watch(s.flame_stream, zarIrr::IsAlive);
    std::vector<float> sound;
    // Samples per frame step at 48 kHz, the fraction carried over.
    double owed = 0.0;
    std::string error;
    // A picture that cannot be written ends the loop through error, but the teardown below still
    // runs.
    for (int32_t frame = 0; frame < o.frames && error.empty(); ++frame) {
        float muzzle[16];
        // The aim follows from the frame number and not from a clock, so the same options repeat
        // the same sweep.
        zarScene::MuzzleMatrix(zarScene::SweepYaw(frame, n.fire_frames), zarScene::kSweepPitch, zarScene::kMuzzlePos,
                               muzzle);
        // Fired before the step, so a new entity gets its first update and render within this
        // frame.
        if (frame < n.fire_frames) watch.Fired(s.weapon.cls->Fire(muzzle, 1, 1.0f));
        const uint64_t released = zarIrr::StreamsReleased();
        zarIrr::StepFrame();
        // Compares the count around the step, so this ends up as the last frame whose step
        // released a stream; releases made later by Finish do not move it.
        if (zarIrr::StreamsReleased() != released) n.last_release_frame = frame;
        n.peak_particles = std::max(n.peak_particles, watch.AfterFrame());
        n.peak_lights = std::max(n.peak_lights, static_cast<uint32_t>(zarIrr::LiveLightCount()));
        n.peak_lights_shown = std::max(n.peak_lights_shown, static_cast<uint32_t>(zarIrr::LightsShown()));
        // One step owes 0.016 x 48000 = 768 samples. The cast rounds down and the rest stays in
        // owed: a step of 801.6 would render 801, then 802, keeping sound and pictures together.
        owed += static_cast<double>(kDt) * zarIrr::kLoopbackRate;
        const uint32_t samples = static_cast<uint32_t>(owed);
        owed -= samples;
        zarIrr::RenderSound(samples, &sound);
        s.device->run();
        flamerIrr::DrawInto(driver, smgr, target, kSky);
        // Every frame is drawn, but only each K-th is written, under its own frame number: --every
        // 10 with 260 frames gives 26 files, 0000 to 0250.
        if (frame % o.every == 0) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
            flamerIrr::WriteTargetPng(driver, target, o.out + name, &error);
        }
    }
    Finish(&s, &watch, &n);
    // A copy, made after Finish to include what the release printed and before End, whose Detach
    // resets the services.
    const std::string console = zarIrr::ConsoleText();
    End(&s);
    if (!error.empty()) return Failure(error);

    char heading[256];
    std::snprintf(heading, sizeof heading, "%s %s: seed %u, %d frames (%d with the trigger held), %ux%u, driver %s",
                  kProgram, ZARQ_VERSION_STRING, o.seed, n.frames, n.fire_frames, o.width, o.height, o.driver.c_str());
    std::string unbalanced;
    const std::string report = flamerIrr::BuildReport(heading, n, &unbalanced);
    // The chain stops at the first file that fails, with the reason in error. The files are
    // written for an unbalanced run too, which shows only in the exit status.
    if (!flamerIrr::WriteFileAtomic(o.out + "/flamer.wav", zarScene::EncodeFloatWav(sound, zarIrr::kLoopbackRate),
                                    &error) ||
        !flamerIrr::WriteFileAtomic(o.out + "/console.log", std::vector<uint8_t>(console.begin(), console.end()),
                                    &error) ||
        !flamerIrr::WriteFileAtomic(o.out + "/report.txt", std::vector<uint8_t>(report.begin(), report.end()),
                                    &error))
        return Failure(error);
    if (!o.quiet) std::fputs(report.c_str(), stdout);
    return unbalanced.empty() ? 0 : 1;
}

int RunInteractive(const Options& o) {
    PlayerInput input;
    Session s;
    if (const int status = Begin(o, false, &input, &s)) {
        End(&s);
        return status;
    }
    // These replace Irrlicht's default arrow keys; the count passed with them below must match the
    // array.
    irr::SKeyMap keys[4] = {{irr::EKA_MOVE_FORWARD, irr::KEY_KEY_W},
                            {irr::EKA_MOVE_BACKWARD, irr::KEY_KEY_S},
                            {irr::EKA_STRAFE_LEFT, irr::KEY_KEY_A},
                            {irr::EKA_STRAFE_RIGHT, irr::KEY_KEY_D}};
    irr::scene::ISceneManager* smgr = s.device->getSceneManager();
    // The speed is in units per millisecond: 0.3 moves 300 units a second.
    irr::scene::ICameraSceneNode* camera = smgr->addCameraSceneNodeFPS(nullptr, 100.0f, 0.3f, -1, keys, 4);
    const zarScene::LayoutCamera& c = zarScene::kRangeCamera;
    camera->setPosition({c.eye.x, c.eye.y, c.eye.z});
    camera->setTarget({c.target.x, c.target.y, c.target.z});
    // The layout gives degrees, Irrlicht wants radians.
    camera->setFOV(c.fov_degrees * irr::core::DEGTORAD);
    camera->setFarValue(6000.0f);
    s.device->getCursorControl()->setVisible(false);

    flamerIrr::RunCounts n;
    n.flame_stream = s.flame_stream;
    flamerIrr::StreamWatch watch(s.flame_stream, zarIrr::IsAlive);
    irr::ITimer* timer = s.device->getTimer();
    uint32_t then = timer->getTime();
    // run() delivers the waiting events first, so an Escape among them ends the loop before
    // another frame is stepped.
    while (s.device->run() && !input.quit) {
        const uint32_t now = timer->getTime();
        // A stalled frame is taken as 0.1 s, so the streams never leap.
        const uint32_t ticks = std::max<uint32_t>(1, std::min<uint32_t>(now - then, 100));
        then = now;
        zarIrr::SetFrameStep(ticks, static_cast<float>(ticks) / 1000.0f);
        // The camera moves during drawAll, so the muzzle follows the view the player last saw.
        if (input.firing) {
            float muzzle[16];
            PlayerMuzzle(camera, muzzle);
            watch.Fired(s.weapon.cls->Fire(muzzle, 1, 1.0f));
        }
        zarIrr::StepFrame();
        // The particle count is not used here, but the watch must still be called after each step
        // to follow the entities.
        watch.AfterFrame();
        ++n.frames;
        s.device->getVideoDriver()->beginScene(true, true, kSky);
        smgr->drawAll();
        s.device->getVideoDriver()->endScene();
        s.device->yield(); // no vsync: leave the processor to the rest
    }
    Finish(&s, &watch, &n);
    End(&s);
    std::string unbalanced;
    const std::string report = flamerIrr::BuildReport(std::string(kProgram) + " " + ZARQ_VERSION_STRING + ": " +
                                                          std::to_string(n.frames) + " frames in a window",
                                                      n, &unbalanced);
    if (!o.quiet) std::fputs(report.c_str(), stdout);
    return unbalanced.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    bool done = false;
    if (const int status = ParseArguments(argc, argv, &o, &done)) return status;
    if (done) return 0;
    // --size accepts no side below 16, so 0 can only mean that it was not given. The default
    // depends on the mode, which is known only once all arguments are read.
    if (o.width == 0) {
        o.width = o.out.empty() ? 960 : 320;
        o.height = o.out.empty() ? 540 : 180;
    }
    // Comes after the done check, so --help and --version work without an installed plug-in.
    if (const int status = Locate(&o)) return status;
    return o.out.empty() ? RunInteractive(o) : RunHeadless(o);
}
