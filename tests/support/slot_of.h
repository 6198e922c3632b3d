// The virtual-table slot of an operation, for tests that pin slot order.
#ifndef ZAR_TEST_SLOT_OF_H
#define ZAR_TEST_SLOT_OF_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Itanium C++ ABI: a pointer to a virtual member function holds 1 plus the
// operation's byte offset in the virtual table; -1 for a non-virtual one.
template <typename Member>
int SlotOf(Member member) {
    struct Representation {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } rep;
    static_assert(sizeof member == sizeof rep, "Itanium member function pointer");
    std::memcpy(&rep, &member, sizeof rep);
    if ((rep.ptr & 1u) == 0) return -1;
    return static_cast<int>((rep.ptr - 1) / sizeof(void*));
}

#endif // ZAR_TEST_SLOT_OF_H
