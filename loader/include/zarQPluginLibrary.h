// zarQPluginLibrary.h - opening a weapon plug-in library and making its class.
//
// Part of the loader (libzarq_loader), which any engine's host links: it
// needs nothing of the reference engine. The engine services the plug-in
// imports must already be in the process's global scope when it is opened.
#ifndef ZARQ_PLUGIN_LIBRARY_H
#define ZARQ_PLUGIN_LIBRARY_H

#include <string>

#include <zarq/zarQHost.h>

#define ZARQ_LOADER_API __attribute__((visibility("default")))

namespace zarHost {

struct Plugin {
    void* library;                        // dlopen handle, null when loading failed
    zarCreateObjClassFn create_obj_class; // the plug-in's CreateObjClass
    std::string error;                    // "path: reason" when loading failed
    std::string path;                     // the library loaded
};
// Loads a plug-in the way a host does: checks that path is a shared library of
// this platform, dlopen, refuses a plug-in whose version node is not
// ZARQ_ABI_<ZARQ_ABI_VERSION> (one without a node counts as ABI 1), then looks
// up CreateObjClass in that node. On failure library and
// create_obj_class are null and error is one line naming the file and the reason.
ZARQ_LOADER_API Plugin LoadPlugin(const char* path);
// The plug-in's new class, or null with error set when the factory made none.
ZARQ_LOADER_API zarObjClass* CreatePluginClass(Plugin& plugin);
// Closes the library and clears library and create_obj_class.
ZARQ_LOADER_API void UnloadPlugin(Plugin& plugin);

} // namespace zarHost

#endif // ZARQ_PLUGIN_LIBRARY_H
