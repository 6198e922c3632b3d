// tune_sim.cpp - the simulation thread of flamer-tune and the commands it applies.
#include "tune_sim.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <strings.h>
#include <sys/stat.h>

#include "demo_scene.h"
#include "tune_aim.h"
#include "tune_backups.h"
#include "tune_jpeg.h"
#include "tune_params.h"
#include <zarq/host/zarQSettingsLoader.h>

namespace tune {

using Clock = std::chrono::steady_clock;

namespace {

// GetValueText fills a caller's buffer, here of ZAR_PATH_SIZE characters; returning a string lets
// the text outlive that buffer.
std::string ValueText(const zarParam* p) {
    char text[ZAR_PATH_SIZE];
    p->GetValueText(text);
    return text;
}

// Folds A to Z only, whatever the locale, and leaves other bytes as they are. The keys of
// defaults, loaded and Texts() pass through here, so a lookup in those maps must use a folded name
// too.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// True whenever stat succeeds, so a folder counts as well; any stat error counts as absent.
bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// "a/b.cfg" gives "a", "b.cfg" gives "." and "/b.cfg" gives "/", so the result is never empty for
// these and can go straight to MakeDirectories.
std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

// Everything here belongs to the simulation thread (and to Open and the
// destructor, which run while that thread does not).
struct TuneSim::Engine {
    zarHost::Plugin plugin{};
    // Set by Open and deleted by ~TuneSim. Find, Texts and Publish use it without a null check, so
    // they may run only once Open has made the class.
    zarWeaponClass* cls = nullptr;
    std::unique_ptr<zarDemo::Scene> scene;
    bool scene_live = false;   // Begin succeeded and Finish is still to come
    std::string scene_error;   // why the scene could not begin
    std::map<std::string, std::string> defaults; // lower-case name -> value text of a fresh class
    std::map<std::string, std::string> loaded;   // value texts when the resources were last loaded
    bool paused = false;
    bool firing = true;        // the trigger is held
    bool sweep = true;         // aimed by the scene's sweep
    Aim aim;                   // else aimed here
    bool stream_seen = false;
    float stream_yaw = 0.0f;
    std::vector<std::string> flame_shaders; // of the pass, to find the stream among the sprites
    bool dirty = true;         // something changed that the next picture must show
    bool params_dirty = true;  // the parameter snapshot is out of date
    uint32_t seed = 1;
    // Raised by SetParam, Restore, Reload and Reset and stamped on each frame drawn; firing, aim
    // and pause changes leave it alone.
    uint64_t generation = 0;
    // Counts steps over all passes and does not restart with the scene. A redraw while paused
    // raises published but not this.
    uint64_t frames = 0;
    uint64_t published = 0;
    double sim_ms = 0.0;
    double render_ms = 0.0;
    std::deque<Clock::time_point> publish_times; // of the last second
    uint32_t width = 640, height = 360;
    int32_t run_frames = 480;
    int32_t jpeg_quality = 80;
    // Not owned: Open points it at the TuneSim's own queue, and StepFrame needs it set.
    AudioQueue* audio = nullptr; // the sound of each frame stepped

    // Looks a record up without regard to case; null means no such parameter. A NUL inside the
    // name is refused first, because strcasecmp stops there and would take "abc\0x" for "abc".
    zarParam* Find(const std::string& name) const {
        if (name.empty() || name.size() >= ZAR_NAME_SIZE || name.find('\0') != std::string::npos) return nullptr;
        for (int32_t i = 0; i < cls->param_count; ++i) {
            zarParam* p = cls->GetParam(i);
            if (p != nullptr && strcasecmp(p->name, name.c_str()) == 0) return p;
        }
        return nullptr;
    }

    std::map<std::string, std::string> Texts() const {
        std::map<std::string, std::string> texts;
        for (int32_t i = 0; i < cls->param_count; ++i)
            if (const zarParam* p = cls->GetParam(i)) texts[Lower(p->name)] = ValueText(p);
        return texts;
    }

    // A pass of the scene from its first frame: a fresh world with the seed,
    // then Begin takes the class's reference and so loads its resources.
    void BeginPass() {
        zarHost::Reset(seed);
        ListenFromSceneCamera();
        scene.reset(new zarDemo::Scene());
        zarDemo::SceneConfig config;
        config.frames = run_frames;
        // The engine's records grow for a whole pass (the renderer reads the
        // draw list from them); each pass starts from a fresh world.
        config.keep_statistics = true;
        // Reload and Reset hand this text to their callers, so the reason of an earlier failed
        // pass must not linger.
        scene_error.clear();
        scene_live = scene->Begin(cls, config, &scene_error);
        // Taken after Begin has loaded the resources, and left alone until the next pass begins.
        // Publish compares the current texts with it to tell which changes still wait for a
        // reload.
        loaded = Texts();
        flame_shaders.clear();
        for (const char* key : {"shader1", "shader2", "shader3", "shader4"})
            if (!loaded[key].empty()) flame_shaders.push_back(loaded[key]);
        dirty = params_dirty = true;
    }

    // The last Release: every stream still burning ends with it.
    void EndPass() {
        // Finish is paired with a successful Begin through scene_live, so calling EndPass twice,
        // or after a pass that could not begin, does nothing.
        if (scene_live) scene->Finish();
        scene_live = false;
    }

    // Advances the scene by one frame, or does nothing when no scene is live. The call that finds
    // the pass done ends it, begins the next and steps that one's first frame, so a pass change
    // costs no extra step.
    void StepFrame() {
        if (!scene_live) return;
        if (scene->Done()) {
            EndPass();
            BeginPass();
            if (!scene_live) return;
        }
        sim_ms = scene->StepControlled(firing, sweep, aim.yaw, aim.pitch).sim_ms;
        // Reads the draw list of the frame just stepped, so it has to follow StepControlled.
        stream_seen = StreamYaw(zarHost::DrawList(), flame_shaders, scene->MuzzlePos(), &stream_yaw);
        ++frames;
        audio->MixFrame(frames);
        dirty = true;
    }

    // Without a live scene this still gives a picture of the usual size, with every channel at 24
    // and the reason as caption, so publishing goes on and the page can show what failed. The cast
    // makes the size a size_t product: 640 x 360 x 3 is 691200 bytes.
    zarHost::Image Draw() {
        if (scene_live) return scene->Draw(width, height);
        zarHost::Image image;
        image.width = width;
        image.height = height;
        image.rgb.assign(static_cast<size_t>(width) * height * 3, 24);
        zarHost::DrawCaption(image, "no scene: " + scene_error);
        return image;
    }
};

TuneSim::TuneSim() : engine_(new Engine()) {}

// The order matters. The thread must be gone before the engine is touched here, the scene gives up
// the class before the class is deleted, and the library is unloaded last because the class's
// destructor is code inside it. After a failed Open the null checks skip what was never made.
TuneSim::~TuneSim() {
    Stop();
    Engine& e = *engine_;
    e.EndPass();
    e.scene.reset();
    if (e.cls != nullptr) {
        delete e.cls; // through the virtual destructor, into the plug-in's tracked memory
        e.cls = nullptr;
    }
    if (e.plugin.library != nullptr) zarHost::UnloadPlugin(e.plugin);
}

// Runs in a fixed order: plug-in, class, defaults, settings, first pass, first snapshot. When it
// fails half way, what it already holds stays in the engine for the destructor to release.
bool TuneSim::Open(const SimOptions& options, std::string* error) {
    options_ = options;
    Engine& e = *engine_;
    e.seed = options.seed;
    e.width = options.width;
    e.height = options.height;
    // A pass has at least two frames; 0, 1 or a negative count becomes 2.
    e.run_frames = std::max(options.run_frames, 2);
    e.jpeg_quality = options.jpeg_quality;
    e.audio = &audio_;
    recorder_.SetFrameMs(options.frame_ms);
    if (options.settings_path.size() > zarDemo::kMaxSettingsPath) {
        *error = options.settings_path + ": path too long for its backup names";
        return false;
    }
    zarHost::Reset(e.seed);
    zarHost::SetSoundFolder(options.sound_folder);
    e.plugin = zarHost::LoadPlugin(options.plugin_path.c_str());
    if (e.plugin.library == nullptr) {
        *error = e.plugin.error;
        return false;
    }
    zarObjClass* made = zarHost::CreatePluginClass(e.plugin);
    // Identify is asked before the cast below, which checks nothing itself. made may be null on
    // this path, and deleting null does nothing.
    if (made == nullptr || made->Identify("weapon") == 0) {
        *error = options.plugin_path + ": CreateObjClass gave no weapon class";
        delete made;
        return false;
    }
    // The class said it is a weapon, so its interface continues with Fire.
    e.cls = static_cast<zarWeaponClass*>(made);
    // The settings path is handed over here; TuneSim::Save later calls Backup() and Save(nullptr)
    // without naming it again.
    e.cls->Setup("flamer", options.settings_path.c_str(), "weapons", nullptr);
    e.cls->Create();
    // Defaults are what the class holds before any setting reaches it.
    e.defaults = e.Texts();
    // A settings file that does not load stops the start: saving over it later would lose it.
    const std::string start = FileExists(options.settings_path) ? options.settings_path : options.start_settings_path;
    // With no settings file and no start file named, the load is skipped and the class keeps its
    // defaults.
    if (!start.empty() && !zarLoadSettings(e.cls, start.c_str(), zarDemo::FlamerTextCapacity, error)) return false;
    e.BeginPass();
    // Published on the opening thread, so Params, Stats and LatestFrame have something to return
    // before Start. A scene that could not begin does not fail Open; the first picture carries its
    // error instead.
    Publish(e, true);
    return true;
}

// A second call while running does nothing. running_ is set before the thread exists, so Call
// accepts commands from then on; the new thread's Run waits for mutex_ until this function lets it
// go.
void TuneSim::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    running_ = true;
    stopping_ = false;
    audio_.Open();
    thread_ = std::thread([this] { Run(); });
}

// Setting the flag under the mutex keeps the thread from missing it between its test and its wait.
// The join happens with the mutex released, because Run needs it to leave its loop. Calling Stop
// when nothing runs returns at once.
void TuneSim::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        stopping_ = true;
    }
    audio_.Close();
    wake_.notify_all();
    frames_.notify_all();
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    // Commands nobody will run are dropped; their callers time out or have.
    commands_.clear();
}

// Runs queued commands in order until the queue is empty, including those queued meanwhile. The
// lock is held on entry and on return but released around each command: the command publishes,
// which takes mutex_ itself and would deadlock otherwise.
void TuneSim::ApplyCommands(std::unique_lock<std::mutex>& lock) {
    while (!commands_.empty()) {
        std::function<void(Engine&)> command = std::move(commands_.front());
        commands_.pop_front();
        lock.unlock();
        command(*engine_);
        // dirty is what makes a paused simulation draw once more after a command.
        engine_->dirty = engine_->params_dirty = true;
        lock.lock();
    }
}

// Each turn applies the commands, then steps and publishes a frame if one is due, else sleeps.
// While paused it publishes once for each time dirty is found set and then waits for a command or
// Stop.
void TuneSim::Run() {
    Engine& e = *engine_;
    // At least 1 ms, since with a zero step every moment would be due and the loop would never
    // sleep.
    const auto step = std::chrono::milliseconds(std::max(options_.frame_ms, 1));
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        ApplyCommands(lock);
        const auto now = Clock::now();
        const bool frame_due = !e.paused && now >= next;
        if (frame_due || (e.paused && e.dirty)) {
            lock.unlock();
            if (frame_due) e.StepFrame();
            Publish(e, true);
            lock.lock();
            if (frame_due) {
                // Counted from the schedule and not from now, so small delays do not add up. With
                // a 16 ms step, a lag of up to 64 ms is made good by frames run back to back.
                // After a 10 s pause the first frame is due at once, the lag is then 9984 ms, and
                // the schedule restarts from now.
                next += step;
                // Behind by more than a few frames (a slow machine, a debugger):
                // the simulation slows down instead of racing to catch up.
                if (Clock::now() - next > 4 * step) next = Clock::now();
            }
            // Commands or a stop may have arrived while the lock was released, so both are looked
            // at again before any wait.
            continue;
        }
        if (!commands_.empty()) continue;
        // The mutex has been held since the queue was last seen empty, so a command cannot slip in
        // unnoticed before the wait. A wake-up without cause is harmless: the loop tests
        // everything again.
        if (e.paused)
            wake_.wait(lock);
        else
            wake_.wait_until(lock, next);
    }
    frames_.notify_all();
}

// Draws, encodes and gathers the snapshots without the lock, then swaps them in under it, so
// readers are held up only briefly. The caller must not hold mutex_. Without with_frame only the
// statistics and parameters are refreshed, and dirty stays set for a later picture.
void TuneSim::Publish(Engine& e, bool with_frame) {
    std::shared_ptr<Frame> frame;
    if (with_frame) {
        const auto start = Clock::now();
        frame = std::make_shared<Frame>();
        frame->generation = e.generation;
        frame->sim_frame = e.frames;
        frame->image = e.Draw();
        frame->jpeg = EncodeJpeg(frame->image, e.jpeg_quality);
        e.render_ms = Ms(Clock::now() - start);
        recorder_.Offer(frame->image);
        e.dirty = false;
        ++e.published;
        const auto now = Clock::now();
        // The frame rate is the number of publishing times not older than one second. At an even
        // 16 ms the ages 0, 16, ... 992 remain, which gives 63.
        e.publish_times.push_back(now);
        while (!e.publish_times.empty() && now - e.publish_times.front() > std::chrono::seconds(1))
            e.publish_times.pop_front();
    }
    SimStats stats;
    stats.frame = e.frames;
    stats.rendered = e.published;
    // Without a live scene these fields keep their initial values and the target list stays empty.
    if (e.scene_live) {
        const zarDemo::FrameStats& last = e.scene->Last();
        stats.scene_frame = e.scene->FramesRun();
        stats.particles = last.live_particles;
        stats.sprites = last.sprites;
        stats.lights = last.lights;
        for (const zarDemo::Target& t : e.scene->Targets())
            stats.targets.push_back({t.name, zarHost::DamageMessagesReceived(t.entity), zarHost::DamageReceived(t.entity)});
    }
    stats.sim_ms = e.sim_ms;
    stats.render_ms = e.render_ms;
    stats.fps = static_cast<double>(e.publish_times.size());
    stats.paused = e.paused;
    stats.firing = e.firing;
    stats.sweep = e.sweep;
    stats.aim_yaw = e.aim.yaw;
    stats.aim_pitch = e.aim.pitch;
    stats.stream_seen = e.stream_seen;
    stats.stream_yaw = e.stream_yaw;
    stats.seed = e.seed;
    stats.generation = e.generation;

    std::vector<ParamInfo> params;
    // Copied because the engine's flag is cleared before the lock is taken, and the swap below
    // still has to know whether the list was rebuilt.
    const bool params_dirty = e.params_dirty;
    if (params_dirty) {
        for (int32_t i = 0; i < e.cls->param_count; ++i) {
            const zarParam* p = e.cls->GetParam(i);
            if (p == nullptr) continue;
            ParamInfo info;
            info.name = p->name;
            info.kind = p->kind;
            info.value = ValueText(p);
            const std::string key = Lower(p->name);
            info.default_value = e.defaults[key];
            const ParamMeta meta = LookupParamMeta(p->name);
            info.group = meta.group;
            info.on_reload = meta.on_reload;
            info.when = meta.when;
            info.help = meta.help;
            // If a reload-only value was loaded as 4000 and is now 6000, it is pending; setting it
            // back to 4000 clears the mark without a reload, because only the texts are compared.
            info.reload_pending = meta.on_reload && e.loaded[key] != info.value;
            params.push_back(std::move(info));
        }
        e.params_dirty = false;
    }

    std::lock_guard<std::mutex> lock(mutex_);
    if (frame) {
        // Numbers start at 1, so WaitFrame(0, ...) accepts the very first frame. A reader holding
        // the previous frame keeps it alive through its shared pointer.
        frame->seq = frame_ ? frame_->seq + 1 : 1;
        frame_ = frame;
    }
    stats_ = std::move(stats);
    if (params_dirty) params_ = std::move(params);
    if (frame) frames_.notify_all();
}

// Queues fn and blocks until it has run or the time is up. False means either that the thread is
// not running or that the wait ran out; in the second case the command stays queued and may still
// take effect. The simulation thread must not call this, as it would wait for itself.
bool TuneSim::Call(std::function<void(Engine&)> fn) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared with the queued command, which may finish after this function has returned.
    const auto done = std::make_shared<Done>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ || stopping_) return false;
        commands_.push_back([this, done, fn](Engine& e) {
            fn(e);
            // The caller reads the snapshots next: they show the command's effect.
            e.params_dirty = true;
            Publish(e, false);
            std::lock_guard<std::mutex> l(done->mutex);
            done->done = true;
            done->cv.notify_all();
        });
    }
    wake_.notify_all();
    std::unique_lock<std::mutex> lock(done->mutex);
    // The predicate also covers a command that finished before the wait began, whose notification
    // nobody heard.
    return done->cv.wait_for(lock, kCommandTimeout, [&] { return done->done; });
}

// Results live in shared boxes: a command that ran too late still writes
// somewhere valid after its caller has given up.
template <typename R>
R TuneSim::CallFor(std::function<void(Engine&, R&)> body) {
    // The box is read only after Call reports completion; the mutex in Done then guarantees that
    // the result is fully written. After a false it is left alone, since the command may be
    // writing to it at that moment.
    const auto box = std::make_shared<R>();
    if (!Call([box, body](Engine& e) { body(e, *box); })) {
        R failed;
        failed.error = "the simulation did not answer";
        return failed;
    }
    return *box;
}

// The lambda copies name and text, because the command can outlive the caller's strings. Every
// check comes before zarApplyParamValue, so a refused write changes nothing.
SetResult TuneSim::SetParam(const std::string& name, const std::string& text) {
    return CallFor<SetResult>([=](Engine& e, SetResult& r) {
        zarParam* p = e.Find(name);
        if (p == nullptr) {
            r.status = SetResult::UnknownName;
            r.error = "unknown parameter \"" + name + "\"";
            return;
        }
        // The parser gets a C string and would see only the part before the NUL: "12\0x" would
        // pass as 12.
        if (text.find('\0') != std::string::npos) {
            r.status = SetResult::Refused;
            r.error = "the value contains a NUL byte";
            return;
        }
        zarParamValue value;
        if (!zarParseParamValue(p, text.c_str(), zarDemo::FlamerTextCapacity, &value, &r.error)) {
            r.status = SetResult::Refused;
            return;
        }
        zarApplyParamValue(e.cls, p, value);
        r.status = SetResult::Ok;
        r.name = p->name;
        r.value = ValueText(p);
        // With the counter at 7 this change becomes 8, and frames drawn from now on carry at least
        // 8.
        r.generation = ++e.generation;
    });
}

// Keeps the seed, so the pass starts from the same random state. The generation rises even if the
// scene cannot begin, because the picture changes then too.
Outcome TuneSim::Reload() {
    return CallFor<Outcome>([](Engine& e, Outcome& r) {
        e.EndPass();
        e.BeginPass();
        r.ok = e.scene_live;
        r.error = e.scene_error;
        ++e.generation;
    });
}

// Only sets the switch; StepFrame passes it on with the next frame, so while paused it waits for a
// step or for the pause to end.
Outcome TuneSim::SetFiring(bool on) {
    return CallFor<Outcome>([on](Engine& e, Outcome& r) {
        e.firing = on;
        r.state = on;
        r.ok = true;
    });
}

// The stored aim is left alone, so turning the sweep off returns to the last aim set.
Outcome TuneSim::SetSweep(bool on) {
    return CallFor<Outcome>([on](Engine& e, Outcome& r) {
        e.sweep = on;
        r.state = on;
        r.ok = true;
    });
}

Outcome TuneSim::SetAim(float yaw, float pitch) {
    return CallFor<Outcome>([yaw, pitch](Engine& e, Outcome& r) {
        Aim aim;
        aim.yaw = yaw;
        aim.pitch = pitch;
        e.aim = ClampAim(aim);
        e.sweep = false;
        // StepFrame would pass the aim on with the next frame, but a paused scene gets none, so it
        // is handed over directly.
        if (e.scene_live) e.scene->AimAt(e.aim.yaw, e.aim.pitch);
        r.state = false;
        r.ok = true;
    });
}

Outcome TuneSim::SetPaused(int on) {
    return CallFor<Outcome>([on](Engine& e, Outcome& r) {
        // The toggle is decided on the simulation thread, from the state at that moment, so two
        // toggles queued in a row cancel out.
        e.paused = on < 0 ? !e.paused : on != 0;
        r.state = e.paused;
        r.ok = true;
    });
}

Outcome TuneSim::Step() {
    return CallFor<Outcome>([](Engine& e, Outcome& r) {
        // Paused first, so that Run does not add a frame of its own. Run draws the stepped frame
        // after the command returns.
        e.paused = true;
        e.StepFrame();
        r.ok = r.state = true;
    });
}

Outcome TuneSim::Reset(uint32_t seed) {
    return CallFor<Outcome>([seed](Engine& e, Outcome& r) {
        e.EndPass();
        // Must precede BeginPass, which resets the engine with it. Later passes and reloads go on
        // using this seed.
        e.seed = seed;
        e.BeginPass();
        ++e.generation;
        r.ok = e.scene_live;
        r.error = e.scene_error;
    });
}

// Creates the folder, backs up an existing file, then writes, and stops at the first failure. A
// first save finds no file, so it makes no backup and leaves r.backup empty.
SaveResult TuneSim::Save() {
    const std::string path = options_.settings_path;
    return CallFor<SaveResult>([=](Engine& e, SaveResult& r) {
        const std::string folder = Folder(path);
        if (!zarHost::MakeDirectories(folder)) {
            r.error = folder + ": cannot create the folder (" + std::strerror(errno) + ")";
            return;
        }
        if (FileExists(path)) {
            // The copy must exist before the file changes, or a save could lose the old values.
            errno = 0;
            // A failure here may leave errno untouched; it was cleared above so that no old error
            // is reported, and EIO stands in when it is still 0.
            if (e.cls->Backup() == 0) {
                r.error = path + ": backup failed (" + std::strerror(errno != 0 ? errno : EIO) + "); nothing saved";
                return;
            }
            // Relies on ListBackups putting the newest first: the front entry is taken for the
            // copy just made.
            const std::vector<BackupInfo> backups = ListBackups(path);
            if (!backups.empty()) r.backup = backups.front().name;
        }
        errno = 0;
        if (e.cls->Save(nullptr) == 0) {
            r.error = path + ": cannot write (" + std::strerror(errno != 0 ? errno : EIO) + "); the old file stays";
            return;
        }
        r.ok = true;
    });
}

SaveResult TuneSim::SaveAs(const std::string& path) {
    return CallFor<SaveResult>([=](Engine& e, SaveResult& r) {
        const std::string folder = Folder(path);
        if (!zarHost::MakeDirectories(folder)) {
            r.error = folder + ": cannot create the folder (" + std::strerror(errno) + ")";
            return;
        }
        // In the same folder and hence normally on the same file system, where rename replaces the
        // target in one step. A failed write therefore leaves an existing file at path as it was.
        const std::string temporary = path + ".tmp";
        errno = 0;
        if (e.cls->Save(temporary.c_str()) == 0) {
            r.error = path + ": cannot write (" + std::strerror(errno != 0 ? errno : EIO) + ")";
            std::remove(temporary.c_str());
            return;
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            // The message is built before the temporary file is removed, as remove may change
            // errno.
            r.error = path + ": cannot write (" + std::strerror(errno) + ")";
            std::remove(temporary.c_str());
            return;
        }
        r.ok = true;
    });
}

// Reading on the calling thread keeps a slow disk from holding up the simulation; the command gets
// its own copy of the text.
DiffResult TuneSim::Diff(const std::string& backup_path) {
    // The file itself is read here; only the comparison needs the class.
    std::ifstream in(backup_path, std::ios::binary);
    if (!in) {
        DiffResult failed;
        failed.error = backup_path + ": " + std::strerror(errno);
        return failed;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    return CallFor<DiffResult>([=](Engine& e, DiffResult& r) {
        // A backup is what Save wrote: "name = value text" or "//name = " for an empty text.
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (number <= 2) continue; // header and module line
            std::string name, value;
            const size_t eq = line.find(" = ");
            // Tested first, because such a line also contains " = " and would otherwise give a
            // name starting with "//". "//shader4 = " has 12 characters, so the name is the 7
            // after the slashes; 5 is the length with an empty name.
            if (line.rfind("//", 0) == 0 && line.size() >= 5 && line.compare(line.size() - 3, 3, " = ") == 0) {
                name = line.substr(2, line.size() - 5);
            } else if (eq != std::string::npos) {
                // Splits at the first " = ", so "a = b = c" gives the name a and the value "b =
                // c".
                name = line.substr(0, eq);
                value = line.substr(eq + 3);
            } else {
                r.error = "line " + std::to_string(number) + " is not a setting";
                return;
            }
            const zarParam* p = e.Find(name);
            if (p == nullptr) continue; // the loader refuses it on restore; here it has nothing to compare
            const std::string current = ValueText(p);
            // The texts are compared exactly, so two spellings of the same number count as a
            // difference.
            if (current != value) r.entries.push_back({p->name, value, current});
        }
        r.ok = true;
    });
}

// Finds the changes by comparing all value texts before and after the load. If the loader refuses
// the file, its reason is in r.error and the list stays empty.
RestoreResult TuneSim::Restore(const std::string& backup_path) {
    return CallFor<RestoreResult>([=](Engine& e, RestoreResult& r) {
        const std::map<std::string, std::string> before = e.Texts();
        if (!zarLoadSettings(e.cls, backup_path.c_str(), zarDemo::FlamerTextCapacity, &r.error)) return;
        for (const auto& entry : e.Texts()) {
            const auto old = before.find(entry.first);
            if (old == before.end() || old->second != entry.second) {
                // The map keys are lower case; the record supplies the name as the plug-in spells
                // it.
                const zarParam* p = e.Find(entry.first);
                r.changed.push_back(p != nullptr ? p->name : entry.first);
            }
        }
        r.ok = true;
        r.generation = ++e.generation;
    });
}

// Returns a copy made under the lock, so the caller can use it while the thread publishes the next
// one.
std::vector<ParamInfo> TuneSim::Params() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return params_;
}

SimStats TuneSim::Stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

// Null until the first frame is published; afterwards the newest one, without waiting.
std::shared_ptr<const Frame> TuneSim::LatestFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_;
}

std::shared_ptr<const Frame> TuneSim::WaitFrame(uint64_t after_seq, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Gives the newest frame and not the next in number: a caller at 4 that returns when 7 is out
    // gets 7 and skips 5 and 6. stopping_ ends the wait early.
    frames_.wait_for(lock, timeout, [&] { return stopping_ || (frame_ && frame_->seq > after_seq); });
    // Tested again because the wait also ends on a stop or a time-out; a newer frame is still
    // handed out after a stop.
    if (frame_ && frame_->seq > after_seq) return frame_;
    return nullptr;
}

} // namespace tune
