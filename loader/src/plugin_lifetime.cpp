// plugin_lifetime.cpp - ending classes and closing libraries, never while
// code of the library can still run.
//
// The classes are the loader's own record; the entities are asked of the
// engine through zarQWorld_LibraryEntities, found by name so that the loader
// links no engine.
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "library_registry.h"
#include <zarq/host/zarQLoaderEngine.h>
#include <zarq/host/zarQPluginLibrary.h>

namespace zarHost {

namespace {

typedef void (*DestroyEntityFn)(zarQEntityRef* entity);

zarQLibraryEntitiesFn EntityQuery() {
    return reinterpret_cast<zarQLibraryEntitiesFn>(dlsym(RTLD_DEFAULT, ZARQ_LIBRARY_ENTITIES_SYMBOL));
}

// Live entities with a procedure in the library's code; 0 when the engine cannot tell.
int32_t LiveEntities(const LibraryCode& code) {
    const zarQLibraryEntitiesFn query = EntityQuery();
    if (query == nullptr || code.begin == nullptr) return 0;
    return query(code.begin, code.end, nullptr, 0);
}

// Destroys the library's entities one by one, asking again after each: a
// destroyed entity may take others with it.
void DestroyLibraryEntities(void* library) {
    LibraryCode code;
    int32_t opens = 0;
    size_t classes = 0;
    const zarQLibraryEntitiesFn query = EntityQuery();
    const auto destroy = reinterpret_cast<DestroyEntityFn>(dlsym(RTLD_DEFAULT, "zarQWorld_DestroyEntity"));
    if (query == nullptr || destroy == nullptr || !FindLibrary(library, &code, &opens, &classes) ||
        code.begin == nullptr)
        return;
    // Bounded by the first count, should an engine keep an entity it was told to destroy.
    for (int32_t left = query(code.begin, code.end, nullptr, 0); left > 0; --left) {
        zarQEntityRef* first = nullptr;
        if (query(code.begin, code.end, &first, 1) == 0 || first == nullptr) break;
        destroy(first);
    }
}

std::string Counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

void DestroyPluginClass(zarObjClass* cls) {
    if (cls == nullptr) return;
    // The last Release ends the class's streams while it still lives.
    for (int32_t held = cls->GetRefCount(); held > 0; --held) cls->Release();
    void* library = nullptr;
    if (ForgetClass(cls, &library) && ClassesOf(library) == 0) DestroyLibraryEntities(library);
    delete cls;
}

bool UnloadPlugin(Plugin& plugin) {
    if (plugin.library == nullptr) {
        plugin.create_obj_class = nullptr;
        return true;
    }
    LibraryCode code;
    int32_t opens = 0;
    size_t classes = 0;
    const bool known = FindLibrary(plugin.library, &code, &opens, &classes);
    // Another LoadPlugin of the same file keeps it mapped: closing this share leaves nothing dangling.
    if (known && opens <= 1) {
        const size_t entities = static_cast<size_t>(LiveEntities(code));
        if (classes > 0 || entities > 0) {
            std::string alive = classes > 0 ? Counted(classes, "class", "classes") : std::string();
            if (classes > 0 && entities > 0) alive += " and ";
            if (entities > 0) alive += Counted(entities, "entity", "entities");
            plugin.error = plugin.path + ": kept loaded: " + alive + " of it " +
                           (classes + entities == 1 ? "is" : "are") +
                           " alive (DestroyPluginClass ends a class and its entities)";
            std::fprintf(stderr, "%s\n", plugin.error.c_str());
            return false;
        }
    }
    dlclose(plugin.library);
    if (known) NoteLibraryClosed(plugin.library);
    plugin.library = nullptr;
    plugin.create_obj_class = nullptr;
    return true;
}

} // namespace zarHost
