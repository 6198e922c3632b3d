// zarBlockPool.cpp - fixed-size elements from one block, handed out by lists.
#include "zarBlockPool.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

zarBlockPool::zarBlockPool(uint32_t capacity_, uint32_t element_size_)
    : block(nullptr),
      free_head(nullptr),
      used_head(nullptr),
      used_tail(nullptr),
      element_size(element_size_),
      capacity(0),
      used_count(0),
      free_count(0) {
    // An element must at least hold its header; otherwise the pool is empty.
    if (capacity_ == 0 || element_size_ < sizeof(zarBlockPoolElement)) return;
    // calloc zero-fills and refuses a product that does not fit.
    block = static_cast<uint8_t*>(std::calloc(capacity_, element_size_));
    if (block == nullptr) return;

    capacity = capacity_;
    free_count = capacity_;
    zarBlockPoolElement* prev = nullptr;
    for (uint32_t i = 0; i < capacity_; ++i) {
        zarBlockPoolElement* const e =
            reinterpret_cast<zarBlockPoolElement*>(block + static_cast<std::size_t>(i) * element_size_);
        e->prev = prev;
        e->next = nullptr;
        e->is_free = 1;
        if (prev != nullptr) prev->next = e;
        prev = e;
    }
    // A fresh pool hands its elements out in address order.
    free_head = reinterpret_cast<zarBlockPoolElement*>(block);
}

zarBlockPool::~zarBlockPool() {
    // Elements still in use are their users' business.
    std::free(block);
}

bool zarBlockPool::Owns(const zarBlockPoolElement* element) const {
    if (block == nullptr || element == nullptr) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t at = reinterpret_cast<uintptr_t>(element);
    if (at < start) return false;
    const uintptr_t offset = at - start;
    if (offset >= static_cast<uintptr_t>(capacity) * element_size) return false;
    if (offset % element_size != 0) return false;
    return element->is_free == 0;
}

zarBlockPoolElement* zarBlockPool::Alloc(bool zero) {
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

void zarBlockPool::Free(zarBlockPoolElement* element) {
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

void zarBlockPool::AssertCounts() const {
    // Every element is on exactly one of the two lists.
    assert(used_count + free_count == capacity);
    assert((free_head == nullptr) == (free_count == 0));
    assert((used_head == nullptr) == (used_count == 0) && (used_tail == nullptr) == (used_count == 0));
    assert(used_head == nullptr || used_head->prev == nullptr);
}
