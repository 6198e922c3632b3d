// plugin_loader.cpp - loads a plug-in library the way a host does.
//
// Every refusal names the file and the reason in one line, so that a host can
// show it as it is: a missing file, a file that is no shared object of this
// platform, a library without the factory, a factory that makes nothing.
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine_state.h"

namespace zarHost {

namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
constexpr uint16_t kMachine = EM_NONE; // not checked
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

std::string Refusal(const char* path, const std::string& reason) { return std::string(path) + ": " + reason; }

// Why the file at path cannot be this process's plug-in, or empty when its
// ELF header says it can. Read before dlopen, whose own messages for these
// cases vary and sometimes do not say what is wrong.
std::string CheckLibraryFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Refusal(path, std::strerror(errno));
    unsigned char ident[EI_NIDENT + 16] = {};
    const ssize_t got = read(fd, ident, sizeof ident);
    const int read_errno = errno;
    close(fd);
    if (got < 0) return Refusal(path, std::strerror(read_errno));
    if (got < static_cast<ssize_t>(EI_NIDENT + 4) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return Refusal(path, "not a shared library (no ELF header)");
    if (ident[EI_CLASS] != kClass)
        return Refusal(path, ident[EI_CLASS] == ELFCLASS32 ? "a 32-bit library, this host is 64-bit"
                                                           : "a 64-bit library, this host is 32-bit");
    uint16_t type = 0;
    uint16_t machine = 0;
    std::memcpy(&type, ident + EI_NIDENT, sizeof type);
    std::memcpy(&machine, ident + EI_NIDENT + 2, sizeof machine);
    if (ident[EI_DATA] != ELFDATA2LSB || (kMachine != EM_NONE && machine != kMachine))
        return Refusal(path, "a library for another processor");
    if (type != ET_DYN) return Refusal(path, "not a shared library (an ELF file of another type)");
    return std::string();
}

} // namespace

Plugin LoadPlugin(const char* path) {
    Plugin plugin{nullptr, nullptr, std::string(), std::string()};
    if (path == nullptr || path[0] == '\0') {
        plugin.error = "no plug-in path given";
        return plugin;
    }
    // A bare name is left to the dynamic linker's search, as dlopen does.
    if (std::strchr(path, '/') != nullptr) {
        plugin.error = CheckLibraryFile(path);
        if (!plugin.error.empty()) return plugin;
    }
    // Local binding: the plug-in's own symbols stay its own; the engine's
    // services are already in the process's global scope.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        plugin.error = why != nullptr ? std::string(why) : Refusal(path, "dlopen failed");
        if (plugin.error.find(path) == std::string::npos) plugin.error = Refusal(path, plugin.error);
        return plugin;
    }
    dlerror();
    void* symbol = dlsym(library, ZARQ_CREATE_OBJ_CLASS_SYMBOL);
    if (symbol == nullptr) {
        plugin.error = Refusal(path, "no " ZARQ_CREATE_OBJ_CLASS_SYMBOL " export: not a weapon plug-in");
        dlclose(library);
        return plugin;
    }
    plugin.library = library;
    plugin.create_obj_class = reinterpret_cast<zarCreateObjClassFn>(symbol);
    plugin.path = path;
    return plugin;
}

zarObjClass* CreatePluginClass(Plugin& plugin) {
    if (plugin.create_obj_class == nullptr) {
        if (plugin.error.empty()) plugin.error = "no plug-in loaded";
        return nullptr;
    }
    zarObjClass* const made = plugin.create_obj_class();
    if (made == nullptr) plugin.error = Refusal(plugin.path.c_str(), ZARQ_CREATE_OBJ_CLASS_SYMBOL " returned null");
    return made;
}

void UnloadPlugin(Plugin& plugin) {
    if (plugin.library != nullptr) dlclose(plugin.library);
    plugin.library = nullptr;
    plugin.create_obj_class = nullptr;
}

} // namespace zarHost
