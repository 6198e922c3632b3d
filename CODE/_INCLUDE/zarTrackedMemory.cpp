// zarTrackedMemory.cpp - zero-filled memory whose every block the engine's
// allocation tracker hears of, tagged with the site that asked for it.
#include <cstdlib>

#include "internal/zarTrackedHeap.h"
#include <zarq/zarBlockPool.h>
#include <zarq/zarQModule.h>

namespace {

void* DefaultAllocZeroed(uint32_t bytes) { return std::calloc(1, bytes); }
void DefaultRelease(void* block) { std::free(block); }

const zarTrackedHeap kDefaultHeap = {DefaultAllocZeroed, DefaultRelease};
// The allocator in force; replaced only through zarSetTrackedHeap.
zarTrackedHeap g_heap = kDefaultHeap;

} // namespace

void zarSetTrackedHeap(const zarTrackedHeap* heap) {
    g_heap = (heap && heap->alloc_zeroed && heap->release) ? *heap : kDefaultHeap;
}

void* TrackedAlloc(uint32_t bytes, const char* file, int32_t line) {
    if (bytes == 0) return nullptr;
    void* const block = g_heap.alloc_zeroed(bytes);
    // The tracker hears of a block only once it exists.
    if (block) {
        zarMemLeak_Alloc(block, file, line);
    } else {
        zarMemLeak_AllocFailed(bytes, file, line);
    }
    return block;
}

void TrackedFree(void* address) {
    if (!address) return;
    // Reported while the block still exists, so the tracker never sees a
    // released address that could already belong to someone else.
    zarMemLeak_Free(address);
    g_heap.release(address);
}

// Class-wide allocation of the framework's classes: out of line, so the host
// interface declares it without exposing tracked-memory internals.
#define ZAR_DEFINE_TRACKED_ALLOCATION(T)                                              \
    void* T::operator new(std::size_t bytes, const char* file, int32_t line) noexcept { \
        return TrackedAlloc(static_cast<uint32_t>(bytes), file, line);               \
    }                                                                                 \
    void T::operator delete(void* address, const char*, int32_t) noexcept { TrackedFree(address); } \
    void T::operator delete(void* address) noexcept { TrackedFree(address); }

ZAR_DEFINE_TRACKED_ALLOCATION(zarModuleClass)
ZAR_DEFINE_TRACKED_ALLOCATION(zarObj)
ZAR_DEFINE_TRACKED_ALLOCATION(zarBlockPool)
