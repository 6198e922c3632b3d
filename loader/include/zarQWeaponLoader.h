// zarQWeaponLoader.h - the steps every host takes to bring up a weapon: load
// the plug-in, create its class, check that it is a weapon, set it up, create
// it, then apply its settings file.
#ifndef ZARQ_WEAPON_LOADER_H
#define ZARQ_WEAPON_LOADER_H

#include <string>
#include <utility>
#include <vector>

#include <zarq/host/zarQParamCatalog.h>
#include <zarq/host/zarQPluginLibrary.h>
#include <zarq/zarQHost.h>

namespace zarHost {

// Where the class's settings come from. Without a file or text the class
// keeps its defaults.
struct WeaponSettings {
    std::string module_file;  // what Setup names as the class's own file ("" for none)
    std::string file;         // a settings file to apply ("" for none)
    const std::string* text = nullptr; // the file's bytes already read (file then only names it in errors)
};

// A loaded weapon class and the library it came from. Unload deletes the
// class (its references must be gone) and closes the library.
struct ZARQ_LOADER_API LoadedWeapon {
    Plugin plugin{};
    zarWeaponClass* cls = nullptr;
    // The class's parameters described: from <plugin>.params.json beside the
    // plug-in when the build made one, else the documented fallback.
    ParamCatalog catalog;
    // Every record's text before any setting reached the class.
    std::vector<std::pair<std::string, std::string>> defaults;

    void Unload();
};

// Loads the weapon of the plug-in at plugin_path into *out: the description
// file beside it (when there is one), LoadPlugin, CreatePluginClass,
// Identify("weapon"), Setup("flamer", settings.module_file, "weapons", null),
// Create, the defaults read, then the settings file with the catalog's text
// sizes. false with the reason in *error (a plug-in path, or the settings
// file with its line) and nothing left loaded.
ZARQ_LOADER_API bool LoadWeapon(const std::string& plugin_path, const WeaponSettings& settings, LoadedWeapon* out,
                                std::string* error);

} // namespace zarHost

#endif // ZARQ_WEAPON_LOADER_H
