// scene.cpp - the range, the sweep, the camera and the counters of the
// flamer demo.
#include "scene/scene.h"

#include "scene/locations.h"
#include "scene/resource_warnings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <strings.h>
#include <unistd.h>


namespace zarScene {

namespace {

// A record matches only when its name and its kind both agree, so the readers below can cast value
// without taking one type's bits for another's. A record of the wrong kind is treated like an
// absent one.
const zarParam* ParamOfKind(zarObjClass* cls, const char* name, int32_t kind) {
    const zarParam* p = cls->GetParam(name);
    return p != nullptr && p->kind == kind ? p : nullptr;
}

float FloatParam(zarObjClass* cls, const char* name, float fallback) {
    const zarParam* p = ParamOfKind(cls, name, PARAM_FLOAT);
    return p != nullptr ? *static_cast<const float*>(p->value) : fallback;
}

int32_t IntParam(zarObjClass* cls, const char* name, int32_t fallback) {
    const zarParam* p = ParamOfKind(cls, name, PARAM_INT);
    return p != nullptr ? *static_cast<const int32_t*>(p->value) : fallback;
}

uint32_t ColorParam(zarObjClass* cls, const char* name, uint32_t fallback) {
    const zarParam* p = ParamOfKind(cls, name, PARAM_COLOR);
    return p != nullptr ? *static_cast<const uint32_t*>(p->value) : fallback;
}

// A string record naming a shader that none of the flamer's roles covers:
// its name ends in "shader" and is not one of shader1..shader4.
bool IsOtherShaderRecord(const char* name) {
    // The length test keeps name + n - 6 inside the string. "shader1" ends in "hader1" and fails
    // the suffix test, while smoke_shader and frozen_shader pass it and are excluded by name,
    // because Begin gives them looks of their own.
    const size_t n = std::strlen(name);
    if (n < 6 || strcasecmp(name + n - 6, "shader") != 0) return false;
    return strcasecmp(name, "smoke_shader") != 0 && strcasecmp(name, "frozen_shader") != 0;
}

std::string TextParam(zarObjClass* cls, const char* name) {
    const zarParam* p = ParamOfKind(cls, name, PARAM_STRING);
    return p != nullptr ? std::string(static_cast<const char*>(p->value)) : std::string();
}

} // namespace

// first_event is the size of the event log before the class took its reference, so older requests
// are left out.
std::vector<std::string> UnknownShaderWarnings(zarObjClass* cls, size_t first_event) {
    std::vector<std::string> warnings;
    const std::vector<zarHost::ShaderEvent>& events = zarHost::ShaderEvents();
    for (size_t i = first_event; i < events.size(); ++i) {
        const zarHost::ShaderEvent& e = events[i];
        if (e.kind != zarHost::ShaderEvent::Create || e.handle != nullptr || e.name.empty()) continue;
        std::string record;
        // The search stops at the first record holding exactly this name. If two records share it,
        // only the first is reported; if none holds it, the line says "a shader".
        for (int32_t k = 0; k < cls->param_count && record.empty(); ++k) {
            const zarParam* p = cls->GetParam(k);
            if (p != nullptr && p->kind == PARAM_STRING && e.name == static_cast<const char*>(p->value)) record = p->name;
        }
        const std::string line = (record.empty() ? std::string("a shader") : record) + " names \"" + e.name +
                                 "\", a shader the engine does not know: nothing is drawn with it";
        if (std::find(warnings.begin(), warnings.end(), line) == warnings.end()) warnings.push_back(line);
    }
    return warnings;
}

bool Scene::Begin(zarWeaponClass* cls, const SceneConfig& config, std::string* error) {
    cls_ = cls;
    config_ = config;
    // With the defaults, 260 frames and -1, this gives 260 * 3 / 5 = 156 firing frames.
    fire_frames_ = FireFramesOf(config.frames, config.fire_frames);
    zarHost::SetRecording(config.keep_statistics);

    // The engine's shader library: the names the class asks for, each with
    // the look of its own description file or of its role's.
    shader_folder_ = config.shader_folder.empty() ? DefaultShaderFolder() : config.shader_folder;
    flame_stream_ = HasFlameStream(cls);
    // The watch is rebuilt here because only now is it known whether the entities Fire returns
    // carry a particle record to read.
    watch_ = StreamWatch(flame_stream_, zarHost::IsAlive);
    int32_t flame_shaders = 0;
    for (const char* name : {"shader1", "shader2", "shader3", "shader4"}) {
        const std::string shader = TextParam(cls, name);
        if (shader.empty()) continue;
        GiveLook(shader, "flame1");
        ++flame_shaders;
    }
    smoke_shader_ = TextParam(cls, "smoke_shader");
    if (!smoke_shader_.empty()) GiveLook(smoke_shader_, "smoke");
    const std::string frozen = TextParam(cls, "frozen_shader");
    if (!frozen.empty()) GiveLook(frozen, "frozen");
    // Another class's own shaders (a spark_shader, say) are drawn as flames.
    for (int32_t i = 0; i < cls->param_count; ++i) {
        const zarParam* p = cls->GetParam(i);
        if (p == nullptr || p->kind != PARAM_STRING || !IsOtherShaderRecord(p->name)) continue;
        const std::string shader = static_cast<const char*>(p->value);
        if (!shader.empty()) GiveLook(shader, "flame1");
    }
    // Hit targets burn on with looks of their own.
    std::string why;
    // A failure here only adds a warning; the run goes on.
    const bool burn_looks = shader_folder_.empty()
                                ? zarHost::SetBurnLooks("", "", &why)
                                : zarHost::SetBurnLooks(shader_folder_ + "/burning.shader",
                                                        shader_folder_ + "/burning_smoke.shader", &why);
    if (!burn_looks) look_warnings_.push_back("burning targets show no flames or smoke: " + why);
    // HasFlameStream asks only that shader1 exists as a string, so a flamer whose four names are
    // all empty is caught here, before the range is built or a reference taken.
    if (flame_stream_ && flame_shaders == 0) {
        if (error != nullptr) *error = "the settings name no flame shader (shader1..shader4), so the flamer cannot fire";
        return false;
    }

    // A new smoke particle is drawn once at age 0: fully faded in and at the
    // whole-degree angle it was given. Only when it fades in over time and
    // turns are later frames told apart from that first one.
    const int32_t smoke_grow = IntParam(cls, "smoke_grow", 0);
    const uint32_t smoke_alpha = ColorParam(cls, "smoke_color", 0) >> 24;
    // A missing record falls back to 0 and makes this false. With an alpha of 128 the middle test
    // reads 2048 >= smoke_grow, so a smoke_grow of 1 to 2048 passes. The signed 64-bit casts keep
    // the comparison from mixing signed and unsigned values.
    smoke_countable_ = !smoke_shader_.empty() && smoke_grow > 0 &&
                       static_cast<int64_t>(smoke_alpha) * 16 >= static_cast<int64_t>(smoke_grow) &&
                       FloatParam(cls, "smoke_ang_speed", 0.0f) != 0.0f;
    start_offset_ = FloatParam(cls, "start_range_min", 0.0f);

    // The range and its row of targets (scene_layout.h).
    for (const LayoutBox& box : kRangeBoxes) zarHost::AddWorldBox(box.min, box.max);
    targets_.clear();
    for (const LayoutTarget& t : kRangeTargets) targets_.push_back({t.name, t.type, t.pos, t.extent});
    for (Target& t : targets_) t.entity = zarHost::SpawnEntity(t.type, t.pos, t.extent);

    // Both sizes must be taken right before AddRef, which loads the class's resources; the two
    // warning lists look only at events from there on. The looks above are registered first so
    // that they are in place when the class asks for its shaders.
    const size_t shader_events = zarHost::ShaderEvents().size();
    const size_t sound_events = zarHost::SoundEvents().size();
    cls_->AddRef();
    unknown_shaders_ = UnknownShaderWarnings(cls_, shader_events);
    missing_sounds_ = UnknownSoundWarnings(cls_, sound_events);
    // Sets a valid muzzle before any step, so a picture drawn now shows the weapon at the sweep's
    // start, yaw -30.
    Aim(0);
    return true;
}

void Scene::GiveLook(const std::string& shader, const char* role) {
    // A name that could leave the folder takes its role's look.
    const bool own_file = shader.find('/') == std::string::npos && shader != "." && shader != "..";
    std::string path = shader_folder_ + "/" + (own_file ? shader : std::string(role)) + ".shader";
    // For a shader "blue" in the role flame1, blue.shader is tried first and flame1.shader stands
    // in when it cannot be read. A file that is readable but rejected below does not fall back to
    // the role; it ends as plain discs.
    if (own_file && access(path.c_str(), R_OK) != 0) path = shader_folder_ + "/" + role + ".shader";
    zarHost::ShaderDescription look;
    // This reason stands when the folder is empty, since the condition below then calls neither
    // function.
    std::string why = "no shader pictures beside the program (share/zarq/shaders)";
    if (!shader_folder_.empty() && zarHost::ReadShaderDescription(path, &look, &why) &&
        zarHost::SetShaderLook(shader.c_str(), path, &why)) {
        zarHost::RegisterShader(shader.c_str(), look.tint);
        return;
    }
    zarHost::RegisterShader(shader.c_str(), 0xFFFFFFFFu);
    zarHost::ClearShaderLook(shader.c_str());
    look_warnings_.push_back("shader \"" + shader + "\" is drawn as plain discs: " + why);
}

// With 156 firing frames the yaw is -30 at frame 0, +30 at frame 78 and -30 again at frame 156,
// where the sweep starts over even though the trigger is released.
void Scene::Aim(int32_t frame) {
    // Left to right and back once over the firing frames, slightly down.
    MuzzleMatrix(SweepYaw(frame, fire_frames_), kSweepPitch, kMuzzlePos, muzzle_);
}

// The call is counted before its result is known; the watch ignores a null result.
void Scene::Fire() {
    ++fires_;
    watch_.Fired(cls_->Fire(muzzle_, kOwner, 1.0f));
}

const FrameStats& Scene::Step() {
    Aim(frame_);
    return RunStep(frame_ < fire_frames_);
}

const FrameStats& Scene::StepFiring() {
    Aim(frame_);
    return RunStep(true);
}

// Holds only until the next step that aims by the sweep, which overwrites the matrix.
void Scene::AimAt(float yaw, float pitch) { MuzzleMatrix(yaw, pitch, kMuzzlePos, muzzle_); }

// yaw and pitch are ignored while sweep is set. The frame number advances either way, so a sweep
// switched back on continues at the current frame's yaw, not where it left off.
const FrameStats& Scene::StepControlled(bool trigger, bool sweep, float yaw, float pitch) {
    if (sweep)
        Aim(frame_);
    else
        AimAt(yaw, pitch);
    return RunStep(trigger);
}

// Fire comes before the engine frame, so a shot is simulated in the same step. The clock stops
// before the counting, which keeps that cost out of sim_ms. The returned reference is to last_,
// which the next step overwrites.
const FrameStats& Scene::RunStep(bool trigger) {
    const auto start = std::chrono::steady_clock::now();
    if (trigger) Fire();
    zarHost::RunFrame();
    const auto end = std::chrono::steady_clock::now();
    AfterFrame(std::chrono::duration<double, std::milli>(end - start).count());
    return last_;
}

void Scene::AfterFrame(double sim_ms) {
    FrameStats s;
    s.frame = frame_;
    s.sim_ms = sim_ms;

    s.live_particles = watch_.AfterFrame();

    const std::vector<zarHost::SpriteDraw>& sprites = zarHost::DrawList();
    s.sprites = static_cast<uint32_t>(sprites.size());
    s.lights = static_cast<uint32_t>(zarHost::LiveLightCount());
    if (smoke_countable_) {
        for (const zarHost::SpriteDraw& d : sprites) {
            // Counts smoke sprites with an alpha byte of 0 and a whole angle from 0 up to but not
            // including 360: 45.0 counts, 45.5 and 360.0 do not.
            if ((d.color >> 24) != 0 || d.shader_name != smoke_shader_) continue;
            if (d.rotation >= 0.0f && d.rotation < 360.0f && d.rotation == std::floor(d.rotation)) ++smoke_made_;
        }
    }
    if (config_.keep_statistics) {
        const std::vector<zarHost::ReceivedMessage>& messages = zarHost::Messages();
        // messages_seen_ carries over between frames, so each message is read once and hits_ is a
        // running total.
        for (; messages_seen_ < messages.size(); ++messages_seen_)
            hits_ += messages[messages_seen_].message == ZARQMSG_DAMAGE ? 1u : 0u;
    }
    s.hits = hits_;
    s.particles_fired = watch_.Emitted();

    // The strict comparison keeps the first frame that reached the peak; peak_frame_ stays -1 if
    // no particle was ever alive.
    if (s.live_particles > peak_particles_) {
        peak_particles_ = s.live_particles;
        peak_frame_ = frame_;
    }
    peak_lights_ = std::max(peak_lights_, s.lights);
    last_ = s;
    // Advanced last, so the statistics above carry the 0-based number of the frame just run.
    ++frame_;
}

zarHost::Camera SceneCamera() {
    return {kRangeCamera.eye, kRangeCamera.target, kRangeCamera.up, kRangeCamera.fov_degrees};
}

zarHost::Image Scene::Draw(uint32_t width, uint32_t height) const {
    // The barrel ends where the particles leave: the muzzle position moved
    // along the firing direction by the nearest start distance.
    const D3DXVECTOR3 dir = {muzzle_[8], muzzle_[9], muzzle_[10]};
    zarHost::WeaponShape weapon;
    // At yaw 0, pitch 0 and a start distance of 10, the nozzle is at (0, 34, 10).
    weapon.nozzle = {muzzle_[12] + dir.x * start_offset_, muzzle_[13] + dir.y * start_offset_,
                     muzzle_[14] + dir.z * start_offset_};
    weapon.dir = dir;
    weapon.up = {muzzle_[4], muzzle_[5], muzzle_[6]};
    weapon.length = 46.0f;
    weapon.visible = true;
    // The shape is handed to the engine, so it must be set before RenderScene is called.
    zarHost::SetWeaponShape(weapon);
    return zarHost::RenderScene(SceneCamera(), width, height);
}

void Scene::Finish() {
    // A second call must do nothing: it would add to the stopped counts again and release a
    // reference already given up.
    if (finished_ || cls_ == nullptr) return;
    finished_ = true;
    for (Target& t : targets_) {
        t.damage = zarHost::DamageReceived(t.entity);
        t.damage_messages = zarHost::DamageMessagesReceived(t.entity);
        if (!config_.keep_statistics) continue;
        for (const zarHost::IntersectionCall& call : zarHost::Intersections())
            t.stopped += call.hit != 0 && call.surface.entity == t.entity ? 1u : 0u;
    }
    // Counted before Release, which ends these streams; EndAll comes after it, because it counts
    // the watched streams that are no longer alive.
    streams_left_ = static_cast<uint32_t>(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).size());
    // The last reference ends the streams still burning.
    cls_->Release();
    streams_released_ = watch_.EndAll();
}

} // namespace zarScene
