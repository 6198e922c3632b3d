// zarBlockPool.h - equal-sized elements from one block obtained once.
//
// Alloc and Free are constant-time list operations with no system call; the
// pool never grows and reports exhaustion with a null element. Both are inline
// and the class is final, so a caller holding a zarBlockPool* pays no call.
#ifndef ZAR_BLOCKPOOL_H
#define ZAR_BLOCKPOOL_H

#include <cassert>
#include <cstdint>
#include <cstring>

#include <zarq/zarQModule.h>

// Header at the start of every element; the caller's data follows it inside
// the element. Callers that lay out their own records start them with the same
// three fields (see flamer_particle) and never touch them.
struct zarBlockPoolElement {
    zarBlockPoolElement* prev; // in use: the newer neighbour, null for the newest
    zarBlockPoolElement* next; // in use: the older neighbour; free: next free element
    uint8_t is_free;           // 1 while free
};

class zarBlockPool final {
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

    // Whether an offset into the block starts an element, without a division:
    // offset = element_size * i exactly when its low element_shift bits are 0
    // and (offset >> element_shift) * element_inverse <= element_limit
    // (multiplying by the inverse of the odd part modulo 2^64).
    uint64_t element_inverse;
    uint64_t element_limit;
    uint32_t element_shift;
};

inline bool zarBlockPool::Owns(const zarBlockPoolElement* element) const {
    if (block == nullptr || element == nullptr) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t at = reinterpret_cast<uintptr_t>(element);
    if (at < start) return false;
    const uint64_t offset = static_cast<uint64_t>(at - start);
    if (offset >= static_cast<uint64_t>(capacity) * element_size) return false;
    if ((offset & ((uint64_t{1} << element_shift) - 1u)) != 0) return false;
    if ((offset >> element_shift) * element_inverse > element_limit) return false;
    return element->is_free == 0;
}

inline void zarBlockPool::AssertCounts() const {
    // Every element is on exactly one of the two lists.
    assert(used_count + free_count == capacity);
    assert((free_head == nullptr) == (free_count == 0));
    assert((used_head == nullptr) == (used_count == 0) && (used_tail == nullptr) == (used_count == 0));
    assert(used_head == nullptr || used_head->prev == nullptr);
}

inline zarBlockPoolElement* zarBlockPool::Alloc(bool zero) {
    zarBlockPoolElement* const e = free_head;
    if (e == nullptr) return nullptr;
    free_head = e->next;
    if (zero) std::memset(e, 0, element_size);

    e->prev = nullptr;
    e->next = used_head;
    if (used_head != nullptr) used_head->prev = e;
    used_head = e;
    if (used_tail == nullptr) used_tail = e;

    ++used_count;
    --free_count;
    e->is_free = 0;
    AssertCounts();
    return e;
}

inline void zarBlockPool::Free(zarBlockPoolElement* element) {
    // A foreign, misaligned or already free element would corrupt both lists:
    // a caller's bug, stopped in builds with assertions, refused otherwise.
    const bool owned = Owns(element);
    assert(owned && "zarBlockPool::Free: element not in use from this pool");
    if (!owned) return;

    zarBlockPoolElement* const e = element;
    if (e == used_head) used_head = e->next;
    if (e->prev != nullptr) e->prev->next = e->next;
    if (e->next != nullptr) e->next->prev = e->prev;

    // LIFO: the element given back last is handed out next. prev stays, so
    // it still names the next-newer element below.
    e->next = free_head;
    free_head = e;
    if (e == used_tail) used_tail = e->prev;

    --used_count;
    ++free_count;
    e->is_free = 1;
    AssertCounts();
}

#endif // ZAR_BLOCKPOOL_H
