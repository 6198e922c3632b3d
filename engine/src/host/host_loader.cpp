// host_loader.cpp - what the loader asks of the reference engine: the
// entities of a library, and the entities left behind by a deleted class.
#include "host/host_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine_state.h"
#include <zarq/host/zarQLoaderEngine.h>

namespace zarEngine {

namespace {

bool InCode(const Entity* e, uintptr_t begin, uintptr_t end) {
    const uintptr_t proc = reinterpret_cast<uintptr_t>(e->ref.proc);
    return e->ref.proc != nullptr && proc >= begin && proc < end;
}

std::vector<Entity*> LibraryEntities(const void* code_begin, const void* code_end) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(code_begin);
    const uintptr_t end = reinterpret_cast<uintptr_t>(code_end);
    std::vector<Entity*> found;
    for (Entity* e : S().order)
        if (IsLive(e) && InCode(e, begin, end)) found.push_back(e);
    return found;
}

// Whether the entity's data block holds the address, at pointer alignment:
// how an entity finds the class that made it.
bool DataHolds(const Entity* e, const void* address) {
    for (uint32_t at = 0; at + sizeof address <= e->data_size; at += static_cast<uint32_t>(alignof(const void*))) {
        const void* word = nullptr;
        std::memcpy(&word, e->data + at, sizeof word);
        if (word == address) return true;
    }
    return false;
}

} // namespace

void CheckFreedClass(const void* block) {
    zarHost::LibraryCode code;
    if (!zarHost::ClassStorageFreed(block, &code)) return;
    // With another class of the library alive, only what points at this one is its.
    std::vector<Entity*> orphans = LibraryEntities(code.begin, code.end);
    if (code.classes > 0)
        orphans.erase(
            std::remove_if(orphans.begin(), orphans.end(), [block](const Entity* e) { return !DataHolds(e, block); }),
            orphans.end());
    if (orphans.empty()) return;
    // The documented misuse: a destructor frees only memory, so these still
    // point into the class. Not one more message reaches them.
    std::fprintf(stderr,
                 "%s: a class was deleted without its last Release while %zu %s of its library lived: "
                 "retired without a message (what they held stays with the tracker)\n",
                 code.path.c_str(), orphans.size(), orphans.size() == 1 ? "entity" : "entities");
    for (Entity* e : orphans) Retire(e);
}

} // namespace zarEngine

extern "C" {

// Not logged: the loader asks, not the plug-in, and the call log is the plug-in's.
ZARQ_API int32_t zarQWorld_LibraryEntities(const void* code_begin, const void* code_end, zarQEntityRef** out,
                                           int32_t capacity) {
    const std::vector<zarEngine::Entity*> found = zarEngine::LibraryEntities(code_begin, code_end);
    for (size_t i = 0; out != nullptr && capacity > 0 && i < found.size() && i < static_cast<size_t>(capacity); ++i)
        out[i] = &found[i]->ref;
    return static_cast<int32_t>(found.size());
}

} // extern "C"
