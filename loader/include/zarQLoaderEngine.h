// zarQLoaderEngine.h - what the loader and the engine it runs on ask of each other.
//
// The loader must never close a library while code of it can still run, nor
// let an entity call into a class that was deleted. It knows the classes it
// handed out; the entities are the engine's, so every engine that hosts
// plug-ins through the loader provides the query below (the reference engine
// does), and its tracker tells the loader of every freed block. The loader
// finds the query by name in the process, so it links no engine: with an
// engine that lacks it, libraries load and unload as before, without the guard
// for their entities.
#ifndef ZARQ_LOADER_ENGINE_H
#define ZARQ_LOADER_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <zarq/host/zarQPluginLibrary.h>
#include <zarq/zarQEngine.h>

extern "C" {

// The name the loader looks the query up by (dlsym in the global scope).
#define ZARQ_LIBRARY_ENTITIES_SYMBOL "zarQWorld_LibraryEntities"

// The live entities whose procedure lies in [code_begin, code_end), the code
// of one loaded library: writes the first `capacity` of them, in creation
// order, into out (out may be null when capacity is 0) and returns how many
// there are, which may exceed capacity. Live: created and not yet destroyed
// (an entity inside its own ZARQMSG_DESTROY no longer counts); an entity
// without a procedure is nobody's. Sends no message and changes nothing, so
// it may be called at any time, inside a frame too.
ZARQ_API int32_t zarQWorld_LibraryEntities(const void* code_begin, const void* code_end, zarQEntityRef** out,
                                           int32_t capacity);
typedef int32_t (*zarQLibraryEntitiesFn)(const void* code_begin, const void* code_end, zarQEntityRef** out,
                                         int32_t capacity);

} // extern "C"

namespace zarHost {

// The mapped code of a library the loader opened.
struct LibraryCode {
    const void* begin = nullptr;
    const void* end = nullptr;
    std::string path;   // as the host named it to LoadPlugin
    size_t classes = 0; // its classes from CreatePluginClass still alive
};

// For engines: call from zarMemLeak_Free, before the block is released. When
// block is the storage of a class that CreatePluginClass handed out and
// DestroyPluginClass did not end (a bare delete), the loader forgets the
// class, fills *code with its library's (classes: the others still alive)
// and returns true. The engine then retires, without calling them, the live
// entities of that library that can belong to the class: those whose data
// holds its address (every shipped weapon keeps its class there), and all
// of them when no other class of the library lives; it says so in one line.
// False for any other block. Cheap when the block is no class: one look-up.
ZARQ_LOADER_API bool ClassStorageFreed(const void* block, LibraryCode* code);

} // namespace zarHost

#endif // ZARQ_LOADER_ENGINE_H
