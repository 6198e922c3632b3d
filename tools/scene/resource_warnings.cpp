// resource_warnings.cpp - the lines a tool prints for what the engine could not give a class.
#include "scene/resource_warnings.h"

#include <algorithm>
#include <cstdio>

#include "scene/scene.h"
#include <zarq/host/zarEngineHost.h>

namespace zarScene {

namespace {

// The string record whose value is name, or "a sound" when none holds it.
std::string RecordNaming(zarObjClass* cls, const std::string& name) {
    for (int32_t k = 0; k < cls->param_count; ++k) {
        const zarParam* p = cls->GetParam(k);
        // The kind is tested before value is read as text, since other kinds hold something else
        // there. If several records hold the same name, the first in list order is returned.
        if (p != nullptr && p->kind == PARAM_STRING && name == static_cast<const char*>(p->value)) return p->name;
    }
    return "a sound";
}

} // namespace

// Reads the engine's event list from first_event on, so a caller that noted the list's size
// beforehand gets only what was registered since. An index at or past the end gives no warnings.
std::vector<std::string> UnknownSoundWarnings(zarObjClass* cls, size_t first_event) {
    std::vector<std::string> warnings;
    const std::vector<zarHost::SoundEvent>& events = zarHost::SoundEvents();
    for (size_t i = first_event; i < events.size(); ++i) {
        const zarHost::SoundEvent& e = events[i];
        if (e.kind != zarHost::SoundEvent::Register || e.sound == 0) continue;
        const std::string problem = zarHost::SoundProblem(e.sound);
        if (problem.empty()) continue;
        const std::string line = RecordNaming(cls, e.name) + " names \"" + e.name +
                                 "\", a sound the engine cannot load (" + problem + "): nothing is heard of it";
        // Compares the finished lines, so a sound registered several times with the same problem
        // is reported once, at its first place.
        if (std::find(warnings.begin(), warnings.end(), line) == warnings.end()) warnings.push_back(line);
    }
    return warnings;
}

std::vector<std::string> ResourceWarnings(const Scene& scene) {
    // Starts from a copy of the shader lines and appends the sounds and then the look warnings,
    // leaving the scene unchanged.
    std::vector<std::string> lines = scene.UnknownShaders();
    lines.insert(lines.end(), scene.MissingSounds().begin(), scene.MissingSounds().end());
    lines.insert(lines.end(), scene.LookWarnings().begin(), scene.LookWarnings().end());
    return lines;
}

// An empty list prints nothing, so callers need no check of their own.
void PrintWarnings(const char* program, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fprintf(stderr, "%s: warning: %s\n", program, line.c_str());
}

} // namespace zarScene
