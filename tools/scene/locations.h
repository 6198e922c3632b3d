// locations.h - where the tools find the plug-in, the shipped settings and a user's own settings.
#ifndef ZAR_SCENE_LOCATIONS_H
#define ZAR_SCENE_LOCATIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include <zarq/zarQHost.h>

namespace zarScene {

// The longest settings path whose time-stamped backup name still fits the
// framework's path field (the suffix ".YYYYyMMmDDd_hh_mm_ss" is 21 characters).
constexpr size_t kMaxSettingsPath = ZAR_PATH_SIZE - 1 - 21;

// Where a program one folder below the build root, or in the installed bin
// folder, finds the shipped files: the plug-in and the tuned settings. Empty
// when none of the places has it.
std::string FindBesideExecutable(const std::vector<std::string>& relative_paths);
std::string DefaultPluginPath();
std::string DefaultSettingsPath();
// The shipped shader pictures' folder (../share/zarq/shaders beside the program, which the build
// tree links to data/shaders); empty when it is not there.
std::string DefaultShaderFolder();
// The name of a plug-in's settings file: its name without "wp_" and ".so",
// with ".txt" (wp_rocket.so -> rocket.txt); empty for a name without a stem.
std::string SettingsFileName(const std::string& plugin_path);
// The settings shipped for the plug-in at plugin_path, named as above: beside the plug-in or in
// the shipped settings folder (../share/zarq/ beside the program). Empty when
// neither has one: the class then runs on its defaults.
std::string ShippedSettingsFor(const std::string& plugin_path);
// Where flamer-tune keeps one user's settings when no file is named:
// $XDG_CONFIG_HOME/zarq/<name>, else ~/.config/zarq/<name> (only an
// absolute folder counts). Empty with *error set when neither names one.
std::string UserSettingsPath(std::string* error, const std::string& name = "flamer.txt");
// Makes the folders of path and, the first time, copies the shipped settings
// there (none when shipped is empty); a file already there is kept as it is.
// false with "path: reason" in *error.
bool PrepareUserSettings(const std::string& path, const std::string& shipped, std::string* error);

} // namespace zarScene

#endif // ZAR_SCENE_LOCATIONS_H
