// scene.h - the flamer demo's scene, shared by flamer-demo, the live
// tuning server and the benchmark.
//
// A range with a floor, walls and a row of targets; one owner who sweeps the
// flamer across them and holds the trigger for the first part of the run; a
// camera that frames the nozzle, the stream and the targets; and per-frame
// counters read back through the engine's host API. The weapon class comes
// from a loaded plug-in and is driven through zarQHost.h alone.
#ifndef ZAR_SCENE_SCENE_H
#define ZAR_SCENE_SCENE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <zarq/host/zarEngineHost.h>
#include <zarq/zarQHost.h>
#include <zarq/host/zarRenderer.h>

#include "scene/scene_layout.h"
#include "scene/stream_watch.h"

namespace zarScene {

// Owner id of the one who fires.
constexpr uint32_t kOwner = 1;
// Pictures larger than this on a side are refused by the renderer.
constexpr uint32_t kMaxPictureSide = 8192;

struct Target {
    std::string name;
    uint32_t type;
    D3DXVECTOR3 pos, extent;
    zarQEntityRef* entity = nullptr;
    // Filled by Scene::Finish while the entity still lives.
    uint32_t damage_messages = 0;
    int64_t damage = 0;
    uint32_t stopped = 0; // intersection queries that ended on it
};

struct SceneConfig {
    int32_t frames = 260;        // frames simulated
    int32_t fire_frames = -1;    // frames with the trigger held; below 0: three fifths of frames
    bool keep_statistics = true; // false: engine records off (benchmarks), only the stream counters run
    std::string shader_folder;   // the shader pictures; empty: the shipped ones (DefaultShaderFolder)
};

struct FrameStats {
    int32_t frame = 0;            // 0-based
    uint32_t live_particles = 0;  // in every stream after the frame
    uint32_t sprites = 0;         // drawn by the frame's render pass
    uint32_t lights = 0;          // alive after the frame
    uint64_t particles_fired = 0; // so far
    uint64_t hits = 0;            // damage messages so far
    double sim_ms = 0.0;          // Fire and the engine frame
};

// One line per shader name the class asked the engine for, since the first_event-th
// of zarHost::ShaderEvents(), that the engine does not know, naming the record
// that holds it: "shader1 names "x", a shader the engine does not know: ...".
// The plug-in stays silent about such a name; a host says it.
std::vector<std::string> UnknownShaderWarnings(zarObjClass* cls, size_t first_event);

class Scene {
public:
    // Registers the class's shaders with their looks (each shader's own
    // description in the shader folder, else its role's: flame1, smoke, frozen), builds the range and
    // takes the class's reference (which loads its resources). false with the
    // reason when the class cannot fire here.
    bool Begin(zarWeaponClass* cls, const SceneConfig& config, std::string* error);
    // True once every frame of the run has been simulated.
    bool Done() const { return frame_ >= config_.frames; }
    // One frame: aim, fire while the trigger is held, run the engine frame,
    // count what happened.
    const FrameStats& Step();
    // One more frame with the trigger held, aimed by the sweep as in the run
    // (for benchmarks that hold the stream at its peak).
    const FrameStats& StepFiring();
    // One frame with the trigger held or not, aimed by the sweep or at yaw
    // degrees about +y and pitch degrees down (the tuner's own switches).
    const FrameStats& StepControlled(bool trigger, bool sweep, float yaw, float pitch);
    // Turns the muzzle to yaw and pitch degrees at once (seen in the next picture, even while paused).
    void AimAt(float yaw, float pitch);
    // The muzzle's firing direction and position now (rows 2 and 3 of its matrix).
    D3DXVECTOR3 MuzzleDir() const { return {muzzle_[8], muzzle_[9], muzzle_[10]}; }
    D3DXVECTOR3 MuzzlePos() const { return {muzzle_[12], muzzle_[13], muzzle_[14]}; }
    // What the camera sees now, the weapon included.
    zarHost::Image Draw(uint32_t width, uint32_t height) const;
    // Reads every target's damage, then drops the class's reference, which
    // ends any stream still burning.
    void Finish();

    const std::vector<Target>& Targets() const { return targets_; }
    const FrameStats& Last() const { return last_; }
    int32_t FireFrames() const { return fire_frames_; }
    int32_t FramesRun() const { return frame_; }

    // Counters of the whole run.
    uint64_t ParticlesFired() const { return watch_.Emitted(); }
    // Fire calls made with the trigger held, whatever they returned.
    uint64_t Fires() const { return fires_; }
    uint32_t PeakParticles() const { return peak_particles_; }
    int32_t PeakParticlesFrame() const { return peak_frame_; }
    uint32_t PeakLights() const { return peak_lights_; }
    uint64_t SmokeMade() const { return smoke_made_; }
    // False when the settings leave no mark by which a new smoke particle is
    // seen in the draw list (smoke_grow of 0 or below, or too faint to show).
    bool SmokeCountable() const { return smoke_countable_; }
    uint32_t StreamsCreated() const { return watch_.Created(); }
    // Streams that destroyed themselves when their last particle went.
    uint32_t StreamsEnded() const { return watch_.Ended(); }
    // Streams still burning after the last frame, ended by the last Release.
    uint32_t StreamsLeftAtFinish() const { return streams_left_; }
    uint32_t StreamsEndedByRelease() const { return streams_released_; }
    // Whether Fire hands back a flame stream whose record counts particles
    // (otherwise each entity Fire returns counts as one shot, and no particle
    // or smoke is counted).
    bool FlameStream() const { return flame_stream_; }
    // What the class asked the engine for and did not get when it took its
    // first reference (see UnknownShaderWarnings).
    const std::vector<std::string>& UnknownShaders() const { return unknown_shaders_; }
    // The sounds it registered then that the engine could not load (see UnknownSoundWarnings).
    const std::vector<std::string>& MissingSounds() const { return missing_sounds_; }
    // Shaders whose picture could not be read, one line each: they are drawn as plain discs.
    const std::vector<std::string>& LookWarnings() const { return look_warnings_; }

private:
    void GiveLook(const std::string& shader, const char* role);
    void Aim(int32_t frame);
    void Fire();
    // The frame of every Step: fire when the trigger is held, run the engine
    // frame, count what happened; the muzzle is aimed by the caller.
    const FrameStats& RunStep(bool trigger);
    void AfterFrame(double sim_ms);

    zarWeaponClass* cls_ = nullptr;
    SceneConfig config_;
    int32_t fire_frames_ = 0;
    int32_t frame_ = 0;
    std::vector<Target> targets_;
    float muzzle_[16] = {};
    float start_offset_ = 0.0f;
    std::string smoke_shader_;
    std::string shader_folder_;
    bool smoke_countable_ = false;
    bool flame_stream_ = false;
    std::vector<std::string> unknown_shaders_;
    std::vector<std::string> missing_sounds_;
    std::vector<std::string> look_warnings_;

    StreamWatch watch_{false, zarHost::IsAlive}; // what Fire handed back

    FrameStats last_;
    uint64_t fires_ = 0;
    uint32_t peak_particles_ = 0;
    int32_t peak_frame_ = -1;
    uint32_t peak_lights_ = 0;
    uint64_t smoke_made_ = 0;
    uint64_t hits_ = 0;
    size_t messages_seen_ = 0;
    uint32_t streams_left_ = 0;
    uint32_t streams_released_ = 0;
    bool finished_ = false;
};

// The camera Draw looks through; also the listener of the soundtrack.
zarHost::Camera SceneCamera();

} // namespace zarScene

#endif // ZAR_SCENE_SCENE_H
