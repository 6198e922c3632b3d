// irr_pointer_set.h - a set of pointers in one flat table, for the entity
// check every service call makes: one multiply and, mostly, one probe of a
// cache line, where a node-based set divides and follows a list.
//
// Open addressing with linear probing; erasing shifts the probe run back,
// so there are no tombstones and a look-up never walks a long dead run.
#ifndef ZAR_IRR_POINTER_SET_H
#define ZAR_IRR_POINTER_SET_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarIrr {

class PointerSet {
public:
    bool Contains(const void* p) const {
        if (p == nullptr || count_ == 0) return false;
        for (size_t i = Home(p);; i = (i + 1) & mask_) {
            const void* const at = slots_[i];
            if (at == p) return true;
            if (at == nullptr) return false;
        }
    }

    // false if p was there already (or is null).
    bool Insert(const void* p) {
        if (p == nullptr) return false;
        if ((count_ + 1) * 4 > slots_.size() * 3) Rehash(slots_.empty() ? 64 : slots_.size() * 2);
        size_t i = Home(p);
        for (; slots_[i] != nullptr; i = (i + 1) & mask_)
            if (slots_[i] == p) return false;
        slots_[i] = p;
        ++count_;
        return true;
    }

    // false if p was not there.
    bool Erase(const void* p) {
        if (p == nullptr || count_ == 0) return false;
        size_t i = Home(p);
        for (; slots_[i] != p; i = (i + 1) & mask_)
            if (slots_[i] == nullptr) return false;
        // Pull each later entry of the run back into the hole if its home
        // does not lie between the hole and itself.
        for (size_t j = (i + 1) & mask_; slots_[j] != nullptr; j = (j + 1) & mask_) {
            const size_t home = Home(slots_[j]);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = nullptr;
        --count_;
        return true;
    }

    size_t Size() const { return count_; }

    void Clear() {
        slots_.clear();
        mask_ = 0;
        count_ = 0;
    }

private:
    size_t Home(const void* p) const {
        // Fibonacci hashing: the high bits of the product mix every bit of
        // the address, so aligned blocks do not pile up on a few slots.
        const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & mask_;
    }

    void Rehash(size_t size) {
        std::vector<const void*> old;
        old.swap(slots_);
        slots_.assign(size, nullptr);
        mask_ = size - 1;
        count_ = 0;
        for (const void* p : old)
            if (p != nullptr) Insert(p);
    }

    std::vector<const void*> slots_; // a power of two long, at most 3/4 full
    size_t mask_ = 0;
    size_t count_ = 0;
};

} // namespace zarIrr

#endif // ZAR_IRR_POINTER_SET_H
