// irr_tracker.cpp - allocation bookkeeping: the blocks still out, by where
// they were made.
#include <algorithm>
#include <cstdio>

#include "irr_state.h"
#include "internal/zarLeakReport.h"

using namespace zarIrr;

extern "C" {

ZARQ_API void zarMemLeak_Alloc(void* block, const char* file, int32_t line) {
    State& s = S();
    if (block != nullptr) s.outstanding[block] = {s.next_block++, file != nullptr ? file : "", line};
}

ZARQ_API void zarMemLeak_AllocFailed(uint32_t bytes, const char* file, int32_t line) {
    (void)bytes, (void)file, (void)line; // nothing was obtained, nothing to balance
}

ZARQ_API void zarMemLeak_Free(void* block) { S().outstanding.erase(block); }

} // extern "C"

namespace zarIrr {

size_t TrackerOutstanding() { return S().outstanding.size(); }

std::string LeakReport() { return zarq::detail::LeakReport(S().outstanding); }

} // namespace zarIrr
