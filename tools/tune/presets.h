// presets.h - named sets of values kept beside the settings file.
//
// A preset is a file in Save's format, "<folder>/<stem>-presets/<name>.txt"
// for the settings file "<folder>/<stem>.txt". Names come from requests, so
// they are checked against a small alphabet and then looked up among the
// files listed; they are never used as paths as given.
#ifndef TUNE_PRESETS_H
#define TUNE_PRESETS_H

#include <cstdint>
#include <string>
#include <vector>

namespace zarTune {

constexpr size_t kMaxPresetName = 40;

struct PresetInfo {
    std::string name;      // as the designer gave it
    std::string path;      // the file
    std::string time_text; // last written, local time "YYYY-MM-DD hh:mm:ss"
    int64_t bytes = 0;
};

// Letters, digits, '_', '-' and inner spaces, 1..kMaxPresetName long, starting
// with a letter or digit; false with the reason in *why.
bool ValidPresetName(const std::string& name, std::string* why);
// The folder the presets of settings_path live in.
std::string PresetFolder(const std::string& settings_path);
// The file a valid name is saved to.
std::string PresetPath(const std::string& settings_path, const std::string& name);
// Every preset, by name.
std::vector<PresetInfo> ListPresets(const std::string& settings_path);
// The listed preset of that name; false when there is none.
bool FindPreset(const std::string& settings_path, const std::string& name, PresetInfo* out);

} // namespace zarTune

#endif // TUNE_PRESETS_H
