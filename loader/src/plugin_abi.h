// plugin_abi.h - which binary interface a plug-in library was built for.
#ifndef ZAR_ENGINE_PLUGIN_ABI_H
#define ZAR_ENGINE_PLUGIN_ABI_H

#include <cstdint>
#include <string>

namespace zarHost {

struct PluginAbi {
    bool versioned;  // the library defines a ZARQ_ABI_<n> version node
    uint32_t number; // n of the highest such node; 1 when there is none
    std::string error; // why the file's version definitions could not be read
};

// Reads the version definitions of the shared library at path (the file on
// disk, not the loaded image, so no loader internals are relied on).
PluginAbi ReadPluginAbi(const char* path);

} // namespace zarHost

#endif // ZAR_ENGINE_PLUGIN_ABI_H
