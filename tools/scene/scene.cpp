// scene.cpp - the range, the sweep, the camera and the counters of the
// flamer demo.
#include "scene/scene.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstring>

#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Data-only parameter tables: the text field sizes a host must respect.
#include "wpFlamer/wpFlamerParams.h"
#include <zarq/zarWeaponParams.h>

namespace zarDemo {

namespace {

constexpr float kPi = 3.14159265f;

// The flame stream's data block as the plug-in documents it: owner, oldest and
// newest particle, particle count, class, emissions so far, timer channel,
// sound stream. The host only reads it, and only the two counters.
struct StreamRecordView {
    uint32_t owner;
    const void* head;
    const void* tail;
    int32_t num_particles;
    const void* flamer;
    int32_t next_id;
    int32_t timer;
    const void* sound_stream;
};
#if ZARQ_POINTER_64
static_assert(sizeof(StreamRecordView) == 56, "flame stream record on 64-bit");
#else
static_assert(sizeof(StreamRecordView) == 32, "flame stream record on 32-bit");
#endif

const StreamRecordView* StreamRecord(zarQEntityRef* stream) {
    return static_cast<const StreamRecordView*>(zarQWorld_GetEntityData(stream));
}

// The muzzle at pos turned by yaw degrees about +y and pitch degrees down;
// rows: x axis, y axis, firing direction, position.
void Muzzle(float yaw_degrees, float pitch_degrees, D3DXVECTOR3 pos, float m[16]) {
    const float a = yaw_degrees * kPi / 180.0f;
    const float b = pitch_degrees * kPi / 180.0f;
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // z = (sa*cb, -sb, ca*cb), x = (ca, 0, -sa), y = z x x.
    const float rows[16] = {ca,           0.0f,  -sa,          0.0f,  //
                            sa * sb,      cb,    ca * sb,      0.0f,  //
                            sa * cb,      -sb,   ca * cb,      0.0f,  //
                            pos.x,        pos.y, pos.z,        1.0f};
    std::memcpy(m, rows, sizeof rows);
}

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

std::string TextParam(zarObjClass* cls, const char* name) {
    const zarParam* p = ParamOfKind(cls, name, PARAM_STRING);
    return p != nullptr ? std::string(static_cast<const char*>(p->value)) : std::string();
}

std::string Dirname(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

uint32_t FlamerTextCapacity(const zarParam* param) {
    if (param == nullptr || param->kind != PARAM_STRING) return 0;
    // The field sizes come from the classes' own parameter tables.
#define ZAR_DEMO_TEXT_CAPACITY(member_, name_, kind_, capacity_, ...) \
    if ((kind_) == PARAM_STRING && strcasecmp(param->name, name_) == 0) return (capacity_);
    ZAR_WEAPON_PARAMS(ZAR_DEMO_TEXT_CAPACITY)
    WP_FLAMER_PARAMS(ZAR_DEMO_TEXT_CAPACITY)
#undef ZAR_DEMO_TEXT_CAPACITY
    return 0;
}

std::vector<std::pair<std::string, std::string>> ParamTexts(zarObjClass* cls) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (int32_t i = 0; i < cls->param_count; ++i) {
        const zarParam* p = cls->GetParam(i);
        if (p == nullptr) continue;
        char text[ZAR_PATH_SIZE];
        p->GetValueText(text);
        texts.emplace_back(p->name, text);
    }
    return texts;
}

std::vector<std::string> ChangedParams(const std::vector<std::pair<std::string, std::string>>& before,
                                       const std::vector<std::pair<std::string, std::string>>& now) {
    std::vector<std::string> changed;
    for (const auto& entry : now) {
        const auto old = std::find_if(before.begin(), before.end(),
                                      [&](const std::pair<std::string, std::string>& b) { return b.first == entry.first; });
        if (old == before.end() || old->second != entry.second) changed.push_back(entry.first + " " + entry.second);
    }
    return changed;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    return values[mid];
}

std::string FindBesideExecutable(const std::vector<std::string>& relative_paths) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    exe[n] = '\0';
    const std::string dir = Dirname(exe);
    for (const std::string& relative : relative_paths) {
        const std::string candidate = dir + "/" + relative;
        if (IsRegularFile(candidate)) return candidate;
    }
    return std::string();
}

std::string DefaultPluginPath() {
    // Beside the program, the build root one folder up, the installed library folder.
    return FindBesideExecutable({"wp_flamer.so", "../wp_flamer.so", "../" ZARQ_INSTALL_LIBDIR "/zarq/wp_flamer.so"});
}

std::string DefaultSettingsPath() {
    // Installed: share/zarq/ beside bin/; the build tree links its share/zarq to data/.
    return FindBesideExecutable({"../" ZARQ_INSTALL_DATADIR "/zarq/flamer.txt"});
}

namespace {

// Every folder of path up to its last slash, made when missing; false with errno set.
bool MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// from's bytes into to, written under a temporary name and renamed when whole.
bool CopyFile(const std::string& from, const std::string& to, std::string* error) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        *error = from + ": " + std::strerror(errno);
        return false;
    }
    const std::string partial = to + ".partial";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        *error = partial + ": " + std::strerror(errno);
        std::fclose(in);
        return false;
    }
    char buffer[4096];
    bool ok = true;
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) ok = ok && std::fwrite(buffer, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(partial.c_str(), to.c_str()) != 0) {
        *error = to + ": " + std::strerror(errno != 0 ? errno : EIO);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string UserSettingsPath(std::string* error) {
    const char* const config = std::getenv("XDG_CONFIG_HOME");
    const char* const home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/zarq/flamer.txt";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/zarq/flamer.txt";
    *error = "neither XDG_CONFIG_HOME nor HOME names a folder for the settings; give --settings FILE";
    return std::string();
}

bool PrepareUserSettings(const std::string& path, const std::string& shipped, std::string* error) {
    if (!MakeFolders(path)) {
        *error = Dirname(path) + ": " + std::strerror(errno);
        return false;
    }
    return IsRegularFile(path) || shipped.empty() || CopyFile(shipped, path, error);
}

bool Scene::Begin(zarWeaponClass* cls, const SceneConfig& config, std::string* error) {
    cls_ = cls;
    config_ = config;
    fire_frames_ = config.fire_frames >= 0 ? std::min(config.fire_frames, config.frames)
                                        : std::max<int32_t>(std::min<int32_t>(config.frames, 1), config.frames * 3 / 5);
    zarHost::SetRecording(config.keep_statistics);

    // The engine's shader library: the names the class asks for, each painted
    // in the look of its role.
    int32_t flame_shaders = 0;
    for (const char* name : {"shader1", "shader2", "shader3", "shader4"}) {
        const std::string shader = TextParam(cls, name);
        if (shader.empty()) continue;
        zarHost::RegisterShader(shader.c_str(), 0xFFFFB060u);
        zarHost::SetShaderLook(shader.c_str(), zarHost::SpriteLook::Flame);
        ++flame_shaders;
    }
    smoke_shader_ = TextParam(cls, "smoke_shader");
    if (!smoke_shader_.empty()) {
        zarHost::RegisterShader(smoke_shader_.c_str(), 0xC0A0A0A0u);
        zarHost::SetShaderLook(smoke_shader_.c_str(), zarHost::SpriteLook::Smoke);
    }
    const std::string frozen = TextParam(cls, "frozen_shader");
    if (!frozen.empty()) {
        zarHost::RegisterShader(frozen.c_str(), 0xFFFF6020u);
        zarHost::SetShaderLook(frozen.c_str(), zarHost::SpriteLook::Embers);
    }
    if (flame_shaders == 0) {
        if (error != nullptr) *error = "the settings name no flame shader (shader1..shader4), so the flamer cannot fire";
        return false;
    }

    // A new smoke particle is drawn once at age 0: fully faded in and at the
    // whole-degree angle it was given. Only when it fades in over time and
    // turns are later frames told apart from that first one.
    const int32_t smoke_grow = IntParam(cls, "smoke_grow", 0);
    const uint32_t smoke_alpha = ColorParam(cls, "smoke_color", 0) >> 24;
    smoke_countable_ = !smoke_shader_.empty() && smoke_grow > 0 &&
                       static_cast<int64_t>(smoke_alpha) * 16 >= static_cast<int64_t>(smoke_grow) &&
                       FloatParam(cls, "smoke_ang_speed", 0.0f) != 0.0f;
    start_offset_ = FloatParam(cls, "start_range_min", 0.0f);

    // The range: floor, back wall, a side wall, a low step; a row of targets.
    zarHost::AddWorldBox({-700.0f, -20.0f, -300.0f}, {700.0f, 0.0f, 1000.0f});
    zarHost::AddWorldBox({-700.0f, 0.0f, 760.0f}, {700.0f, 260.0f, 800.0f});
    zarHost::AddWorldBox({420.0f, 0.0f, 60.0f}, {450.0f, 160.0f, 760.0f});
    zarHost::AddWorldBox({-380.0f, 0.0f, 520.0f}, {-120.0f, 12.0f, 640.0f});
    targets_ = {
        {"crate, far left (type A)", ZARQTYPE_BURNABLE_A, {-170.0f, 30.0f, 340.0f}, {28.0f, 30.0f, 28.0f}},
        {"barrel, left (type B)", ZARQTYPE_BURNABLE_B, {-80.0f, 35.0f, 300.0f}, {20.0f, 35.0f, 20.0f}},
        {"stone block (fireproof)", 0x00000001u, {10.0f, 25.0f, 280.0f}, {25.0f, 25.0f, 25.0f}},
        {"crate, right (type A)", ZARQTYPE_BURNABLE_A, {100.0f, 30.0f, 320.0f}, {28.0f, 30.0f, 28.0f}},
        {"barrel, far right (type B)", ZARQTYPE_BURNABLE_B, {190.0f, 35.0f, 370.0f}, {20.0f, 35.0f, 20.0f}},
    };
    for (Target& t : targets_) t.entity = zarHost::SpawnEntity(t.type, t.pos, t.extent);

    cls_->AddRef();
    Aim(0);
    return true;
}

void Scene::Aim(int32_t frame) {
    // Left to right and back once over the firing frames, slightly down.
    const int32_t period = std::max<int32_t>(fire_frames_, 2);
    const float phase = static_cast<float>(frame % period) / static_cast<float>(period);
    const float yaw = -30.0f + 60.0f * (0.5f - 0.5f * std::cos(2.0f * kPi * phase));
    Muzzle(yaw, 2.0f, kMuzzlePos, muzzle_);
}

void Scene::Fire() {
    zarQEntityRef* const stream = cls_->Fire(muzzle_, kOwner, 1.0f);
    if (stream == nullptr) return;
    if (stream != stream_) {
        // A stream the owner did not have before: its count starts at 0.
        stream_ = stream;
        stream_emitted_ = 0;
        if (std::find(live_streams_.begin(), live_streams_.end(), stream) == live_streams_.end()) {
            live_streams_.push_back(stream);
            ++streams_created_;
        }
    }
    // Particles are counted by the stream itself as it emits them.
    const int32_t emitted = StreamRecord(stream)->next_id;
    fired_ += static_cast<uint32_t>(emitted - stream_emitted_);
    stream_emitted_ = emitted;
}

const FrameStats& Scene::Step() {
    Aim(frame_);
    const auto start = std::chrono::steady_clock::now();
    if (frame_ < fire_frames_) Fire();
    zarHost::RunFrame();
    const auto end = std::chrono::steady_clock::now();
    AfterFrame(std::chrono::duration<double, std::milli>(end - start).count());
    return last_;
}

const FrameStats& Scene::StepFiring() {
    Aim(frame_);
    const auto start = std::chrono::steady_clock::now();
    Fire();
    zarHost::RunFrame();
    const auto end = std::chrono::steady_clock::now();
    AfterFrame(std::chrono::duration<double, std::milli>(end - start).count());
    return last_;
}

const FrameStats& Scene::StepIdle() {
    Aim(frame_);
    const auto start = std::chrono::steady_clock::now();
    zarHost::RunFrame();
    const auto end = std::chrono::steady_clock::now();
    AfterFrame(std::chrono::duration<double, std::milli>(end - start).count());
    return last_;
}

void Scene::AimAt(float yaw, float pitch) { Muzzle(yaw, pitch, kMuzzlePos, muzzle_); }

const FrameStats& Scene::StepControlled(bool trigger, bool sweep, float yaw, float pitch) {
    if (sweep)
        Aim(frame_);
    else
        AimAt(yaw, pitch);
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

    // Streams that ended during the frame; the owner's next shot makes a new one.
    for (auto it = live_streams_.begin(); it != live_streams_.end();) {
        if (zarHost::IsAlive(*it)) {
            s.live_particles += static_cast<uint32_t>(std::max(0, StreamRecord(*it)->num_particles));
            ++it;
        } else {
            ++streams_ended_;
            if (*it == stream_) stream_ = nullptr;
            it = live_streams_.erase(it);
        }
    }

    const std::vector<zarHost::SpriteDraw>& sprites = zarHost::DrawList();
    s.sprites = static_cast<uint32_t>(sprites.size());
    s.lights = static_cast<uint32_t>(zarHost::LiveLightCount());
    if (smoke_countable_) {
        for (const zarHost::SpriteDraw& d : sprites) {
            if ((d.color >> 24) != 0 || d.shader_name != smoke_shader_) continue;
            if (d.rotation >= 0.0f && d.rotation < 360.0f && d.rotation == std::floor(d.rotation)) ++smoke_made_;
        }
    }
    if (config_.keep_statistics) {
        const std::vector<zarHost::ReceivedMessage>& messages = zarHost::Messages();
        for (; messages_seen_ < messages.size(); ++messages_seen_)
            hits_ += messages[messages_seen_].message == ZARQMSG_DAMAGE ? 1u : 0u;
    }
    s.hits = hits_;
    s.particles_fired = fired_;

    if (s.live_particles > peak_particles_) {
        peak_particles_ = s.live_particles;
        peak_frame_ = frame_;
    }
    peak_lights_ = std::max(peak_lights_, s.lights);
    last_ = s;
    ++frame_;
}

zarHost::Camera SceneCamera() {
    return {{-190.0f, 120.0f, -150.0f}, {35.0f, 35.0f, 230.0f}, {0.0f, 1.0f, 0.0f}, 50.0f};
}

zarHost::Image Scene::Draw(uint32_t width, uint32_t height) const {
    // The barrel ends where the particles leave: the muzzle position moved
    // along the firing direction by the nearest start distance.
    const D3DXVECTOR3 dir = {muzzle_[8], muzzle_[9], muzzle_[10]};
    zarHost::WeaponShape weapon;
    weapon.nozzle = {muzzle_[12] + dir.x * start_offset_, muzzle_[13] + dir.y * start_offset_,
                     muzzle_[14] + dir.z * start_offset_};
    weapon.dir = dir;
    weapon.up = {muzzle_[4], muzzle_[5], muzzle_[6]};
    weapon.length = 46.0f;
    weapon.visible = true;
    zarHost::SetWeaponShape(weapon);
    return zarHost::RenderScene(SceneCamera(), width, height);
}

void Scene::Finish() {
    if (finished_ || cls_ == nullptr) return;
    finished_ = true;
    for (Target& t : targets_) {
        t.damage = zarHost::DamageReceived(t.entity);
        t.damage_messages = zarHost::DamageMessagesReceived(t.entity);
        if (!config_.keep_statistics) continue;
        for (const zarHost::IntersectionCall& call : zarHost::Intersections())
            t.stopped += call.hit != 0 && call.surface.entity == t.entity ? 1u : 0u;
    }
    streams_left_ = static_cast<uint32_t>(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).size());
    // The last reference ends the streams still burning.
    cls_->Release();
    for (zarQEntityRef* stream : live_streams_)
        if (!zarHost::IsAlive(stream)) ++streams_released_;
    live_streams_.clear();
    stream_ = nullptr;
}

} // namespace zarDemo
