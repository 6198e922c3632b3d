// plugin_loader.cpp - loads a plug-in library the way a host does.
//
// Every refusal names the file and the reason in one line, so that a host can
// show it as it is: a missing file, a file that is no shared object of this
// platform, a plug-in built for another binary interface, a library without
// the factory, a factory that makes nothing.
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include "plugin_abi.h"
#include <zarq/host/zarQPluginLibrary.h>
#include <zarq/zarQVersion.h>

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

// The file the dynamic linker actually loaded (a bare name was searched for).
std::string LoadedFile(void* library, const char* path) {
    struct link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0')
        return map->l_name;
    return path;
}

#define ZARQ_LOADER_STRING2(x) #x
#define ZARQ_LOADER_STRING(x) ZARQ_LOADER_STRING2(x)
// The version node this loader looks the factory up in.
constexpr char kAbiNode[] = "ZARQ_ABI_" ZARQ_LOADER_STRING(ZARQ_ABI_VERSION);

// The factory of a plug-in built for this loader's binary interface, or null
// with the reason in *error. The version node is read from the file first: a
// factory in a node of another number is refused, and one without any node
// (which dlvsym would also hand out) counts as ABI 1.
void* FindFactory(void* library, const char* path, std::string* error) {
    const PluginAbi abi = ReadPluginAbi(LoadedFile(library, path).c_str());
    if (!abi.error.empty()) {
        *error = Refusal(path, abi.error);
        return nullptr;
    }
    if (abi.number != ZARQ_ABI_VERSION) {
        *error = Refusal(path, "built for ZARQ ABI " + std::to_string(abi.number) +
                                   (abi.versioned ? "" : " (no ZARQ_ABI version node)") + ", this engine loads ABI " +
                                   std::to_string(ZARQ_ABI_VERSION));
        return nullptr;
    }
    dlerror();
    void* const symbol = abi.versioned ? dlvsym(library, ZARQ_CREATE_OBJ_CLASS_SYMBOL, kAbiNode)
                                       : dlsym(library, ZARQ_CREATE_OBJ_CLASS_SYMBOL);
    if (symbol == nullptr) {
        *error = Refusal(path, abi.versioned ? "no " ZARQ_CREATE_OBJ_CLASS_SYMBOL " export in version node " +
                                                   std::string(kAbiNode) + ": not a weapon plug-in"
                                             : "no " ZARQ_CREATE_OBJ_CLASS_SYMBOL " export: not a weapon plug-in");
    }
    return symbol;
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
    void* const symbol = FindFactory(library, path, &plugin.error);
    if (symbol == nullptr) {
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
