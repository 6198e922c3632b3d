// zarBlockPool.h - equal-sized elements from one block obtained once.
//
// Alloc and Free are constant-time list operations with no system call; the
// pool never grows and reports exhaustion with a null element.
#ifndef ZAR_BLOCKPOOL_H
#define ZAR_BLOCKPOOL_H

#include <cstdint>

#include "zarQModule.h"

// Header at the start of every element; the caller's data follows it inside
// the element. Callers that lay out their own records start them with the same
// three fields (see flamer_particle) and never touch them.
struct zarBlockPoolElement {
    zarBlockPoolElement* prev; // in use: the newer neighbour, null for the newest
    zarBlockPoolElement* next; // in use: the older neighbour; free: next free element
    uint8_t is_free;           // 1 while free
};

class zarBlockPool {
public:
    ZARQ_TRACKED_ALLOCATION

    // capacity elements of element_size bytes each (header included). A
    // capacity of 0, an element_size below the header, or a block that cannot
    // be had leave a pool with no elements.
    zarBlockPool(uint32_t capacity, uint32_t element_size);
    zarBlockPool(const zarBlockPool&) = delete;
    zarBlockPool& operator=(const zarBlockPool&) = delete;

    // Releases the block; elements still in use are not visited.
    virtual ~zarBlockPool();
    // Gives back an element in use from this pool.
    virtual void Free(zarBlockPoolElement* element);

    // The newest free element (zero-filled when zero is set), or null.
    zarBlockPoolElement* Alloc(bool zero);

    // Whether element is one of this pool's elements and in use.
    bool Owns(const zarBlockPoolElement* element) const;
    // Checks (in builds with assertions) that the counts and list ends agree.
    void AssertCounts() const;

    uint8_t* block;
    zarBlockPoolElement* free_head;
    zarBlockPoolElement* used_head;
    zarBlockPoolElement* used_tail;
    uint32_t element_size;
    uint32_t capacity;
    uint32_t used_count;
    uint32_t free_count;
};

#endif // ZAR_BLOCKPOOL_H
