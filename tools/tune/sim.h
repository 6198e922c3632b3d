// sim.h - the simulation side of flamer-tune.
//
// One thread owns the engine, the loaded plug-in, its class and the demo
// scene. It runs the scene at a fixed step and, while someone watches,
// renders each frame and publishes it. Every other thread talks to it only
// through the members below: they queue a command that the simulation thread
// applies between two frames and wait a bounded time for its result, or they
// read a snapshot the thread has published. Nothing of the engine or the
// plug-in is touched from another thread, except the parameter records'
// names and kinds, which never change.
#ifndef TUNE_SIM_H
#define TUNE_SIM_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scene/param_catalog.h"
#include "tune/audio.h"
#include "tune/names.h"
#include "tune/record.h"
#include "tune/view.h"
#include <zarq/host/zarRenderer.h>

class zarParam;

namespace zarTune {

using Clock = std::chrono::steady_clock;

struct SimOptions {
    std::string plugin_path;   // the wp_flamer.so to load
    std::string settings_path; // loaded at start when it exists; Save writes it
    std::string start_settings_path; // loaded instead while settings_path does not exist (may be empty)
    uint32_t width = 640, height = 360;
    uint32_t seed = 1;
    int32_t frame_ms = 16;     // real time per simulated frame (the engine's step is 16 ticks)
    int32_t run_frames = 480;  // frames of one pass of the scene before it starts again
    int32_t jpeg_quality = 80;
    // How long a request waits for a queued command before it is answered as
    // queued (the command still runs, in order); the tests give more time.
    int32_t command_wait_ms = 100;
    std::string sound_folder;  // where flame_sound is read from (zarHost::SetSoundFolder); empty: silent
    // Told each name a Reload's settings give that the engine cannot resolve
    // (tune/names.h), one line each, on the simulation thread; may be empty.
    std::function<void(const std::string& line)> warn;
};

// One parameter as the page shows it.
struct ParamInfo {
    std::string name;
    int32_t kind = 0;
    std::string value;         // GetValueText now
    std::string default_value; // GetValueText of a fresh class
    std::string group;         // where a designer looks for it
    bool on_reload = false;    // a change takes effect on the next reload only
    std::string when;          // when a change takes effect, in the parameter table's words
    bool reload_pending = false; // value holds a change that waits for Reload
    std::string help;          // what it does, one line
    zarScene::ParamMeta meta;            // ranges, flag and text size from the catalog
    std::string saved;         // the value the settings file holds (as last loaded or saved)
    std::string problem;       // the name it gives did not resolve in this pass (tune/names.h); empty: fine
};

struct TargetStats {
    std::string name;
    uint32_t hits = 0;
    int64_t damage = 0;
};

struct SimStats {
    uint64_t frame = 0;        // simulated frames since start
    int32_t scene_frame = 0;   // frame within the current pass of the scene
    uint64_t rendered = 0;     // frames published since start
    uint32_t particles = 0;    // live particles in every stream
    bool flame_stream = true;  // the class's streams count particles (a flamer)
    uint32_t sprites = 0;
    uint32_t lights = 0;
    std::vector<TargetStats> targets;
    double sim_ms = 0.0;       // Fire and the engine frame, last frame
    double render_ms = 0.0;    // rendering and encoding, last published frame
    double fps = 0.0;          // published frames per second, over the last second; 0 while paused
    bool watched = false;      // someone asked for frames lately, so frames are drawn
    bool loading = false;      // the class is loading its resources (a Reload, a Reset, a new pass)
    double loading_s = 0.0;    // for how long, in seconds
    std::string loading_what;  // what is loaded, e.g. "a pool of 4000 particles"
    double loading_estimate_s = 0.0; // how long it should take, from the last large load; 0 unknown
    uint32_t queued = 0;       // commands waiting for the simulation
    uint64_t saves = 0;        // saves run so far; the last one's outcome follows
    bool last_save_ok = false;
    std::string last_save_error;
    std::string last_save_backup;
    bool paused = false;
    bool firing = true;        // the trigger is held
    bool sweep = true;         // the aim follows the scene's sweep, else the one set
    float aim_yaw = 0.0f, aim_pitch = 2.0f; // the aim set from the page (degrees)
    bool stream_seen = false;  // flame sprites were drawn last frame
    float stream_yaw = 0.0f;   // from the muzzle to their mean position (degrees)
    uint32_t seed = 1;
    uint64_t generation = 0;   // parameter changes applied so far
    int32_t slow = 1;          // slow motion: 1, 2, 4 or 8 real steps' time per step
    double steps_per_second = 0.0; // simulated frames in the last second
    int32_t burst_left = 0;    // frames a single burst still holds the trigger
    Orbit orbit;               // the camera's turn from the scene's own
    uint64_t sprite_pixels = 0; // pixels the last frame's sprites cover at the view's size, overdraw counted
};

// A published frame; never changed once published.
struct Frame {
    uint64_t seq = 0;          // 1, 2, ... in publishing order
    uint64_t generation = 0;   // parameter changes applied before it was rendered
    uint64_t sim_frame = 0;
    zarHost::Image image;
    std::vector<uint8_t> jpeg;
};

// What a parameter write gave.
struct SetResult {
    // Queued: valid, not applied yet (the simulation is busy); Unavailable: not taken.
    enum Status { Ok, Queued, UnknownName, Refused, Unavailable } status = Unavailable;
    bool queued = false;    // as Queued, for the shared waiting code
    std::string error;      // the reason, for everything but Ok
    std::string name;       // the record's own name (the request's may differ in case)
    std::string value;      // the value text after the write
    uint64_t generation = 0; // the change's number: the first frame showing it has at least this
};

struct SaveResult {
    bool ok = false;
    bool queued = false; // taken, still waiting for the simulation; ok and the rest unknown
    std::string error;  // "path: reason"
    std::string backup; // file name of the backup made, empty when there was no file yet
};

struct DiffEntry {
    std::string name;
    std::string backup_value;
    std::string current_value;
};

struct DiffResult {
    bool ok = false;
    bool queued = false; // taken, still waiting for the simulation; ok and the rest unknown
    std::string error;
    std::vector<DiffEntry> entries;
};

// What a control command gave.
struct Outcome {
    bool ok = false;
    bool queued = false; // taken, still waiting for the simulation; ok and the rest unknown
    std::string error;
    bool state = false; // the switch after the command (firing, paused)
    std::vector<NameProblem> unresolved; // Reload: the names that did not resolve
};

struct RestoreResult {
    bool ok = false;
    bool queued = false; // taken, still waiting for the simulation; ok and the rest unknown
    std::string error;
    std::vector<std::string> changed; // parameters whose value text changed
    uint64_t generation = 0;
};

// What WriteRecovery did.
struct RecoveryResult {
    bool ok = false;
    std::string error;
    std::vector<std::string> unsaved; // the parameters that differed from the file; none: nothing written
};

class TuneSim {
public:
    TuneSim();
    ~TuneSim(); // stops the thread, releases the class and unloads the plug-in
    TuneSim(const TuneSim&) = delete;
    TuneSim& operator=(const TuneSim&) = delete;

    // Loads the plug-in, reads the defaults from a fresh class, loads the
    // settings file when it exists and begins the scene. Before Start, on the
    // thread that will later call Stop. false with "path: reason" in *error.
    bool Open(const SimOptions& options, std::string* error);
    // Starts the simulation thread; Stop ends it (also done by the destructor).
    void Start();
    void Stop();

    // ---- commands: applied by the simulation thread, waited for --------------
    // Parses text for the record's kind as the settings loader does and checks
    // it against the catalog's valid range, writes it through the record and
    // calls ParamChanged; nothing is written on error.
    SetResult SetParam(const std::string& name, const std::string& text);
    // The last Release, then AddRef: the scene starts again with the
    // resources loaded from the current values (max_particles, flame_sound).
    // ok is false when the scene could not begin again (error says why).
    Outcome Reload();
    Outcome SetFiring(bool on);
    // Slow motion: each step of the same length taken every slow (1..8) steps' real time.
    Outcome SetSlow(int32_t slow);
    // Holds the trigger for that many frames on top of the Fire switch.
    Outcome Burst(int32_t frames);
    // The camera turned and zoomed about the point the scene looks at (held to tune/view.h's ranges).
    Outcome SetOrbit(const Orbit& orbit);
    // The sweep on or off; state is the sweep after.
    Outcome SetSweep(bool on);
    // Aims the muzzle (held to tune/aim.h's ranges) and turns the sweep off.
    Outcome SetAim(float yaw, float pitch);
    // Pause on, off, or toggled (-1); state is the pause after.
    Outcome SetPaused(int on);
    // One frame while paused (pauses first when running).
    Outcome Step();
    // The scene from its first frame with a new random seed.
    Outcome Reset(uint32_t seed);
    // Backup of the settings file, then Save to it; the old file stays on failure.
    SaveResult Save();
    // Save's format written to path (through a temporary name beside it); the
    // settings file and its backups are left alone.
    SaveResult SaveAs(const std::string& path);
    // After Stop, on the thread that called it: when any value differs from
    // the settings file, every value (waiting ones included) written to path.
    RecoveryResult WriteRecovery(const std::string& path);
    // The parameters whose value in the backup file differs from the current one.
    DiffResult Diff(const std::string& backup_path);
    // Loads the backup through the settings loader: every value or none.
    RestoreResult Restore(const std::string& backup_path);

    // ---- snapshots ------------------------------------------------------------
    std::vector<ParamInfo> Params() const;
    SimStats Stats() const;
    // Frames are drawn only while someone asks for them: each of these asks
    // for the next second. LatestFrame waits up to the command wait for a
    // frame of the current simulation state when the newest one is older.
    std::shared_ptr<const Frame> LatestFrame() const;
    // The first frame newer than after_seq, waiting up to timeout; null on
    // time-out or when the simulation stops.
    std::shared_ptr<const Frame> WaitFrame(uint64_t after_seq, std::chrono::milliseconds timeout) const;

    const SimOptions& Options() const { return options_; }
    // The last seconds of the published frames.
    const FrameRecorder& Recorder() const { return recorder_; }
    // Commands waiting beyond this many are refused as Unavailable.
    static constexpr size_t kMaxQueued = 64;
    // What the plug-in's description file says of its parameters (set by Open).
    const zarScene::ParamCatalog& Catalog() const { return catalog_; }
    // The sound of each simulated frame, heard from the camera (tune_audio.h).
    const AudioQueue& Audio() const { return audio_; }
    // The shaders and sounds the class asked the engine for and did not get in the
    // first pass, one line each (set by Open; see zarScene::ResourceWarnings).
    const std::vector<std::string>& ResourceWarnings() const { return resource_warnings_; }

private:
    struct Engine; // everything only the simulation thread touches

    enum class CallStatus { Done, Queued, Refused };
    // Queues fn for the simulation thread and waits up to the command wait.
    // Queued: it runs later, in order; Refused: the thread is gone or the queue full.
    // With generation, the command takes the next change number (written there).
    CallStatus Call(std::function<void(Engine&)> fn, uint64_t* generation = nullptr);
    template <typename R>
    R CallFor(std::function<void(Engine&, R&)> body, uint64_t* generation = nullptr);
    void Demand() const;
    void BeginLoading(Engine& e);
    void EndLoading();
    void Run();
    void ApplyCommands(std::unique_lock<std::mutex>& lock);
    void Publish(Engine& engine, bool with_frame);

    SimOptions options_;
    zarScene::ParamCatalog catalog_;
    std::vector<std::string> resource_warnings_;
    std::unique_ptr<Engine> engine_;
    std::thread thread_;

    mutable std::mutex mutex_; // guards everything below
    mutable std::condition_variable wake_;   // commands queued, or stop
    mutable std::condition_variable frames_; // a frame published, or stop
    std::deque<std::function<void(Engine&)>> commands_;
    bool running_ = false;
    bool stopping_ = false;
    std::vector<ParamInfo> params_;
    SimStats stats_;
    std::shared_ptr<const Frame> frame_;
    FrameRecorder recorder_; // has its own lock
    uint64_t issued_generation_ = 0; // the last change number handed to a command
    mutable Clock::time_point demand_until_{}; // frames are drawn until then
    bool loading_ = false;
    Clock::time_point loading_since_{};
    std::string loading_what_;
    int64_t loading_particles_ = 0;
    double load_rate_ = 0.0; // particles per second of the last large load
    // The records never change after construction (only their bound values
    // do), so request threads may read their names and kinds to parse values.
    std::vector<zarParam*> records_;
    AudioQueue audio_;       // has its own lock
};

} // namespace zarTune

#endif // TUNE_SIM_H
