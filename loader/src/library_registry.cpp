// library_registry.cpp - the loader's record of libraries and their classes.
//
// One process-wide record behind a lock: hosts load and end classes from any
// thread (the tuner's simulation thread, for one), and the engine's tracker
// asks about every block it frees.
#include "library_registry.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <dlfcn.h>
#include <link.h>

namespace zarHost {

namespace {

struct Library {
    LibraryCode code;
    int32_t opens = 0;
    size_t classes = 0;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<void*, Library> libraries;
    std::unordered_map<const void*, void*> class_library;
    // Read without the lock: no class on any list means no block is one.
    std::atomic<size_t> class_count{0};
};

Registry& R() {
    static Registry* const registry = new Registry(); // never destroyed: frees at exit still ask it
    return *registry;
}

struct CodeSearch {
    uintptr_t base;
    const char* name;
    uintptr_t begin = 0, end = 0;
};

int VisitObject(struct dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<CodeSearch*>(data);
    if (info->dlpi_addr != search->base || info->dlpi_name == nullptr ||
        std::strcmp(info->dlpi_name, search->name) != 0)
        return 0;
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        low = start < low ? start : low;
        high = start + segment.p_memsz > high ? start + segment.p_memsz : high;
    }
    if (low < high) {
        search->begin = low;
        search->end = high;
    }
    return 1;
}

// From the lowest to the end of the highest loaded segment of the library.
void FindCode(void* library, LibraryCode* code) {
    struct link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return;
    CodeSearch search{static_cast<uintptr_t>(map->l_addr), map->l_name};
    dl_iterate_phdr(VisitObject, &search);
    code->begin = reinterpret_cast<const void*>(search.begin);
    code->end = reinterpret_cast<const void*>(search.end);
}

} // namespace

void NoteLibraryOpened(void* library, const std::string& path) {
    Registry& r = R();
    const std::lock_guard<std::mutex> hold(r.lock);
    Library& entry = r.libraries[library];
    if (entry.opens++ == 0) {
        entry.code.path = path;
        FindCode(library, &entry.code);
    }
}

bool FindLibrary(void* library, LibraryCode* code, int32_t* opens, size_t* classes) {
    Registry& r = R();
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.libraries.find(library);
    if (it == r.libraries.end()) return false;
    *code = it->second.code;
    code->classes = it->second.classes;
    *opens = it->second.opens;
    *classes = it->second.classes;
    return true;
}

void NoteLibraryClosed(void* library) {
    Registry& r = R();
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.libraries.find(library);
    if (it != r.libraries.end() && --it->second.opens <= 0) r.libraries.erase(it);
}

void NoteClassMade(void* library, const void* cls) {
    Registry& r = R();
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.libraries.find(library);
    if (it == r.libraries.end()) return;
    const auto made = r.class_library.emplace(cls, library);
    if (made.second) {
        r.class_count.fetch_add(1, std::memory_order_relaxed);
    } else {
        // A new class where one stood that an engine without the tracker's
        // report saw deleted: that one is gone.
        const auto old = r.libraries.find(made.first->second);
        if (old != r.libraries.end() && old->second.classes > 0) --old->second.classes;
        made.first->second = library;
    }
    ++it->second.classes;
}

bool ForgetClass(const void* cls, void** library) {
    Registry& r = R();
    if (r.class_count.load(std::memory_order_relaxed) == 0) return false;
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.class_library.find(cls);
    if (it == r.class_library.end()) return false;
    *library = it->second;
    const auto lib = r.libraries.find(it->second);
    if (lib != r.libraries.end() && lib->second.classes > 0) --lib->second.classes;
    r.class_library.erase(it);
    r.class_count.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

size_t ClassesOf(void* library) {
    Registry& r = R();
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.libraries.find(library);
    return it == r.libraries.end() ? 0 : it->second.classes;
}

bool ClassStorageFreed(const void* block, LibraryCode* code) {
    void* library = nullptr;
    if (!ForgetClass(block, &library)) return false;
    int32_t opens = 0;
    size_t classes = 0;
    if (!FindLibrary(library, code, &opens, &classes)) *code = LibraryCode{};
    return true;
}

} // namespace zarHost
