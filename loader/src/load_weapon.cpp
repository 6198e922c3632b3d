// load_weapon.cpp - plug-in, class, settings: the steps a host takes, once.
#include <zarq/host/zarQWeaponLoader.h>

#include <sys/stat.h>

#include <zarq/host/zarQSettingsLoader.h>

namespace zarHost {

namespace {

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void LoadedWeapon::Unload() {
    delete cls;
    cls = nullptr;
    UnloadPlugin(plugin);
}

bool LoadWeapon(const std::string& plugin_path, const WeaponSettings& settings, LoadedWeapon* out,
                std::string* error) {
    LoadedWeapon w;
    const std::string described = ParamCatalog::PathFor(plugin_path);
    if (FileExists(described) && !w.catalog.Load(described, error)) return false;
    w.plugin = LoadPlugin(plugin_path.c_str());
    if (w.plugin.library == nullptr) {
        *error = w.plugin.error;
        return false;
    }
    zarObjClass* const made = CreatePluginClass(w.plugin);
    if (made == nullptr) {
        *error = w.plugin.error;
        UnloadPlugin(w.plugin);
        return false;
    }
    if (made->Identify("weapon") == 0) {
        delete made;
        UnloadPlugin(w.plugin);
        *error = plugin_path + ": its class is not a weapon";
        return false;
    }
    // The class said it is a weapon, so its interface continues with Fire.
    w.cls = static_cast<zarWeaponClass*>(made);
    w.cls->Setup("flamer", settings.module_file.c_str(), "weapons", nullptr);
    w.cls->Create();
    w.defaults = ParamTexts(w.cls);
    // String fields take the sizes the class describes, so a long text is refused, not cut.
    const CurrentCatalog current(&w.catalog);
    const bool loaded =
        settings.text != nullptr
            ? zarLoadSettingsText(w.cls, settings.file.c_str(), *settings.text, CatalogTextCapacity, error)
        : !settings.file.empty() ? zarLoadSettings(w.cls, settings.file.c_str(), CatalogTextCapacity, error)
                                 : true;
    if (!loaded) {
        w.Unload();
        return false;
    }
    *out = std::move(w);
    return true;
}

} // namespace zarHost
