// probe.h - the lifetime of a flame, smoke and frozen particle, sampled
// from the real plug-in on a probe stream in an engine of its own.
//
// The reference engine is one state per process and the live scene owns it,
// so the probe runs in a child process: flamer-tune started again with
// --probe (kProbeFlag). The parent writes the current values as JSON to the
// child's stdin; the child loads the plug-in into a fresh engine, applies
// them through the settings loader's parser, fires one shot straight ahead
// and reads the engine's draw list every frame (sprite size, colour and alpha,
// shader), then writes the samples as JSON. A crash or a hang of the probe
// cannot touch the live scene; a probe that runs too long is killed.
//
// Samples per kind ("flame", "smoke", "frozen"), one per frame in which that
// kind was drawn: {"t": ticks since the shot, "n": sprites, "size", "alpha",
// "r", "g", "b": their means}. The flame's particles are all born by the shot,
// so t is their age; smoke and frozen particles are born later, as flames end
// or strike, so for them t is the time since the shot. Frozen particles come
// from a second shot at a wall in front of the muzzle.
#ifndef TUNE_PROBE_H
#define TUNE_PROBE_H

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zarTune {

constexpr const char* kProbeFlag = "--probe";
// The longest a probe follows its shot, in frames of 16 ticks.
constexpr int32_t kProbeMaxFrames = 1500;

struct ProbeResult {
    bool ok = false;
    std::string error;
    std::string json; // the child's samples, as it wrote them
};

// Runs `program --probe --plugin plugin` with values (name, value text) on its stdin.
ProbeResult RunProbe(const std::string& program, const std::string& plugin,
                     const std::vector<std::pair<std::string, std::string>>& values, std::chrono::milliseconds timeout);

// The child's side: argv after the program name is "--probe --plugin PATH";
// reads the values from stdin, writes the samples (or {"error"}) to stdout.
// Exit status 0, 1 on failure, 2 on bad arguments.
int ProbeMain(int argc, char** argv);

// The probe itself, in this process's engine (the child calls it; so may tests
// that own the engine). false with the reason in *error.
bool ProbeLifetime(const std::string& plugin, const std::vector<std::pair<std::string, std::string>>& values,
                   std::string* json, std::string* error);

} // namespace zarTune

#endif // TUNE_PROBE_H
