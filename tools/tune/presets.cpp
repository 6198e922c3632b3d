// presets.cpp - preset names, their folder and their list.
#include "tune/presets.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace zarTune {

namespace {

// Maps a settings file to its folder of presets and lists what is there. Saving goes from a
// checked name through PresetPath to a file name, while looking up goes the other way, from the
// files found in the folder back to names. No list is kept between calls, so each lookup reads the
// folder again and sees files added or removed by hand.
constexpr const char* kSuffix = ".txt";

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string TimeText(time_t t) {
    struct tm local;
    char text[32] = "";
    if (localtime_r(&t, &local) != nullptr) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

// The alphabet has neither '/' nor '.', so a name that passes cannot leave the folder or carry a
// suffix of its own. The length test comes first because front() and back() need a non-empty
// string.
bool ValidPresetName(const std::string& name, std::string* why) {
    if (name.empty() || name.size() > kMaxPresetName) {
        *why = "a preset name has 1 to " + std::to_string(kMaxPresetName) + " characters";
        return false;
    }
    if (!IsAlnum(name.front()) || name.back() == ' ') {
        *why = "a preset name starts with a letter or digit and does not end with a space";
        return false;
    }
    for (const char c : name) {
        if (!IsAlnum(c) && c != '_' && c != '-' && c != ' ') {
            *why = "a preset name holds only letters, digits, '_', '-' and spaces";
            return false;
        }
    }
    return true;
}

// "/a/flamer.txt" gives "/a/flamer-presets", "flamer.txt" gives "./flamer-presets" and
// "/flamer.txt" gives "/flamer-presets". A leading dot is not taken for a suffix, so ".conf" gives
// "./.conf-presets".
std::string PresetFolder(const std::string& settings_path) {
    const size_t slash = settings_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "" : settings_path.substr(0, slash);
    std::string stem = slash == std::string::npos ? settings_path : settings_path.substr(slash + 1);
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
    return folder + "/" + stem + "-presets";
}

std::string PresetPath(const std::string& settings_path, const std::string& name) {
    return PresetFolder(settings_path) + "/" + name + kSuffix;
}

std::vector<PresetInfo> ListPresets(const std::string& settings_path) {
    std::vector<PresetInfo> list;
    const std::string folder = PresetFolder(settings_path);
    DIR* dir = opendir(folder.c_str());
    // A folder that does not exist yet simply means no presets.
    if (dir == nullptr) return list;
    const std::string suffix = kSuffix;
    while (const dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        // The size test also drops a file called just ".txt", whose name would be empty.
        if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string name = file.substr(0, file.size() - suffix.size());
        std::string why;
        if (!ValidPresetName(name, &why)) continue;
        PresetInfo info;
        info.name = name;
        info.path = folder + "/" + file;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is listed and a folder named
        // "x.txt" is not.
        if (stat(info.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        info.bytes = static_cast<int64_t>(st.st_size);
        info.time_text = TimeText(st.st_mtime);
        list.push_back(info);
    }
    closedir(dir);
    std::sort(list.begin(), list.end(), [](const PresetInfo& a, const PresetInfo& b) { return a.name < b.name; });
    return list;
}

bool FindPreset(const std::string& settings_path, const std::string& name, PresetInfo* out) {
    for (const PresetInfo& p : ListPresets(settings_path)) {
        if (p.name != name) continue;
        *out = p;
        return true;
    }
    return false;
}

} // namespace zarTune
