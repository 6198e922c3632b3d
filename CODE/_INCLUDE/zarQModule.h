// zarQModule.h - the framework a plug-in is written with: parameter
// registration, tracked memory and the array texts.
//
// The records, modules and classes themselves are the host interface and live
// in zarQHost.h; this header adds what only code inside a plug-in uses.
#ifndef ZARQ_MODULE_H
#define ZARQ_MODULE_H

#include <cstddef>
#include <cstdint>

#include <zarq/zarQHost.h>

// ---- tracked memory --------------------------------------------------------

// A zero-filled block of at least bytes bytes, reported to the allocation
// tracker with the creation site; null (and no report) for 0 bytes; null with a
// failure report when the heap has none.
void* TrackedAlloc(uint32_t bytes, const char* file, int32_t line);
// Reports the release, then gives the block back; null does nothing.
void TrackedFree(void* address);

// Class-wide allocation through tracked memory for a plug-in's own classes that
// do not derive from a framework class. Use: new (__FILE__, __LINE__) T. A
// failed allocation yields null and runs no constructor.
#define ZAR_TRACKED_CLASS_ALLOCATION                                                 \
    static void* operator new(std::size_t bytes, const char* file, int32_t line) noexcept { \
        return TrackedAlloc(static_cast<uint32_t>(bytes), file, line);              \
    }                                                                                \
    static void operator delete(void* address, const char*, int32_t) noexcept {     \
        TrackedFree(address);                                                        \
    }                                                                                \
    static void operator delete(void* address) noexcept { TrackedFree(address); }   \
    static void* operator new(std::size_t) = delete;                                 \
    static void* operator new[](std::size_t) = delete;

// ---- parameter registration ------------------------------------------------

// Registration functions: a record from the ordinary heap, or null.
zarParam* NewIntParam(const char* name, int32_t* value, intptr_t extra);
zarParam* NewFloatParam(const char* name, float* value, intptr_t extra);
zarParam* NewColorParam(const char* name, uint32_t* value, intptr_t extra);
zarParam* NewParam(const char* name, int32_t kind, void* value, intptr_t extra);

// Array texts: each element by "%.2f " / "%d ", then the trailing blank cut.
char* FormatFloats(char* text, const float* values, int32_t count);
char* FormatInts(char* text, const int32_t* values, int32_t count);

// Case-blind name order of parameter lists: A-Z as a-z, unsigned bytes, the
// shorter name first. <0, 0, >0 like strcmp.
int32_t zarCompareNames(const char* a, const char* b);

#endif // ZARQ_MODULE_H
