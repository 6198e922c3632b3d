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

// Element indices without a division: element_size = odd << shift, and
// inverse is the odd part's inverse modulo 2^64.
struct zarBlockPoolIndexing {
    uint64_t inverse;
    uint32_t shift;

    // The indexing of elements of element_size bytes (not 0).
    static zarBlockPoolIndexing ForSize(uint32_t element_size);
    // offset / element_size when element_size divides offset, otherwise a
    // value above UINT64_MAX / element_size.
    uint64_t IndexAt(uint64_t offset) const;
};

inline uint64_t zarBlockPoolIndexing::IndexAt(uint64_t offset) const {
    // Multiplying by an odd number and rotating are both one-to-one on 64-bit
    // values, and i * element_size maps to i: so the results up to
    // UINT64_MAX / element_size come from the multiples alone.
    const uint64_t scaled = offset * inverse;
    return (scaled >> shift) | (scaled << ((64u - shift) & 63u));
}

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

    // How IndexOf finds an element's index.
    zarBlockPoolIndexing indexing;

private:
    // The index of the element at address at, or a value of capacity or more
    // for any address that is not the start of one of the elements.
    uint64_t IndexOf(const zarBlockPoolElement* at) const;
};

inline uint64_t zarBlockPool::IndexOf(const zarBlockPoolElement* at) const {
    // Null, addresses below or past the block and addresses inside an element
    // all give capacity or more: capacity * element_size fits in 64 bits.
    return indexing.IndexAt(
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(block)));
}

inline bool zarBlockPool::Owns(const zarBlockPoolElement* element) const {
    // A pool without a block has capacity 0, so element is never read then.
    return IndexOf(element) < capacity && element->is_free == 0;
}

inline void zarBlockPool::AssertCounts() const {
    // Every element is on exactly one of the two lists.
    assert(used_count + free_count == capacity);
    assert((free_head == nullptr) == (free_count == 0));
    assert((used_head == nullptr) == (used_count == 0) && (used_tail == nullptr) == (used_count == 0));
    assert(used_head == nullptr || used_head->prev == nullptr);
}

// Alloc and Free read the pool's fields before they store any, and store the
// counts as used_count and capacity - used_count: no read-modify-write of a
// field, and no pair of like updates that a compiler would merge into a
// vector round trip through memory.
inline zarBlockPoolElement* zarBlockPool::Alloc(bool zero) {
    zarBlockPoolElement* const e = free_head;
    if (__builtin_expect(e == nullptr, 0)) return nullptr;
    zarBlockPoolElement* const newest = used_head;
    zarBlockPoolElement* const oldest = used_tail;
    const uint32_t used = used_count + 1u;
    free_head = e->next;
    if (zero) std::memset(e, 0, element_size);

    e->prev = nullptr;
    e->next = newest;
    if (newest != nullptr) newest->prev = e;
    used_head = e;
    if (oldest == nullptr) used_tail = e;
    used_count = used;
    free_count = capacity - used;
    e->is_free = 0;
    AssertCounts();
    return e;
}

inline void zarBlockPool::Free(zarBlockPoolElement* element) {
    // A foreign, misaligned or already free element would corrupt both lists:
    // a caller's bug, stopped in builds with assertions, refused otherwise.
    const uint32_t used = used_count;
    const bool owned = Owns(element);
    assert(owned && "zarBlockPool::Free: element not in use from this pool");
    if (__builtin_expect(owned, 1)) {
        zarBlockPoolElement* const e = element;
        zarBlockPoolElement* const newer = e->prev;
        zarBlockPoolElement* const older = e->next;
        zarBlockPoolElement* const free_first = free_head;
        // In use, prev is null exactly for used_head and next exactly for
        // used_tail, so each end of the list is a neighbour's link.
        if (newer != nullptr) newer->next = older;
        else used_head = older;
        if (older != nullptr) older->prev = newer;
        else used_tail = newer;
        // LIFO: the element given back last is handed out next. prev stays.
        e->next = free_first;
        free_head = e;
        e->is_free = 1;
    }
    // Stored on both paths (unchanged when refused), so that a caller's loop
    // can keep the counts in registers.
    const uint32_t left = used - static_cast<uint32_t>(owned);
    used_count = left;
    free_count = capacity - left;
    AssertCounts();
}

#endif // ZAR_BLOCKPOOL_H
