// tracker.cpp - allocation bookkeeping: every report, and the blocks still out.
#include <algorithm>
#include <cstdio>

#include "engine_state.h"
#include "internal/zarLeakReport.h"
#include "host/host_loader.h"

using namespace zarEngine;

extern "C" {

// A second report for the same address replaces its entry with a new sequence number, so two
// allocs of one address count as one block.
ZARQ_API void zarMemLeak_Alloc(void* block, const char* file, int32_t line) {
    LogCall("zarMemLeak_Alloc");
    State& s = S();
    // std::string must not be built from null; the copy also outlives the caller's pointer.
    const std::string where = file != nullptr ? file : "";
    // The outstanding set is kept even when not recording: balance is always known.
    if (block != nullptr) s.outstanding[block] = {s.next_block_seq++, where, line};
    // A null block is still recorded here, with 0 for the size, which this call isn't given.
    if (s.recording) s.tracker_events.push_back({zarHost::TrackerEvent::Alloc, block, 0, where, line});
}

ZARQ_API void zarMemLeak_AllocFailed(uint32_t bytes, const char* file, int32_t line) {
    LogCall("zarMemLeak_AllocFailed");
    State& s = S();
    if (s.recording) {
        const std::string where = file != nullptr ? file : "";
        s.tracker_events.push_back({zarHost::TrackerEvent::AllocFailed, nullptr, bytes, where, line});
    }
}

ZARQ_API void zarMemLeak_Free(void* block) {
    LogCall("zarMemLeak_Free");
    CheckFreedClass(block);
    State& s = S();
    // Null or unknown addresses erase nothing, yet the event below is still recorded.
    s.outstanding.erase(block);
    if (s.recording) s.tracker_events.push_back({zarHost::TrackerEvent::Free, block, 0, std::string(), 0});
}

} // extern "C"

namespace zarHost {

// Refers to the live record: a later report may reallocate it and invalidate held iterators.
const std::vector<TrackerEvent>& TrackerEvents() { return S().tracker_events; }

size_t TrackerOutstanding() { return S().outstanding.size(); }

std::string LeakReport() { return zarq::detail::LeakReport(S().outstanding); }

} // namespace zarHost
