// zarTrackedHeap.h - the allocator behind tracked memory (framework-private).
#ifndef ZAR_TRACKED_HEAP_H
#define ZAR_TRACKED_HEAP_H

#include <cstdint>

// Zero-filled blocks with stable addresses. Replaceable so that tests can run
// out of memory on purpose; null restores the default (calloc/free).
struct zarTrackedHeap {
    void* (*alloc_zeroed)(uint32_t bytes);
    void (*release)(void* block);
};
void zarSetTrackedHeap(const zarTrackedHeap* heap);

#endif // ZAR_TRACKED_HEAP_H
