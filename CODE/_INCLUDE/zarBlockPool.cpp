// zarBlockPool.cpp - fixed-size elements from one block, handed out by lists.
#include <zarq/zarBlockPool.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

zarBlockPoolIndexing zarBlockPoolIndexing::ForSize(uint32_t element_size) {
    zarBlockPoolIndexing indexing{0, 0};
    uint32_t odd = element_size;
    while (odd != 0 && (odd & 1u) == 0) {
        odd >>= 1;
        ++indexing.shift;
    }
    // Newton's iteration doubles the correct low bits of the inverse each
    // step; an odd number is its own inverse modulo 8 (3 -> 6 -> ... -> 96).
    uint64_t inverse = odd;
    for (int step = 0; step < 5; ++step) inverse *= 2u - static_cast<uint64_t>(odd) * inverse;
    indexing.inverse = inverse;
    return indexing;
}

zarBlockPool::zarBlockPool(uint32_t capacity_, uint32_t element_size_)
    : block(nullptr),
      free_head(nullptr),
      used_head(nullptr),
      used_tail(nullptr),
      element_size(element_size_),
      capacity(0),
      used_count(0),
      free_count(0),
      indexing{1, 0} {
    // An element must at least hold its header; otherwise the pool is empty.
    if (capacity_ == 0 || element_size_ < sizeof(zarBlockPoolElement)) return;
    // calloc zero-fills and refuses a product that does not fit.
    block = static_cast<uint8_t*>(std::calloc(capacity_, element_size_));
    if (block == nullptr) return;

    indexing = zarBlockPoolIndexing::ForSize(element_size_);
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
