// probe.cpp - the lifetime probe: the child that samples one shot, and
// the parent that starts it and waits with a time limit.
#include "tune/probe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "scene/load_weapon.h"
#include "scene/scene.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarQSettingsLoader.h>

// Samples how the sprites of a shot change over its life, in a child process so that the engine of
// the running program is left alone. RunProbe is the parent's side: it spawns the program with
// kProbeFlag, sends the values as JSON on stdin and collects stdout until end of file or the time
// limit. ProbeMain is the child's side and hands the values to ProbeLifetime, which loads the
// plug-in, applies them and calls Shoot once in the open and once at a wall. Shoot averages the
// sprites of a frame by role into curves. Samples and errors both travel back as one JSON object.
extern char** environ;

namespace zarTune {

using json = nlohmann::json;

namespace {

constexpr int32_t kTicksPerFrame = 16; // the engine's frame step after Reset
// Frames with nothing drawn after which a shot is taken as over.
constexpr int32_t kQuietFrames = 8;
// The wall the frozen shot strikes, this far in front of the muzzle.
constexpr float kWallDistance = 60.0f;

// Totals of one role's sprites in one frame. Colours are unpacked as 0xAARRGGBB, so 0x80FF4000
// adds 128 to a, 255 to r, 64 to g and 0 to b.
struct Sums {
    uint32_t n = 0;
    double size = 0, a = 0, r = 0, g = 0, b = 0;
    void Add(const zarHost::SpriteDraw& d) {
        ++n;
        size += d.size;
        a += (d.color >> 24) & 255u;
        r += (d.color >> 16) & 255u;
        g += (d.color >> 8) & 255u;
        b += d.color & 255u;
    }
};

// Parallel arrays: the same index in every array belongs to the same frame, so a sample must be
// pushed to all of them or none.
struct Curve {
    json t = json::array(), n = json::array(), size = json::array(), alpha = json::array(), r = json::array(),
         g = json::array(), b = json::array();
    void Add(int32_t ticks, const Sums& s) {
        // A frame without sprites leaves a gap in t instead of a zero sample, and the division
        // below never sees n = 0.
        if (s.n == 0) return;
        const double k = 1.0 / s.n;
        const auto round3 = [](double v) { return std::round(v * 1000.0) / 1000.0; };
        t.push_back(ticks);
        n.push_back(s.n);
        size.push_back(round3(s.size * k));
        alpha.push_back(round3(s.a * k));
        r.push_back(round3(s.r * k));
        g.push_back(round3(s.g * k));
        b.push_back(round3(s.b * k));
    }
    json ToJson() const {
        return json{{"t", t}, {"n", n}, {"size", size}, {"alpha", alpha}, {"r", r}, {"g", g}, {"b", b}};
    }
};

// kRoles is the number of roles and sizes the arrays indexed by role, so it has to stay last.
enum Role { kFlame, kSmoke, kFrozen, kRoles };

// Gives an empty string for an unknown parameter or one that is not text, which callers treat as a
// shader that is not named.
std::string Text(zarObjClass* cls, const char* name) {
    const zarParam* p = cls->GetParam(name);
    return p != nullptr && p->kind == PARAM_STRING ? std::string(static_cast<const char*>(p->value)) : std::string();
}

// Sorts drawn sprites into roles by shader name. The order of the tests decides when a name is
// shared: a shader used for both flame and smoke counts as flame.
struct Shaders {
    std::vector<std::string> flame;
    std::string smoke, frozen;
    int Role(const std::string& name) const {
        // Without this, a sprite with no shader name would match a smoke or frozen shader that is
        // not set.
        if (name.empty()) return -1;
        for (const std::string& f : flame)
            if (name == f) return kFlame;
        if (name == smoke) return kSmoke;
        if (name == frozen) return kFrozen;
        return -1;
    }
    void Register() const {
        for (const std::string& f : flame) zarHost::RegisterShader(f.c_str());
        if (!smoke.empty()) zarHost::RegisterShader(smoke.c_str());
        if (!frozen.empty()) zarHost::RegisterShader(frozen.c_str());
    }
};

// One shot straight ahead along +z from a muzzle 100 units up, followed until
// its stream is gone and nothing is drawn; the roles wanted get their curves.
void Shoot(zarWeaponClass* cls, const Shaders& shaders, bool wall, Curve* curves, const bool want[kRoles],
           int32_t* frames_run) {
    zarHost::Reset(1);
    shaders.Register();
    if (wall) zarHost::AddWorldBox({-400.0f, -300.0f, kWallDistance}, {400.0f, 500.0f, kWallDistance + 20.0f});
    cls->AddRef();
    float muzzle[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 100.0f, 0, 1};
    zarQEntityRef* stream = cls->Fire(muzzle, zarScene::kOwner, 1.0f);
    int32_t quiet = 0;
    int32_t frame = 0;
    for (; frame < kProbeMaxFrames && quiet < kQuietFrames; ++frame) {
        zarHost::RunFrame();
        Sums sums[kRoles];
        for (const zarHost::SpriteDraw& d : zarHost::DrawList()) {
            const int role = shaders.Role(d.shader_name);
            if (role >= 0) sums[role].Add(d);
        }
        const bool drawn = sums[kFlame].n + sums[kSmoke].n + sums[kFrozen].n > 0;
        const bool alive = stream != nullptr && zarHost::IsAlive(stream);
        quiet = drawn || alive ? 0 : quiet + 1;
        for (int role = 0; role < kRoles; ++role)
            if (want[role]) curves[role].Add((frame + 1) * kTicksPerFrame, sums[role]);
    }
    cls->Release();
    if (frame > *frames_run) *frames_run = frame;
}

} // namespace

bool ProbeLifetime(const std::string& plugin_path, const std::vector<std::pair<std::string, std::string>>& values,
                   std::string* out, std::string* error) {
    zarHost::Reset(1);
    zarScene::LoadedWeapon weapon;
    if (!zarScene::LoadWeapon(plugin_path, zarScene::WeaponSettings(), &weapon, error)) return false;
    zarWeaponClass* const cls = weapon.cls;
    // Text fields take the sizes the class describes.
    const zarScene::CurrentCatalog current(&weapon.catalog);
    bool ok = true;
    for (const auto& v : values) {
        zarParam* p = cls->GetParam(v.first.c_str());
        zarParamValue value;
        std::string why;
        if (p == nullptr) {
            ok = false;
            *error = "unknown parameter \"" + v.first + "\"";
        } else if (!zarParseParamValue(p, v.second.c_str(), zarScene::CatalogTextCapacity, &value, &why)) {
            ok = false;
            *error = v.first + ": " + why;
        } else {
            zarApplyParamValue(cls, p, value);
        }
        if (!ok) break;
    }
    if (ok) {
        Shaders shaders;
        for (const char* name : {"shader1", "shader2", "shader3", "shader4"})
            if (!Text(cls, name).empty()) shaders.flame.push_back(Text(cls, name));
        shaders.smoke = Text(cls, "smoke_shader");
        shaders.frozen = Text(cls, "frozen_shader");
        Curve curves[kRoles];
        int32_t frames = 0;
        if (!shaders.flame.empty()) {
            const bool open_air[kRoles] = {true, true, false};
            const bool at_wall[kRoles] = {false, false, true};
            Shoot(cls, shaders, false, curves, open_air, &frames);
            Shoot(cls, shaders, true, curves, at_wall, &frames);
        }
        json j{{"tick_ms", kTicksPerFrame},       {"frames", frames},
               {"flame", curves[kFlame].ToJson()}, {"smoke", curves[kSmoke].ToJson()},
               {"frozen", curves[kFrozen].ToJson()}};
        if (shaders.flame.empty()) j["note"] = "no flame shader is named, so the flamer cannot fire";
        *out = j.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    weapon.Unload();
    return ok;
}

// Exit status: 0 with samples, 1 on failure, 2 for a usage error. Usage errors go to stderr alone,
// so the parent then sees no JSON.
int ProbeMain(int argc, char** argv) {
    std::string plugin;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == kProbeFlag) continue;
        if (arg == "--plugin" && i + 1 < argc) {
            plugin = argv[++i];
            continue;
        }
        std::fprintf(stderr, "flamer-tune --probe: unknown option '%s'\n", arg.c_str());
        return 2;
    }
    if (plugin.empty()) {
        std::fprintf(stderr, "flamer-tune --probe: --plugin PATH is required\n");
        return 2;
    }
    // The plug-in and the engine may print; only the samples go to the parent.
    const int answer = dup(STDOUT_FILENO);
    // The copy in answer must be made before this redirect, which would otherwise drop the last
    // hold on the parent's pipe.
    if (answer < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
    // Reads until end of file, so nothing starts before the parent closes its end of the pipe.
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::vector<std::pair<std::string, std::string>> values;
    std::string result, error;
    // With exceptions turned off, broken JSON comes back as a discarded value, tested below.
    const json in = json::parse(input, nullptr, false);
    bool ok = false;
    if (in.is_discarded() || !in.is_object() || !in.contains("values") || !in["values"].is_object()) {
        error = "the input is not {\"values\": {name: text}}";
    } else {
        // Values that are not strings are skipped. nlohmann::json keeps object keys sorted, so
        // parameters are applied in the order of their names, not in the order the parent listed
        // them.
        for (const auto& item : in["values"].items())
            if (item.value().is_string()) values.emplace_back(item.key(), item.value().get<std::string>());
        ok = ProbeLifetime(plugin, values, &result, &error);
    }
    if (!ok) result = json{{"error", error}}.dump(-1, ' ', false, json::error_handler_t::replace);
    size_t done = 0;
    // A pipe may take fewer bytes than offered, so the rest is offered again.
    while (done < result.size()) {
        const ssize_t n = write(answer, result.data() + done, result.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        done += static_cast<size_t>(n);
    }
    close(answer);
    return ok ? 0 : 1;
}

// Blocks the calling thread until the child has ended and been reaped. r.ok is set only when the
// child answered with a JSON object that has no "error".
ProbeResult RunProbe(const std::string& program, const std::string& plugin,
                     const std::vector<std::pair<std::string, std::string>>& values, std::chrono::milliseconds timeout) {
    ProbeResult r;
    json in_values = json::object();
    // A name given twice keeps its last value.
    for (const auto& v : values) in_values[v.first] = v.second;
    // The replace handler swaps invalid UTF-8 for a replacement character; the default one would
    // throw.
    const std::string input = json{{"values", in_values}}.dump(-1, ' ', false, json::error_handler_t::replace);

    int to_child[2], from_child[2];
    // dup2 clears close-on-exec on the copies, so the child keeps its stdin and stdout but not the
    // four original ends. If it inherited the write end of its own stdin, it would wait for an end
    // of file that never comes.
    if (pipe2(to_child, O_CLOEXEC) != 0) {
        r.error = std::string("probe: pipe: ") + std::strerror(errno);
        return r;
    }
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        r.error = std::string("probe: pipe: ") + std::strerror(errno);
        close(to_child[0]);
        close(to_child[1]);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    // The parent's blocked signals (flamer-tune blocks SIGINT/TERM for its signal thread) are not the child's.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> args = {program, kProbeFlag, "--plugin", plugin};
    std::vector<char*> argv;
    // These pointers lead into args, which must not change or go away before posix_spawn returns.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so the message below uses spawned and not
    // errno.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent gives up the child's ends. While it held from_child[1], reading would never reach
    // end of file, and while it held to_child[0], writing to a dead child would not fail with
    // EPIPE.
    close(to_child[0]);
    close(from_child[1]);
    if (spawned != 0) {
        close(to_child[1]);
        close(from_child[0]);
        r.error = program + ": cannot start the probe (" + std::strerror(spawned) + ")";
        return r;
    }
    // The child reads all of its input before it writes, so writing first cannot deadlock.
    // A child that died early must not end this process with SIGPIPE: the signal is
    // blocked on this thread while writing, and a pending one is taken back.
    sigset_t pipe_signal, old_mask;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    size_t sent = 0;
    bool broken = false;
    while (sent < input.size()) {
        const ssize_t n = write(to_child[1], input.data() + sent, input.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken = n < 0 && errno == EPIPE;
            break;
        }
        sent += static_cast<size_t>(n);
    }
    // This end of file is what lets the child stop reading and begin.
    close(to_child[1]);
    if (broken) {
        // A zero timeout takes a pending SIGPIPE without waiting for one. It has to happen before
        // the old mask returns, or the signal would be delivered at that moment.
        const timespec now = {0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string output;
    bool timed_out = false;
    for (;;) {
        // The time left is worked out anew each round, so a child that sends its output in small
        // pieces cannot stretch the limit. Less than a whole millisecond left rounds down to 0 and
        // counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd fd{from_child[0], POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Nothing arrived in time; the next round finds the deadline passed and sets timed_out.
        if (ready <= 0) continue;
        char buffer[16384];
        const ssize_t n = read(from_child[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of file, which comes once every copy of the write end is closed.
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    close(from_child[0]);
    // Must come before waitpid, which would otherwise wait for as long as the child cares to run.
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child so that it does not stay a zombie, and fetches the status for the messages
    // below.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) {
        r.error = "the probe took longer than " + std::to_string(timeout.count()) + " ms and was stopped";
        return r;
    }
    // What the child wrote decides the outcome. Its exit status is used only for the message when
    // there is no JSON object to read.
    const json answer = json::parse(output, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        r.error = WIFSIGNALED(status) ? "the probe ended by signal " + std::to_string(WTERMSIG(status))
                                      : "the probe gave no samples (exit " + std::to_string(WEXITSTATUS(status)) + ")";
        return r;
    }
    if (answer.contains("error")) {
        r.error = answer["error"].is_string() ? answer["error"].get<std::string>() : "the probe failed";
        return r;
    }
    r.ok = true;
    // The child's text is passed on unchanged, not written anew from the parsed copy.
    r.json = output;
    return r;
}

} // namespace zarTune
