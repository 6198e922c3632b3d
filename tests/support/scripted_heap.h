// A tracked-memory allocator for tests: records every request and release
// and can be told to run out of memory.
#ifndef ZAR_TEST_SCRIPTED_HEAP_H
#define ZAR_TEST_SCRIPTED_HEAP_H

#include <cstdlib>
#include <vector>

#include <zarq/host/zarEngineHost.h>
#include "internal/zarTrackedHeap.h"
#include <zarq/zarQModule.h>

namespace scripted_heap {

struct Request {
    uint32_t bytes;
    void* block;             // null when the request was refused
    size_t events_before;    // tracker events recorded when the heap was asked
};
struct Release {
    void* block;
    size_t events_before; // tracker events recorded when the block went back
};

struct State {
    std::vector<Request> requests;
    std::vector<Release> releases;
    int fail_from = -1; // index of the first request to refuse; -1 never
};

inline State& S() {
    static State state;
    return state;
}

inline void* AllocZeroed(uint32_t bytes) {
    State& s = S();
    const bool refuse = s.fail_from >= 0 && static_cast<int>(s.requests.size()) >= s.fail_from;
    void* const block = refuse ? nullptr : std::calloc(1, bytes);
    s.requests.push_back({bytes, block, zarHost::TrackerEvents().size()});
    return block;
}

inline void ReleaseBlock(void* block) {
    S().releases.push_back({block, zarHost::TrackerEvents().size()});
    std::free(block);
}

// Installs the recording heap with empty records; fail_from as in State.
inline void Install(int fail_from = -1) {
    S() = State();
    S().fail_from = fail_from;
    static const zarTrackedHeap heap = {AllocZeroed, ReleaseBlock};
    zarSetTrackedHeap(&heap);
}

// From now on every request is refused (or none, with -1).
inline void FailFromNow(bool on) { S().fail_from = on ? static_cast<int>(S().requests.size()) : -1; }

inline void Uninstall() { zarSetTrackedHeap(nullptr); }

} // namespace scripted_heap

#endif // ZAR_TEST_SCRIPTED_HEAP_H
