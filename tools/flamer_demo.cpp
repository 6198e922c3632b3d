// flamer_demo - loads wp_flamer.so the way an engine does and burns a row of
// targets on the reference engine.
//
// Only the host interface is used: dlopen, CreateObjClass, the class's virtual
// operations, and parameter records written through GetParam(...)->value with
// ParamChanged after each change. Nothing of the plug-in is linked in.
//
//   flamer_demo [--out DIR] [--plugin PATH]    (default DIR: build/demo)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "wpFlamer.h"
#include "zarEngineHost.h"
#include "zarRenderer.h"

namespace {

constexpr uint32_t kOwner = 1;
// The trigger is held for frames 0 to 149; from frame 150 on, the loop waits for the streams to
// end.
constexpr int kFireFrames = 150;
constexpr int kMaxFrames = 3000; // a stream that never ends is a failure, not a hang
// Written to the class as "count" and used again to work out the particles fired in the report, so
// both follow this one value.
constexpr int kShotCount = 5;
constexpr float kPi = 3.14159265f;

// The first four fields are given in main and entity is set on spawning. The tallies are copied
// from the engine after the last frame, before the entities are destroyed, so the report needs
// nothing from entity.
struct Target {
    const char* name;
    uint32_t type;
    D3DXVECTOR3 pos, extent;
    zarQEntityRef* entity = nullptr;
    int64_t damage = 0;
    uint32_t hits = 0;
    size_t stopped = 0; // collision queries that ended on it
};

// Parameter writes go through the class's own records, then the class is told.
zarParam* Param(zarObjClass* cls, const char* name) {
    zarParam* param = cls->GetParam(name);
    if (param == nullptr) std::fprintf(stderr, "flamer_demo: the class has no parameter \"%s\"\n", name);
    return param;
}

// field_size counts the terminator: a 32-byte field takes at most 31 characters, and "flame1"
// copies 7 bytes. A text that is too long is refused whole, with the field untouched and the class
// not told.
bool SetText(zarObjClass* cls, const char* name, const char* text, size_t field_size) {
    zarParam* param = Param(cls, name);
    if (param == nullptr || param->kind != PARAM_STRING || std::strlen(text) >= field_size) return false;
    std::memcpy(param->value, text, std::strlen(text) + 1);
    cls->ParamChanged(param);
    return true;
}

// The record's value is an untyped pointer, so the kind is checked before the cast; a mismatch
// writes nothing. SetFloat and SetColor keep the same rule.
bool SetInt(zarObjClass* cls, const char* name, int32_t value) {
    zarParam* param = Param(cls, name);
    if (param == nullptr || param->kind != PARAM_INT) return false;
    *static_cast<int32_t*>(param->value) = value;
    cls->ParamChanged(param);
    return true;
}

bool SetFloat(zarObjClass* cls, const char* name, float value) {
    zarParam* param = Param(cls, name);
    if (param == nullptr || param->kind != PARAM_FLOAT) return false;
    *static_cast<float*>(param->value) = value;
    cls->ParamChanged(param);
    return true;
}

bool SetColor(zarObjClass* cls, const char* name, uint32_t value) {
    zarParam* param = Param(cls, name);
    if (param == nullptr || param->kind != PARAM_COLOR) return false;
    *static_cast<uint32_t*>(param->value) = value;
    cls->ParamChanged(param);
    return true;
}

bool Configure(zarObjClass* cls) {
    // Combined with &= and not &&, so a failed setter does not stop the later ones, and every
    // missing name gets its line on stderr in one run.
    bool ok = true;
    ok &= SetText(cls, "shader1", "flame1", 32);
    ok &= SetText(cls, "shader2", "flame2", 32);
    ok &= SetText(cls, "smoke_shader", "smoke", 32);
    ok &= SetText(cls, "frozen_shader", "frozen", 32);
    ok &= SetText(cls, "flame_sound", "flamer_loop", 64);
    ok &= SetFloat(cls, "velocity", 400.0f);
    ok &= SetFloat(cls, "spread", 6.0f);
    ok &= SetInt(cls, "count", kShotCount);
    ok &= SetInt(cls, "max_particles", 4000);
    ok &= SetFloat(cls, "viscosity", 0.4f);
    ok &= SetFloat(cls, "size", 14.0f);
    ok &= SetFloat(cls, "frozen_size", 18.0f);
    ok &= SetFloat(cls, "smoke_size", 26.0f);
    ok &= SetColor(cls, "color", 0xC0FFB050u);
    ok &= SetColor(cls, "frozen_color", 0xE0FF7020u);
    ok &= SetColor(cls, "smoke_color", 0x60505050u);
    ok &= SetFloat(cls, "dlight_size", 70.0f);
    ok &= SetColor(cls, "dlight_color", 0xFFFF9030u);
    ok &= SetInt(cls, "dlight_rate", 25);
    ok &= SetInt(cls, "damage", 10);
    return ok;
}

// The muzzle turned by yaw degrees about +y, at pos; rows: x, y, z (firing
// direction), position.
void Muzzle(float yaw_degrees, D3DXVECTOR3 pos, float m[16]) {
    // At yaw 90 the sine is 1 and the cosine about 0, so the z row is about (1, 0, 0) and the
    // muzzle fires along +x. Negative yaw turns it towards -x, the side main calls left.
    const float a = yaw_degrees * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float rows[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, pos.x, pos.y, pos.z, 1};
    std::memcpy(m, rows, sizeof rows);
}

// A failed check is counted and the run goes on, so one run shows all the results.
bool Check(bool ok, const std::string& what, int* failures) {
    std::printf("  %-46s %s\n", what.c_str(), ok ? "ok" : "FAILED");
    if (!ok) ++*failures;
    return ok;
}

// Walks the engine's sound event log. With with_stream set, events whose stream is null are left
// out of the count.
size_t CountSoundEvents(zarHost::SoundEvent::Kind kind, bool with_stream) {
    size_t n = 0;
    for (const zarHost::SoundEvent& e : zarHost::SoundEvents())
        n += e.kind == kind && (!with_stream || e.stream != nullptr);
    return n;
}

} // namespace

// Loads and configures the class, fires and steps the engine until the streams are gone, tears
// everything down, then prints figures and checks. The order matters: some figures exist only
// while class or entities live, while the leak checks need the teardown done. Returns 2 for a bad
// command line, 1 for a failed step or check, else 0.
int main(int argc, char** argv) {
    std::string out_dir = "build/demo";
    std::string plugin_path = WP_FLAMER_SO;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without a value, fails this test and ends in the usage message.
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
            plugin_path = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--out DIR] [--plugin PATH]\n", argv[0]);
            return 2;
        }
    }
    if (!zarHost::MakeDirectories(out_dir)) {
        std::fprintf(stderr, "flamer_demo: cannot create %s\n", out_dir.c_str());
        return 1;
    }

    zarHost::Reset(2024);
    zarHost::SetConsoleEcho(true);
    // These four names are the ones Configure later writes into the class's shader parameters.
    zarHost::RegisterShader("flame1", 0xFFFFC070u);
    zarHost::RegisterShader("flame2", 0xFFFF9040u);
    zarHost::RegisterShader("smoke", 0xC0A0A0A0u);
    zarHost::RegisterShader("frozen", 0xFFFF6020u);

    zarHost::Plugin plugin = zarHost::LoadPlugin(plugin_path.c_str());
    if (plugin.library == nullptr) {
        std::fprintf(stderr, "flamer_demo: %s\n", plugin.error.c_str());
        return 1;
    }
    zarObjClass* made = plugin.create_obj_class();
    if (made == nullptr || made->Identify("weapon") == 0) {
        std::fprintf(stderr, "flamer_demo: CreateObjClass gave no weapon class\n");
        // The object goes before its library is unloaded, since its destructor is code in that
        // library. Deleting null does nothing, so both failures can share this path.
        delete made;
        zarHost::UnloadPlugin(plugin);
        return 1;
    }
    // The class said it is a weapon, so its interface continues with Fire.
    zarWeaponClass* cls = static_cast<zarWeaponClass*>(made);
    const std::string settings = out_dir + "/flamer.txt";
    cls->Setup("flamer", settings.c_str(), "weapons", nullptr);
    cls->Create();
    // A failure here does not stop the run; it is kept and shows up as the first check at the end.
    const bool configured = Configure(cls);
    cls->AddRef();

    // The range: floor, back wall, three burnable targets and a stone block.
    zarHost::AddWorldBox({-600.0f, -20.0f, -200.0f}, {600.0f, 0.0f, 900.0f});
    zarHost::AddWorldBox({-600.0f, 0.0f, 800.0f}, {600.0f, 220.0f, 830.0f});
    // The order counts: the checks at the end take entries 0 to 2 as burnable and entry 3 as
    // fireproof.
    std::vector<Target> targets = {
        {"near crate (type A)", ZARQTYPE_BURNABLE_A, {0.0f, 30.0f, 230.0f}, {25.0f, 30.0f, 25.0f}},
        {"barrel, left (type B)", ZARQTYPE_BURNABLE_B, {-120.0f, 35.0f, 380.0f}, {20.0f, 35.0f, 20.0f}},
        {"far crate, right (type A)", ZARQTYPE_BURNABLE_A, {220.0f, 30.0f, 520.0f}, {30.0f, 30.0f, 30.0f}},
        {"stone block (fireproof)", 0x00000001u, {60.0f, 25.0f, 300.0f}, {25.0f, 25.0f, 25.0f}},
    };
    for (Target& t : targets) t.entity = zarHost::SpawnEntity(t.type, t.pos, t.extent);

    const D3DXVECTOR3 muzzle_pos = {0.0f, 30.0f, 0.0f};
    const zarHost::Camera camera = {{-60.0f, 170.0f, -190.0f}, {20.0f, 20.0f, 330.0f}, {0.0f, 1.0f, 0.0f}, 60.0f};
    // Counted from 0: two pictures while firing, one in the first frame after it, one later. If
    // the last stream ends before frame 230, that picture is not taken and the "pictures written"
    // check fails.
    const std::set<int> picture_frames = {40, 100, 150, 230};
    std::vector<std::string> pictures;

    // Streams returned by Fire and not yet seen dead. As a set it holds a stream once, however
    // many calls return it.
    std::set<zarQEntityRef*> live_streams;
    size_t streams_created = 0, streams_destroyed = 0, fire_calls = 0, fired_with_stream = 0;
    size_t lights_peak = 0, sprites_peak = 0;
    int frame = 0;
    for (; frame < kMaxFrames; ++frame) {
        if (frame < kFireFrames) {
            // Sweep from 25 degrees left to 30 degrees right.
            const float phase = static_cast<float>(frame) / static_cast<float>(kFireFrames - 1);
            float muzzle[16];
            // The phase runs from 0 at frame 0 to 1 at frame 149, so the yaw goes from -25 to -25
            // + 55 = 30 degrees.
            Muzzle(-25.0f + 55.0f * phase, muzzle_pos, muzzle);
            zarQEntityRef* stream = cls->Fire(muzzle, kOwner, 1.0f);
            ++fire_calls;
            if (stream != nullptr) {
                ++fired_with_stream;
                // The insert succeeds just for a stream not in the set, so repeated returns are
                // not counted as new. Dead streams are erased below in each frame, so a reused
                // address counts as a new stream.
                if (live_streams.insert(stream).second) ++streams_created;
            }
        }
        zarHost::RunFrame();
        lights_peak = std::max(lights_peak, zarHost::LiveLightCount());
        sprites_peak = std::max(sprites_peak, zarHost::DrawList().size());
        // The iterator moves on by hand, because erase invalidates the current one and returns the
        // next.
        for (auto it = live_streams.begin(); it != live_streams.end();) {
            if (zarHost::IsAlive(*it)) {
                ++it;
            } else {
                // A stream counts as destroyed if it got exactly one destroy message. None or two
                // add nothing, and the comparison of created with destroyed then fails.
                streams_destroyed += zarHost::DestroyMessagesTo(*it) == 1 ? 1 : 0;
                it = live_streams.erase(it);
            }
        }
        if (picture_frames.count(frame) != 0) {
            char name[64];
            // Padded to three digits, so frame 40 gives "/flamer_040.png".
            std::snprintf(name, sizeof name, "/flamer_%03d.png", frame);
            const std::string path = out_dir + name;
            if (zarHost::WritePng(path, zarHost::RenderScene(camera, 640, 360))) pictures.push_back(path);
        }
        // Tested after the picture, so the last frame can still be drawn, and not before firing is
        // over, since a gap between streams would otherwise end the run early.
        if (frame >= kFireFrames && zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).empty()) break;
    }
    const int frames_run = frame + 1;
    for (Target& t : targets) {
        t.damage = zarHost::DamageReceived(t.entity);
        t.hits = zarHost::DamageMessagesReceived(t.entity);
        // A particle counts as stopped by a target if its query hit something and the surface
        // belongs to that entity; hits on floor and wall match no target.
        for (const zarHost::IntersectionCall& call : zarHost::Intersections())
            t.stopped += call.hit != 0 && call.surface.entity == t.entity;
    }
    size_t allocation_failures = 0;
    for (const zarHost::ConsoleLine& line : zarHost::ConsoleLines())
        allocation_failures += line.urgent && line.text == "failed to allocate particle";

    // Saving needs the live class, and streams_left is read before any teardown so that it shows
    // which streams failed to end by themselves.
    const int32_t saved = cls->Save(nullptr);
    const size_t streams_left = zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).size();
    cls->Release();
    // Read between Release and delete, so the figures show what Release itself freed, without help
    // from the destructor.
    const size_t shaders_after_release = zarHost::LiveShaderCount();
    const size_t sounds_after_release = zarHost::RegisteredSoundCount();
    // Has to come before UnloadPlugin, which takes away the code the destructor runs.
    delete cls; // through the class's virtual destructor, into tracked memory
    zarHost::UnloadPlugin(plugin);
    zarHost::SetConsoleEcho(false);
    zarHost::DestroyAllEntities();

    std::printf("\n\nflamer_demo: %d frames (%zu with the trigger held), %zu fire calls\n", frames_run,
                static_cast<size_t>(kFireFrames), fire_calls);
    // The particle figure is worked out, not measured: 150 calls that each gave a stream make 150
    // x 5 = 750. Failed allocations are shown beside it, not subtracted.
    std::printf("  particles fired:          %zu (%zu shots x count %d, %zu allocation failures)\n",
                fired_with_stream * kShotCount, fired_with_stream, kShotCount, allocation_failures);
    std::printf("  fire-weapon events:       %zu\n", zarHost::FireWeaponEvents().size());
    for (const Target& t : targets)
        std::printf("  %-25s %4u hits, %6lld damage, %4zu particles stopped\n", t.name, t.hits,
                    static_cast<long long>(t.damage), t.stopped);
    std::printf("  sprites drawn, peak:      %zu in one frame\n", sprites_peak);
    std::printf("  lights, peak:             %zu alive at once, %zu at the end\n", lights_peak,
                zarHost::LiveLightCount());
    std::printf("  streams:                  %zu created, %zu destroyed\n", streams_created, streams_destroyed);
    std::printf("  sound streams:            %zu started, %zu released, %zu still live\n",
                CountSoundEvents(zarHost::SoundEvent::QueryStream, true),
                CountSoundEvents(zarHost::SoundEvent::ReleaseStream, true), zarHost::LiveStreamCount());
    std::printf("  tracker outstanding:      %zu\n", zarHost::TrackerOutstanding());
    std::printf("  settings file:            %s%s\n", settings.c_str(), saved != 0 ? "" : " (NOT written)");
    for (const std::string& p : pictures) std::printf("  picture:                  %s\n", p.c_str());

    int failures = 0;
    std::printf("\n");
    Check(configured, "every parameter set through its record", &failures);
    Check(fired_with_stream == fire_calls, "every Fire gave a stream", &failures);
    // Two views have to agree: the engine's own list of weapon entities and the streams followed
    // here.
    Check(streams_left == 0 && live_streams.empty(), "every stream ended by itself", &failures);
    // The second condition keeps a run without any stream from passing as 0 == 0.
    Check(streams_created == streams_destroyed && streams_created > 0, "streams created == streams destroyed",
          &failures);
    // The hits are summed, so one burnable target hit is enough.
    Check(targets[0].hits + targets[1].hits + targets[2].hits > 0, "burnable targets were hit", &failures);
    Check(targets[3].hits == 0, "the fireproof block took no damage", &failures);
    Check(zarHost::LiveLightCount() == 0, "no light left behind", &failures);
    Check(zarHost::LiveStreamCount() == 0, "every sound stream released", &failures);
    Check(shaders_after_release == 0 && sounds_after_release == 0, "shaders and sound freed by Release", &failures);
    Check(zarHost::TrackerOutstanding() == 0, "tracker balanced", &failures);
    Check(saved != 0, "settings saved", &failures);
    // Only pictures that were written are in the list, so a failed write or a frame not reached
    // makes it short.
    Check(pictures.size() == picture_frames.size(), "pictures written", &failures);
    if (zarHost::TrackerOutstanding() != 0) std::fputs(zarHost::LeakReport().c_str(), stdout);
    std::printf("flamer_demo: %s\n", failures == 0 ? "balanced" : "NOT balanced");
    return failures == 0 ? 0 : 1;
}
