// host_loader.h - the reference engine's side of the loader's guard.
#ifndef ZAR_ENGINE_HOST_LOADER_H
#define ZAR_ENGINE_HOST_LOADER_H

namespace zarEngine {

// Called by the tracker for every block about to be freed: when it is the
// storage of a loader's class deleted without DestroyPluginClass, the live
// entities of its library are retired without a message, in one stderr line.
void CheckFreedClass(const void* block);

} // namespace zarEngine

#endif // ZAR_ENGINE_HOST_LOADER_H
