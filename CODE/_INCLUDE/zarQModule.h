// zarQModule.h - parameter records, modules, tracked memory and the settings file.
//
// This is part of the host interface: the host reads zarParam records directly
// and calls zarModuleClass through its virtual table, so neither the field order
// nor the order of the virtual operations may ever change.
#ifndef ZARQ_MODULE_H
#define ZARQ_MODULE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zarQEngine.h"

// ---- tracked memory --------------------------------------------------------

// A zero-filled block of at least bytes bytes, reported to the allocation
// tracker with the creation site; null (and no report) for 0 bytes; null with a
// failure report when the heap has none.
void* TrackedAlloc(uint32_t bytes, const char* file, int32_t line);
// Reports the release, then gives the block back; null does nothing.
void TrackedFree(void* address);

// The allocator behind tracked memory: zero-filled blocks with stable
// addresses. Replaceable so that hosts and tests can run out of memory on
// purpose; null restores the default (calloc/free).
struct zarTrackedHeap {
    void* (*alloc_zeroed)(uint32_t bytes);
    void (*release)(void* block);
};
void zarSetTrackedHeap(const zarTrackedHeap* heap);

// Class-wide allocation through tracked memory, tagged with the creation site.
// Use: new (__FILE__, __LINE__) SomeModule. A failed allocation yields null
// and runs no constructor.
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

// ---- parameter records -----------------------------------------------------

enum : int32_t {
    PARAM_STRING = 1,
    PARAM_INT = 2,
    PARAM_FLOAT = 3,
    PARAM_COLOR = 4,
    PARAM_VEC2 = 5,
    PARAM_VEC3 = 6,
    PARAM_VEC4 = 7,
    PARAM_VEC5 = 8,
    PARAM_IVEC2 = 9,
    PARAM_IVEC3 = 10,
    PARAM_IVEC4 = 11,
    PARAM_IVEC5 = 12,
    PARAM_CUSTOM = 14,
};

enum : uint32_t {
    ZAR_NAME_SIZE = 64,   // names and module texts
    ZAR_PATH_SIZE = 256,  // file paths and value texts
};

// Text function of a PARAM_CUSTOM record: writes a NUL-terminated text for the
// value into text (a ZAR_PATH_SIZE buffer); mode is always 2.
typedef void (*zarParamTextProc)(char* text, void* value, int32_t mode);

// One module field made visible by name and kind. Never changes after
// construction; does not own the bound value.
class zarParam {
public:
    zarParam(const char* name, char* value, intptr_t extra);               // PARAM_STRING
    zarParam(const char* name, int32_t* value, intptr_t extra);            // PARAM_INT
    zarParam(const char* name, float* value, intptr_t extra);              // PARAM_FLOAT
    zarParam(const char* name, uint32_t* value, intptr_t extra);           // PARAM_COLOR
    zarParam(const char* name, int32_t kind, void* value, intptr_t extra); // any kind

    // Returns the record to the ordinary heap; the bound value is not touched.
    virtual ~zarParam();

    // Writes the value as text into a ZAR_PATH_SIZE buffer, always terminated.
    void GetValueText(char* text) const;

    char name[ZAR_NAME_SIZE]; // cut to 63 characters
    int32_t kind;
    void* value;
    intptr_t extra; // PARAM_CUSTOM: the zarParamTextProc; -1 for every other record
};

// zarParam has a virtual table, so offsetof is conditionally supported;
// GCC and Clang support it and the host depends on these offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#if ZARQ_POINTER_64
static_assert(offsetof(zarParam, name) == 8 && offsetof(zarParam, kind) == 72 && offsetof(zarParam, value) == 80 &&
                  offsetof(zarParam, extra) == 88 && sizeof(zarParam) == 96,
              "zarParam layout read by hosts");
#else
static_assert(offsetof(zarParam, name) == 4 && offsetof(zarParam, kind) == 68 && offsetof(zarParam, value) == 72 &&
                  offsetof(zarParam, extra) == 76 && sizeof(zarParam) == 80,
              "zarParam layout read by hosts");
#endif
#pragma GCC diagnostic pop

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

// Copies src into a field of size bytes, cut to fit and always terminated.
void zarCopyText(char* field, std::size_t size, const char* src);

// ---- local time for settings backups ---------------------------------------

struct zarLocalTime {
    int32_t year, month, day, hour, minute, second;
};
// Source of the local time used in backup names; replaceable for hosts and
// tests. Returns 0 when the time cannot be read. Null restores the system clock.
typedef int32_t (*zarLocalTimeProc)(zarLocalTime* now);
void zarSetLocalTimeSource(zarLocalTimeProc source);

// ---- modules ---------------------------------------------------------------

// Root of every class handed to the host: a named, reference-counted module
// with an owned list of parameter records.
class zarModuleClass {
public:
    ZAR_TRACKED_CLASS_ALLOCATION

    zarModuleClass();
    zarModuleClass(const zarModuleClass&) = delete;            // would share one list
    zarModuleClass& operator=(const zarModuleClass&) = delete; // would share one list

    // Deletes every record and frees the list; leaves texts and next alone.
    virtual ~zarModuleClass();
    // Appends the record (null included) and takes ownership of it.
    virtual void AddParam(zarParam* param);
    // Sorts the list by zarCompareNames.
    virtual void SortParams();
    // Copies the text into the module field.
    virtual void SetModule(const char* module);
    // The module field itself.
    virtual const char* GetModule();
    // Adds one reference; frees nothing.
    virtual void AddRef();
    // Drops one reference; frees nothing, may go below 0.
    virtual void Release();
    // The reference count.
    virtual int32_t GetRefCount();
    // First record whose name equals name without regard to case, or null.
    virtual zarParam* GetParam(const char* name);
    // Record at index of the list in its current order, or null.
    virtual zarParam* GetParam(int32_t index);
    // One "\n%2d: %s = %s" console line per record.
    virtual void PrintParams();
    // Sorts the list when bit 0 of flags is set; returns 0.
    virtual int32_t Create();
    // Copies name, module, file; links next and takes next's class ID plus 1.
    virtual void Setup(const char* name, const char* file, const char* module, zarModuleClass* next);
    // The name field itself.
    virtual const char* GetName();
    // The next module in the host's chain, or null.
    virtual zarModuleClass* GetNext();
    // Links the next module.
    virtual void SetNext(zarModuleClass* next);
    // Hook for comment lines in a settings file; writes nothing here.
    virtual void PrintComments(FILE* file);
    // Writes the settings file (file, or the module's own when null); 1 or 0.
    virtual int32_t Save(const char* file);
    // backup_file of the module's own settings file.
    virtual int32_t Backup();
    // Copies an existing file to its time-stamped backup name; nonzero if made.
    virtual int32_t backup_file(const char* file);

    uint32_t class_id;
    char name[ZAR_NAME_SIZE];
    char module[ZAR_NAME_SIZE];
    char file[ZAR_PATH_SIZE];
    zarModuleClass* next;
    zarParam** params;
    int32_t param_count;
    uint8_t flags; // bit 0: sort the list in Create
    int32_t ref_count;
};

enum : uint8_t { ZAR_MODULE_SORT = 0x01 };

#endif // ZARQ_MODULE_H
