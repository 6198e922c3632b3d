// library_registry.h - what the loader knows of each library it opened: where
// its code lies, how often it is open and the classes it handed out.
#ifndef ZARQ_LOADER_LIBRARY_REGISTRY_H
#define ZARQ_LOADER_LIBRARY_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <zarq/host/zarQLoaderEngine.h>

namespace zarHost {

// A library dlopen gave the handle for; counted once per LoadPlugin that
// returned it (dlopen hands the same handle out again).
void NoteLibraryOpened(void* library, const std::string& path);
// The library's record, when the loader opened it.
bool FindLibrary(void* library, LibraryCode* code, int32_t* opens, size_t* classes);
// One LoadPlugin's share closed; the record goes with the last.
void NoteLibraryClosed(void* library);

// A class the library's factory made.
void NoteClassMade(void* library, const void* cls);
// Forgets a class; true (and its library in *library) when it was on a list.
bool ForgetClass(const void* cls, void** library);
// Classes still on the list of the library's.
size_t ClassesOf(void* library);

} // namespace zarHost

#endif // ZARQ_LOADER_LIBRARY_REGISTRY_H
