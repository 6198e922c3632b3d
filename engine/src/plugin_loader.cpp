// plugin_loader.cpp - loads a plug-in library the way a host does.
#include <dlfcn.h>

#include "engine_state.h"

namespace zarHost {

Plugin LoadPlugin(const char* path) {
    Plugin plugin{nullptr, nullptr, std::string()};
    if (path == nullptr) {
        plugin.error = "no plug-in path";
        return plugin;
    }
    // Local binding: the plug-in's own symbols stay its own; the engine's
    // services are already in the process's global scope.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        plugin.error = why != nullptr ? why : "dlopen failed";
        return plugin;
    }
    dlerror();
    void* symbol = dlsym(library, "CreateObjClass");
    if (symbol == nullptr) {
        const char* why = dlerror();
        plugin.error = why != nullptr ? why : "CreateObjClass not found";
        dlclose(library);
        return plugin;
    }
    plugin.library = library;
    plugin.create_obj_class = reinterpret_cast<zarObjClass* (*)()>(symbol);
    return plugin;
}

void UnloadPlugin(Plugin& plugin) {
    if (plugin.library != nullptr) dlclose(plugin.library);
    plugin.library = nullptr;
    plugin.create_obj_class = nullptr;
}

} // namespace zarHost
