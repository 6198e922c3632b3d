// sim.cpp - the simulation thread of flamer-tune and the commands it applies.
#include "tune/sim.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <strings.h>
#include <sys/stat.h>

#include "scene/load_weapon.h"
#include "scene/locations.h"
#include "scene/resource_warnings.h"
#include "scene/scene.h"
#include "tune/aim.h"
#include "tune/backups.h"
#include "tune/jpeg.h"
#include "scene/param_catalog.h"
#include <zarq/host/zarQSettingsLoader.h>

namespace zarTune {

namespace {

std::string ValueText(const zarParam* p) {
    char text[ZAR_PATH_SIZE];
    p->GetValueText(text);
    return text;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Bytes of the value a record is bound to; 0 for kinds without a text form.
size_t FieldBytes(const zarParam* p) {
    switch (p->kind) {
    case PARAM_STRING: return std::max<uint32_t>(zarScene::CatalogTextCapacity(p), 1);
    case PARAM_INT:
    case PARAM_FLOAT:
    case PARAM_COLOR: return 4;
    case PARAM_VEC2: case PARAM_VEC3: case PARAM_VEC4: case PARAM_VEC5:
        return 4u * static_cast<size_t>(p->kind - PARAM_VEC2 + 2);
    case PARAM_IVEC2: case PARAM_IVEC3: case PARAM_IVEC4: case PARAM_IVEC5:
        return 4u * static_cast<size_t>(p->kind - PARAM_IVEC2 + 2);
    default: return 0;
    }
}

std::vector<uint8_t> RawValue(const zarParam* p) {
    const size_t n = p->value != nullptr ? FieldBytes(p) : 0;
    const uint8_t* const at = static_cast<const uint8_t*>(p->value);
    return std::vector<uint8_t>(at, at + n);
}

void WriteRaw(zarParam* p, const std::vector<uint8_t>& bytes) {
    if (p->value != nullptr && !bytes.empty()) std::memcpy(p->value, bytes.data(), bytes.size());
}

// Texts are equal up to their end; the bytes after it carry nothing.
bool SameValue(const zarParam* p, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (p->kind != PARAM_STRING) return a == b;
    return std::strncmp(reinterpret_cast<const char*>(a.data()), reinterpret_cast<const char*>(b.data()),
                        std::min(a.size(), b.size())) == 0;
}

} // namespace

// Everything here belongs to the simulation thread (and to Open and the
// destructor, which run while that thread does not).
struct TuneSim::Engine {
    zarHost::Plugin plugin{};
    zarWeaponClass* cls = nullptr;
    std::unique_ptr<zarScene::Scene> scene;
    bool scene_live = false;   // Begin succeeded and Finish is still to come
    std::string scene_error;   // why the scene could not begin
    std::map<std::string, std::string> defaults; // lower-case name -> value text of a fresh class
    // A change to a value that takes effect on reload waits here, not in its
    // record: the class reads some of them whenever it makes a stream or a
    // new pass begins, and only Reload may bring them in.
    struct Held {
        zarParam* param = nullptr;
        std::vector<uint8_t> bytes;
        std::string text;
    };
    std::map<std::string, Held> pending;  // lower-case name -> the waiting value
    std::vector<zarParam*> reload_params; // the records whose changes wait for Reload
    // Told before and after the class loads its resources, which may take seconds.
    std::function<void(bool)> loading;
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
    uint64_t generation = 0;
    uint64_t frames = 0;
    uint64_t published = 0;
    double sim_ms = 0.0;
    double render_ms = 0.0;
    std::deque<Clock::time_point> publish_times; // of the last second
    uint64_t saves = 0;        // a save answered as queued reports its outcome here
    SaveResult last_save;
    uint32_t width = 640, height = 360;
    int32_t run_frames = 480;
    int32_t jpeg_quality = 80;
    AudioQueue* audio = nullptr; // the sound of each frame stepped
    std::vector<NameProblem> name_problems; // of the current pass
    std::map<std::string, std::string> saved_texts; // the values as the settings file holds them
    int32_t slow = 1;          // real time per step is frame_ms times this: the same step, fewer a second
    int32_t burst_left = 0;    // frames the trigger is still held by a single burst
    Orbit orbit;               // the camera, turned from the page
    uint64_t sprite_pixels = 0; // covered by the last frame's sprites in a picture of the view's size
    std::deque<Clock::time_point> step_times; // of the last second

    zarParam* Find(const std::string& name) const {
        if (name.empty() || name.size() >= ZAR_NAME_SIZE || name.find('\0') != std::string::npos) return nullptr;
        for (int32_t i = 0; i < cls->param_count; ++i) {
            zarParam* p = cls->GetParam(i);
            if (p != nullptr && strcasecmp(p->name, name.c_str()) == 0) return p;
        }
        return nullptr;
    }

    // The value texts as the page shows them: waiting values instead of the loaded ones.
    std::map<std::string, std::string> ShownTexts() const {
        std::map<std::string, std::string> texts = Texts();
        for (const auto& held : pending) texts[held.first] = held.second.text;
        return texts;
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
        scene.reset(new zarScene::Scene());
        zarScene::SceneConfig config;
        config.frames = run_frames;
        // The engine's records grow for a whole pass (the renderer reads the
        // draw list from them); each pass starts from a fresh world.
        config.keep_statistics = true;
        scene_error.clear();
        if (loading) loading(true);
        const NameMarks marks = MarkNames();
        scene_live = scene->Begin(cls, config, &scene_error);
        name_problems = UnresolvedNames(cls, marks);
        if (loading) loading(false);
        flame_shaders.clear();
        const std::map<std::string, std::string> texts = Texts();
        for (const char* key : {"shader1", "shader2", "shader3", "shader4"}) {
            const auto found = texts.find(key);
            if (found != texts.end() && !found->second.empty()) flame_shaders.push_back(found->second);
        }
        dirty = params_dirty = true;
    }

    // The last Release: every stream still burning ends with it.
    void EndPass() {
        if (scene_live) scene->Finish();
        scene_live = false;
    }

    void StepFrame() {
        if (!scene_live) return;
        if (scene->Done()) {
            EndPass();
            BeginPass();
            if (!scene_live) return;
        }
        // A burst holds the trigger on top of the Fire switch for its frames.
        const bool trigger = firing || burst_left > 0;
        if (burst_left > 0) --burst_left;
        sim_ms = scene->StepControlled(trigger, sweep, aim.yaw, aim.pitch).sim_ms;
        stream_seen = StreamYaw(zarHost::DrawList(), flame_shaders, scene->MuzzlePos(), &stream_yaw);
        ++frames;
        const auto now = Clock::now();
        step_times.push_back(now);
        while (!step_times.empty() && now - step_times.front() > std::chrono::seconds(1)) step_times.pop_front();
        audio->MixFrame(frames);
        dirty = true;
    }

    // Runs fn with the waiting values in their records, as if applied (a
    // write, a Save, a restore sees them); afterwards every record of a
    // reload value holds the loaded value again and what differs waits.
    template <typename F>
    void WithPending(F fn) {
        std::vector<std::vector<uint8_t>> applied;
        applied.reserve(reload_params.size());
        for (zarParam* p : reload_params) {
            applied.push_back(RawValue(p));
            const auto held = pending.find(Lower(p->name));
            if (held != pending.end()) WriteRaw(p, held->second.bytes);
        }
        fn();
        for (size_t i = 0; i < reload_params.size(); ++i) {
            zarParam* p = reload_params[i];
            const std::string key = Lower(p->name);
            std::vector<uint8_t> now = RawValue(p);
            if (SameValue(p, now, applied[i])) {
                pending.erase(key);
                continue;
            }
            pending[key] = Held{p, std::move(now), ValueText(p)};
            WriteRaw(p, applied[i]);
        }
    }

    // Reload's part between the last Release and the next first reference.
    void ApplyPending() {
        for (auto& entry : pending) {
            WriteRaw(entry.second.param, entry.second.bytes);
            cls->ParamChanged(entry.second.param);
        }
        pending.clear();
    }

    // The values the page shows, waiting ones included, written to path
    // through a temporary name beside it.
    void SaveTo(const std::string& path, SaveResult* r) {
        const std::string folder = Folder(path);
        if (!zarHost::MakeDirectories(folder)) {
            r->error = folder + ": cannot create the folder (" + std::strerror(errno) + ")";
            return;
        }
        const std::string temporary = path + ".tmp";
        int32_t written = 0;
        errno = 0;
        WithPending([&] { written = cls->Save(temporary.c_str()); });
        if (written == 0) {
            r->error = path + ": cannot write (" + std::strerror(errno != 0 ? errno : EIO) + ")";
            std::remove(temporary.c_str());
            return;
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            r->error = path + ": cannot write (" + std::strerror(errno) + ")";
            std::remove(temporary.c_str());
            return;
        }
        r->ok = true;
    }

    std::string PendingText(const zarParam* p) const {
        const auto held = pending.find(Lower(p->name));
        return held != pending.end() ? held->second.text : ValueText(p);
    }

    zarHost::Camera Camera() const { return OrbitCamera(zarScene::SceneCamera(), orbit); }

    zarHost::Image Draw() {
        if (scene_live && orbit.Default()) return scene->Draw(width, height);
        if (scene_live) {
            // The scene places the weapon as it draws; a picture of a few
            // pixels does that, and the orbit's camera draws the frame.
            scene->Draw(16, 9);
            return zarHost::RenderScene(Camera(), width, height);
        }
        zarHost::Image image;
        image.width = width;
        image.height = height;
        image.rgb.assign(static_cast<size_t>(width) * height * 3, 24);
        zarHost::DrawCaption(image, "no scene: " + scene_error);
        return image;
    }
};

TuneSim::TuneSim() : engine_(new Engine()) {}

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

bool TuneSim::Open(const SimOptions& options, std::string* error) {
    options_ = options;
    Engine& e = *engine_;
    e.seed = options.seed;
    e.width = options.width;
    e.height = options.height;
    e.run_frames = std::max(options.run_frames, 2);
    e.jpeg_quality = options.jpeg_quality;
    e.audio = &audio_;
    recorder_.SetFrameMs(options.frame_ms);
    if (options.settings_path.size() > zarScene::kMaxSettingsPath) {
        *error = options.settings_path + ": path too long for its backup names";
        return false;
    }
    zarHost::Reset(e.seed);
    zarHost::SetSoundFolder(options.sound_folder);
    // A settings file that does not load stops the start: saving over it later would lose it.
    zarScene::WeaponSettings settings;
    settings.module_file = options.settings_path;
    settings.file = FileExists(options.settings_path) ? options.settings_path : options.start_settings_path;
    zarScene::LoadedWeapon weapon;
    if (!zarScene::LoadWeapon(options.plugin_path, settings, &weapon, error)) return false;
    e.plugin = weapon.plugin;
    e.cls = weapon.cls;
    // The description file beside the plug-in, when the build made one.
    catalog_ = weapon.catalog;
    // Defaults are what the class held before any setting reached it.
    for (const auto& d : weapon.defaults) e.defaults[Lower(d.first)] = d.second;
    for (int32_t i = 0; i < e.cls->param_count; ++i) {
        zarParam* p = e.cls->GetParam(i);
        if (p == nullptr) continue;
        records_.push_back(p);
        if (catalog_.Lookup(p->name, p->kind).on_reload) e.reload_params.push_back(p);
    }
    e.BeginPass();
    if (e.scene_live) resource_warnings_ = zarScene::ResourceWarnings(*e.scene);
    e.saved_texts = e.ShownTexts();
    Publish(e, true);
    e.loading = [this](bool begins) {
        if (begins)
            BeginLoading(*engine_);
        else
            EndLoading();
    };
    return true;
}

void TuneSim::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    running_ = true;
    stopping_ = false;
    audio_.Open();
    thread_ = std::thread([this] { Run(); });
}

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

void TuneSim::ApplyCommands(std::unique_lock<std::mutex>& lock) {
    while (!commands_.empty()) {
        std::function<void(Engine&)> command = std::move(commands_.front());
        commands_.pop_front();
        lock.unlock();
        command(*engine_);
        engine_->dirty = engine_->params_dirty = true;
        lock.lock();
    }
}

void TuneSim::Demand() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        demand_until_ = Clock::now() + std::chrono::seconds(1);
    }
    wake_.notify_all();
}

void TuneSim::Run() {
    Engine& e = *engine_;
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        ApplyCommands(lock);
        const auto now = Clock::now();
        const bool watched = now < demand_until_;
        const bool frame_due = !e.paused && now >= next;
        if (frame_due || (e.paused && e.dirty && watched)) {
            lock.unlock();
            if (frame_due) e.StepFrame();
            // Nobody watching: the scene goes on, only its pictures are skipped.
            Publish(e, watched);
            lock.lock();
            if (frame_due) {
                // Slow motion: the same step, taken less often.
                const auto step = std::chrono::milliseconds(std::max(options_.frame_ms, 1) * e.slow);
                next += step;
                // Behind by more than a few frames (a slow machine, a debugger):
                // the simulation slows down instead of racing to catch up.
                if (Clock::now() - next > 4 * step) next = Clock::now();
            }
            continue;
        }
        // Stop may have come while a command or a frame ran unlocked: waiting
        // now, paused, would wait for a wake-up that was already given.
        if (!commands_.empty() || stopping_) continue;
        if (e.paused)
            wake_.wait(lock);
        else
            wake_.wait_until(lock, next);
    }
    frames_.notify_all();
}

void TuneSim::Publish(Engine& e, bool with_frame) {
    std::shared_ptr<Frame> frame;
    const auto now = Clock::now();
    if (with_frame) {
        // What the frame's sprites cost: counted only for frames someone watches.
        e.sprite_pixels = SpritePixels(zarHost::DrawList(), e.Camera(), e.width, e.height);
        frame = std::make_shared<Frame>();
        frame->generation = e.generation;
        frame->sim_frame = e.frames;
        frame->image = e.Draw();
        frame->jpeg = EncodeJpeg(frame->image, e.jpeg_quality);
        e.render_ms = Ms(Clock::now() - now);
        recorder_.Offer(frame->image);
        e.dirty = false;
        ++e.published;
        e.publish_times.push_back(now);
    }
    while (!e.publish_times.empty() && now - e.publish_times.front() > std::chrono::seconds(1))
        e.publish_times.pop_front();
    SimStats stats;
    stats.frame = e.frames;
    stats.rendered = e.published;
    if (e.scene_live) {
        const zarScene::FrameStats& last = e.scene->Last();
        stats.scene_frame = e.scene->FramesRun();
        stats.particles = last.live_particles;
        stats.flame_stream = e.scene->FlameStream();
        stats.sprites = last.sprites;
        stats.lights = last.lights;
        for (const zarScene::Target& t : e.scene->Targets())
            stats.targets.push_back({t.name, zarHost::DamageMessagesReceived(t.entity), zarHost::DamageReceived(t.entity)});
    }
    stats.sim_ms = e.sim_ms;
    stats.render_ms = e.render_ms;
    stats.fps = e.paused ? 0.0 : static_cast<double>(e.publish_times.size());
    stats.paused = e.paused;
    stats.firing = e.firing;
    stats.sweep = e.sweep;
    stats.aim_yaw = e.aim.yaw;
    stats.aim_pitch = e.aim.pitch;
    stats.stream_seen = e.stream_seen;
    stats.stream_yaw = e.stream_yaw;
    stats.seed = e.seed;
    stats.generation = e.generation;
    stats.slow = e.slow;
    stats.steps_per_second = static_cast<double>(e.step_times.size());
    stats.burst_left = e.burst_left;
    stats.orbit = e.orbit;
    stats.sprite_pixels = e.sprite_pixels;
    stats.saves = e.saves;
    stats.last_save_ok = e.last_save.ok;
    stats.last_save_error = e.last_save.error;
    stats.last_save_backup = e.last_save.backup;

    std::vector<ParamInfo> params;
    const bool params_dirty = e.params_dirty;
    if (params_dirty) {
        for (int32_t i = 0; i < e.cls->param_count; ++i) {
            const zarParam* p = e.cls->GetParam(i);
            if (p == nullptr) continue;
            ParamInfo info;
            info.name = p->name;
            info.kind = p->kind;
            info.value = e.PendingText(p);
            const std::string key = Lower(p->name);
            info.default_value = e.defaults[key];
            const zarScene::ParamMeta meta = catalog_.Lookup(p->name, p->kind);
            info.meta = meta;
            info.group = meta.group;
            info.on_reload = meta.on_reload;
            info.when = meta.when;
            info.help = meta.help;
            info.reload_pending = e.pending.count(key) != 0;
            const auto saved = e.saved_texts.find(key);
            info.saved = saved != e.saved_texts.end() ? saved->second : info.value;
            for (const NameProblem& n : e.name_problems)
                if (strcasecmp(n.param.c_str(), p->name) == 0) info.problem = n.problem;
            params.push_back(std::move(info));
        }
        e.params_dirty = false;
    }

    std::lock_guard<std::mutex> lock(mutex_);
    if (frame) {
        frame->seq = frame_ ? frame_->seq + 1 : 1;
        frame_ = frame;
    }
    stats_ = std::move(stats);
    if (params_dirty) params_ = std::move(params);
    if (frame) frames_.notify_all();
}

TuneSim::CallStatus TuneSim::Call(std::function<void(Engine&)> fn, uint64_t* generation) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    const auto done = std::make_shared<Done>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ || stopping_ || commands_.size() >= kMaxQueued) return CallStatus::Refused;
        // Change numbers are handed out as commands are queued, so a reply that
        // does not wait for its command still names the frames that will show it.
        const uint64_t number = generation != nullptr ? ++issued_generation_ : 0;
        if (generation != nullptr) *generation = number;
        commands_.push_back([this, done, fn, number](Engine& e) {
            if (number != 0) e.generation = number;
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
    const auto wait = std::chrono::milliseconds(std::max(options_.command_wait_ms, 0));
    return done->cv.wait_for(lock, wait, [&] { return done->done; }) ? CallStatus::Done : CallStatus::Queued;
}

// Results live in shared boxes: a command that ran too late still writes
// somewhere valid after its caller has given up.
template <typename R>
R TuneSim::CallFor(std::function<void(Engine&, R&)> body, uint64_t* generation) {
    const auto box = std::make_shared<R>();
    const CallStatus status = Call([box, body](Engine& e) { body(e, *box); }, generation);
    if (status == CallStatus::Done) return *box;
    R later;
    later.queued = status == CallStatus::Queued;
    later.error = later.queued ? "the simulation is busy; the command runs when it is free"
                               : "the simulation is not taking commands now";
    return later;
}

SetResult TuneSim::SetParam(const std::string& name, const std::string& text) {
    // Parsed here from the record's name and kind, so a refusal never waits
    // for the simulation.
    zarParam* p = nullptr;
    if (!name.empty() && name.size() < ZAR_NAME_SIZE && name.find('\0') == std::string::npos)
        for (zarParam* r : records_)
            if (strcasecmp(r->name, name.c_str()) == 0) p = r;
    SetResult r;
    if (p == nullptr) {
        r.status = SetResult::UnknownName;
        r.error = "unknown parameter \"" + name + "\"";
        return r;
    }
    if (text.find('\0') != std::string::npos) {
        r.status = SetResult::Refused;
        r.error = "the value contains a NUL byte";
        return r;
    }
    r.error = catalog_.Check(p, text);
    if (!r.error.empty()) {
        r.status = SetResult::Refused;
        return r;
    }
    const zarScene::CurrentCatalog current(&catalog_);
    zarParamValue value;
    if (!zarParseParamValue(p, text.c_str(), zarScene::CatalogTextCapacity, &value, &r.error)) {
        r.status = SetResult::Refused;
        return r;
    }
    uint64_t generation = 0;
    SetResult done = CallFor<SetResult>(
        [=](Engine& e, SetResult& out) {
            e.WithPending([&] { zarApplyParamValue(e.cls, p, value); });
            out.status = SetResult::Ok;
            out.name = p->name;
            out.value = e.PendingText(p);
            out.generation = e.generation;
        },
        &generation);
    if (done.queued) {
        done.status = SetResult::Queued;
        done.name = p->name;
        done.value = text;
        done.generation = generation;
    }
    return done;
}

void TuneSim::BeginLoading(Engine& e) {
    int64_t particles = -1;
    for (const zarParam* p : e.reload_params)
        if (strcasecmp(p->name, "max_particles") == 0 && p->value != nullptr)
            particles = *static_cast<const int32_t*>(p->value);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loading_ = true;
        loading_since_ = Clock::now();
        loading_particles_ = particles;
        loading_what_ = "the resources, a pool of " + std::to_string(particles) + " particles";
    }
    Publish(e, false);
}

void TuneSim::EndLoading() {
    std::lock_guard<std::mutex> lock(mutex_);
    loading_ = false;
    // The pool's size sets the time; large pools give the rate for the next estimate.
    const double seconds = std::chrono::duration<double>(Clock::now() - loading_since_).count();
    if (loading_particles_ >= 100000 && seconds > 0.0)
        load_rate_ = static_cast<double>(loading_particles_) / seconds;
}

Outcome TuneSim::Reload() {
    uint64_t generation = 0;
    return CallFor<Outcome>(
        [this](Engine& e, Outcome& r) {
            e.EndPass();
            e.ApplyPending();
            e.BeginPass();
            r.ok = e.scene_live;
            r.error = e.scene_error;
            r.unresolved = e.name_problems;
            if (options_.warn)
                for (const NameProblem& n : e.name_problems) options_.warn(n.problem);
        },
        &generation);
}

Outcome TuneSim::SetFiring(bool on) {
    return CallFor<Outcome>([on](Engine& e, Outcome& r) {
        e.firing = on;
        r.state = on;
        r.ok = true;
    });
}

Outcome TuneSim::SetSlow(int32_t slow) {
    return CallFor<Outcome>([slow](Engine& e, Outcome& r) {
        e.slow = slow;
        r.ok = true;
    });
}

Outcome TuneSim::Burst(int32_t frames) {
    return CallFor<Outcome>([frames](Engine& e, Outcome& r) {
        e.burst_left = frames;
        r.ok = true;
    });
}

Outcome TuneSim::SetOrbit(const Orbit& orbit) {
    const Orbit held = ClampOrbit(orbit);
    return CallFor<Outcome>([held](Engine& e, Outcome& r) {
        e.orbit = held;
        r.ok = true;
    });
}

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
        if (e.scene_live) e.scene->AimAt(e.aim.yaw, e.aim.pitch);
        r.state = false;
        r.ok = true;
    });
}

Outcome TuneSim::SetPaused(int on) {
    return CallFor<Outcome>([on](Engine& e, Outcome& r) {
        e.paused = on < 0 ? !e.paused : on != 0;
        r.state = e.paused;
        r.ok = true;
    });
}

Outcome TuneSim::Step() {
    return CallFor<Outcome>([](Engine& e, Outcome& r) {
        e.paused = true;
        e.StepFrame();
        r.ok = r.state = true;
    });
}

Outcome TuneSim::Reset(uint32_t seed) {
    uint64_t generation = 0;
    return CallFor<Outcome>(
        [seed](Engine& e, Outcome& r) {
            e.EndPass();
            e.seed = seed;
            e.BeginPass();
            r.ok = e.scene_live;
            r.error = e.scene_error;
        },
        &generation);
}

SaveResult TuneSim::Save() {
    const std::string path = options_.settings_path;
    const auto save = [=](Engine& e, SaveResult& r) {
        const std::string folder = Folder(path);
        if (!zarHost::MakeDirectories(folder)) {
            r.error = folder + ": cannot create the folder (" + std::strerror(errno) + ")";
            return;
        }
        if (FileExists(path)) {
            // The copy must exist before the file changes, or a save could lose the old values.
            errno = 0;
            if (e.cls->Backup() == 0) {
                r.error = path + ": backup failed (" + std::strerror(errno != 0 ? errno : EIO) + "); nothing saved";
                return;
            }
            const std::vector<BackupInfo> backups = ListBackups(path);
            if (!backups.empty()) r.backup = backups.front().name;
        }
        // The file holds what the page shows, values waiting for Reload included.
        int32_t saved = 0;
        errno = 0;
        e.WithPending([&] { saved = e.cls->Save(nullptr); });
        if (saved == 0) {
            r.error = path + ": cannot write (" + std::strerror(errno != 0 ? errno : EIO) + "); the old file stays";
            return;
        }
        e.saved_texts = e.ShownTexts();
        r.ok = true;
    };
    // A save answered as queued reports its outcome in the stats.
    return CallFor<SaveResult>([save](Engine& e, SaveResult& r) {
        save(e, r);
        ++e.saves;
        e.last_save = r;
    });
}

SaveResult TuneSim::SaveAs(const std::string& path) {
    return CallFor<SaveResult>([=](Engine& e, SaveResult& r) { e.SaveTo(path, &r); });
}

RecoveryResult TuneSim::WriteRecovery(const std::string& path) {
    RecoveryResult r;
    Engine& e = *engine_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) {
            r.error = "the simulation still runs";
            return r;
        }
    }
    const std::map<std::string, std::string> now = e.ShownTexts();
    for (const auto& entry : now) {
        const auto saved = e.saved_texts.find(entry.first);
        if (saved == e.saved_texts.end() || saved->second != entry.second) {
            const zarParam* p = e.Find(entry.first);
            r.unsaved.push_back(p != nullptr ? p->name : entry.first);
        }
    }
    if (r.unsaved.empty()) {
        r.ok = true;
        return r;
    }
    SaveResult saved;
    e.SaveTo(path, &saved);
    r.ok = saved.ok;
    r.error = saved.error;
    return r;
}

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
            if (line.rfind("//", 0) == 0 && line.size() >= 5 && line.compare(line.size() - 3, 3, " = ") == 0) {
                name = line.substr(2, line.size() - 5);
            } else if (eq != std::string::npos) {
                name = line.substr(0, eq);
                value = line.substr(eq + 3);
            } else {
                r.error = "line " + std::to_string(number) + " is not a setting";
                return;
            }
            const zarParam* p = e.Find(name);
            if (p == nullptr) continue; // the loader refuses it on restore; here it has nothing to compare
            const std::string current = e.PendingText(p);
            if (current != value) r.entries.push_back({p->name, value, current});
        }
        r.ok = true;
    });
}

RestoreResult TuneSim::Restore(const std::string& backup_path) {
    uint64_t generation = 0;
    return CallFor<RestoreResult>(
        [=](Engine& e, RestoreResult& r) {
            const std::map<std::string, std::string> before = e.ShownTexts();
            const zarScene::CurrentCatalog current(&catalog_);
            bool loaded = false;
            e.WithPending([&] {
                loaded = zarLoadSettings(e.cls, backup_path.c_str(), zarScene::CatalogTextCapacity, &r.error);
            });
            if (!loaded) return;
            for (const auto& entry : e.ShownTexts()) {
                const auto old = before.find(entry.first);
                if (old == before.end() || old->second != entry.second) {
                    const zarParam* p = e.Find(entry.first);
                    r.changed.push_back(p != nullptr ? p->name : entry.first);
                }
            }
            r.ok = true;
            r.generation = e.generation;
        },
        &generation);
}

std::vector<ParamInfo> TuneSim::Params() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return params_;
}

SimStats TuneSim::Stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    SimStats stats = stats_;
    stats.watched = Clock::now() < demand_until_;
    stats.loading = loading_;
    stats.loading_s = loading_ ? std::chrono::duration<double>(Clock::now() - loading_since_).count() : 0.0;
    stats.loading_what = loading_ ? loading_what_ : std::string();
    if (loading_ && load_rate_ > 0.0) stats.loading_estimate_s = static_cast<double>(loading_particles_) / load_rate_;
    stats.queued = static_cast<uint32_t>(commands_.size());
    return stats;
}

std::shared_ptr<const Frame> TuneSim::LatestFrame() const {
    Demand();
    std::unique_lock<std::mutex> lock(mutex_);
    // A picture of the scene as it is now, when one comes within the command wait.
    const auto current = [&] {
        return stopping_ || (frame_ && frame_->sim_frame >= stats_.frame && frame_->generation >= stats_.generation);
    };
    frames_.wait_for(lock, std::chrono::milliseconds(std::max(options_.command_wait_ms, 0)), current);
    return frame_;
}

std::shared_ptr<const Frame> TuneSim::WaitFrame(uint64_t after_seq, std::chrono::milliseconds timeout) const {
    Demand();
    std::unique_lock<std::mutex> lock(mutex_);
    frames_.wait_for(lock, timeout, [&] { return stopping_ || (frame_ && frame_->seq > after_seq); });
    if (frame_ && frame_->seq > after_seq) return frame_;
    return nullptr;
}

} // namespace zarTune
