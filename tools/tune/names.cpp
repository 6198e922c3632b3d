// names.cpp - the engine's shader and sound records read back as names that missed.
#include "tune/names.h"

#include <algorithm>

#include <zarq/host/zarEngineHost.h>
#include <zarq/zarQHost.h>

namespace zarTune {

namespace {

// Every string record whose value is exactly the name.
std::vector<std::string> RecordsNaming(zarObjClass* cls, const std::string& name) {
    std::vector<std::string> records;
    for (int32_t k = 0; k < cls->param_count; ++k) {
        const zarParam* p = cls->GetParam(k);
        if (p != nullptr && p->kind == PARAM_STRING && name == static_cast<const char*>(p->value)) records.push_back(p->name);
    }
    return records;
}

// A record that names a shader or a sound: "shader1", "smoke_shader", "flame_sound".
bool NamesAResource(const std::string& record) {
    std::string lower;
    for (const char c : record) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const auto ends = [&](const std::string& tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    return lower.find("shader") != std::string::npos || ends("sound");
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"" + (HasOuterBlank(name) ? " (with a blank at its start or end)" : "");
}

void Add(std::vector<NameProblem>* out, const std::string& record, const std::string& name, const std::string& what) {
    const bool seen = std::any_of(out->begin(), out->end(), [&](const NameProblem& p) { return p.param == record; });
    if (!seen) out->push_back({record, name, record + " names " + Quoted(name) + ", " + what});
}

} // namespace

bool HasOuterBlank(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

NameMarks MarkNames() { return {zarHost::ShaderEvents().size(), zarHost::SoundEvents().size()}; }

std::vector<NameProblem> UnresolvedNames(zarObjClass* cls, const NameMarks& since) {
    std::vector<NameProblem> problems;
    const std::vector<zarHost::ShaderEvent>& shaders = zarHost::ShaderEvents();
    for (size_t i = std::min(since.shader_events, shaders.size()); i < shaders.size(); ++i) {
        const zarHost::ShaderEvent& e = shaders[i];
        if (e.kind != zarHost::ShaderEvent::Create || e.handle != nullptr || e.name.empty()) continue;
        for (const std::string& record : RecordsNaming(cls, e.name))
            Add(&problems, record, e.name, "a shader the engine does not know: nothing is drawn with it");
    }
    const std::string folder = zarHost::SoundFolder();
    if (!folder.empty()) {
    const std::vector<zarHost::SoundEvent>& sounds = zarHost::SoundEvents();
    for (size_t i = std::min(since.sound_events, sounds.size()); i < sounds.size(); ++i) {
        const zarHost::SoundEvent& e = sounds[i];
        if (e.kind != zarHost::SoundEvent::Register || e.name.empty()) continue;
        if (e.sound != 0 && zarHost::SoundLoaded(e.sound)) continue;
        for (const std::string& record : RecordsNaming(cls, e.name))
            Add(&problems, record, e.name, "a sound with no file (.wav, .flac or .ogg) in " + folder + ": it is silent");
    }
    }
    // The demo scene paints any shader name it is given, so a padded one
    // resolves here; a game's shader library holds no such name.
    for (int32_t k = 0; k < cls->param_count; ++k) {
        const zarParam* p = cls->GetParam(k);
        if (p == nullptr || p->kind != PARAM_STRING || !NamesAResource(p->name)) continue;
        const std::string value = static_cast<const char*>(p->value);
        if (HasOuterBlank(value)) Add(&problems, p->name, value, "which no engine's library holds");
    }
    return problems;
}

} // namespace zarTune
