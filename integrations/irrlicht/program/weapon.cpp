// weapon.cpp - the plug-in, its class and its settings.
#include "weapon.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "scene/param_catalog.h"
#include <zarq/host/zarQSettingsLoader.h>

namespace flamerIrr {

namespace {

// stat follows symbolic links, so a link to a regular file counts; a directory or a missing path
// does not.
bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// The class goes first because its code lives in the library, which must still be mapped while the
// destructor runs. Both pointers end null, so a second call does nothing.
void Weapon::Unload() {
    delete cls;
    cls = nullptr;
    if (library != nullptr) dlclose(library);
    library = nullptr;
}

bool LoadWeapon(const std::string& plugin, const std::string& settings, Weapon* out, std::string* error) {
    zarScene::ParamCatalog catalog;
    const std::string described = zarScene::ParamCatalog::PathFor(plugin);
    // A plug-in with no catalog file carries on with an empty catalog; one whose file exists but
    // does not load fails here, before anything is opened.
    if (FileExists(described) && !catalog.Load(described, error)) return false;
    Weapon w;
    // Local binding: the plug-in's own symbols stay its own; the engine's
    // services are this process's, from libzarq_irrlicht.
    w.library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (w.library == nullptr) {
        // Read once and kept, since dlerror clears its message when called and a second call would
        // return null.
        const char* why = dlerror();
        *error = why != nullptr ? why : plugin + ": dlopen failed";
        return false;
    }
    const auto create = reinterpret_cast<zarCreateObjClassFn>(dlsym(w.library, ZARQ_CREATE_OBJ_CLASS_SYMBOL));
    zarObjClass* const made = create != nullptr ? create() : nullptr;
    if (made == nullptr) {
        *error = plugin + (create == nullptr ? ": no " ZARQ_CREATE_OBJ_CLASS_SYMBOL " export: not a weapon plug-in"
                                             : ": " ZARQ_CREATE_OBJ_CLASS_SYMBOL " returned null");
        w.Unload();
        return false;
    }
    if (made->Identify("weapon") == 0) {
        // w.cls is not set yet, so Unload would only close the library; the object has to be
        // deleted by hand before that.
        delete made;
        w.Unload();
        *error = plugin + ": its class is not a weapon";
        return false;
    }
    // From here Unload covers the class too, so a later failure needs no separate delete.
    w.cls = static_cast<zarWeaponClass*>(made);
    w.cls->Setup("flamer", "", "weapons", nullptr);
    w.cls->Create();
    // Declared after catalog and so destroyed before it, on each return below.
    const zarScene::CurrentCatalog current(&catalog);
    if (!settings.empty() && !zarLoadSettings(w.cls, settings.c_str(), zarScene::CatalogTextCapacity, error)) {
        w.Unload();
        return false;
    }
    *out = w;
    // Weapon has no destructor, so w going out of scope closes nothing; the caller ends the weapon
    // with Unload on a single copy.
    return true;
}

} // namespace flamerIrr
