// tracker.cpp - allocation bookkeeping: every report, and the blocks still out.
#include <algorithm>
#include <cstdio>

#include "engine_state.h"
#include "host/host_loader.h"

using namespace zarEngine;

extern "C" {

ZARQ_API void zarMemLeak_Alloc(void* block, const char* file, int32_t line) {
    LogCall("zarMemLeak_Alloc");
    State& s = S();
    const std::string where = file != nullptr ? file : "";
    // The outstanding set is kept even when not recording: balance is always known.
    if (block != nullptr) s.outstanding[block] = {s.next_block_seq++, where, line};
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
    s.outstanding.erase(block);
    if (s.recording) s.tracker_events.push_back({zarHost::TrackerEvent::Free, block, 0, std::string(), 0});
}

} // extern "C"

namespace zarHost {

const std::vector<TrackerEvent>& TrackerEvents() { return S().tracker_events; }

size_t TrackerOutstanding() { return S().outstanding.size(); }

std::string LeakReport() {
    std::vector<std::pair<const void*, const zarEngine::Block*>> blocks;
    for (const auto& entry : S().outstanding) blocks.emplace_back(entry.first, &entry.second);
    // Oldest first, so a report reads in allocation order.
    std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.second->seq < b.second->seq; });
    std::string report;
    for (const auto& block : blocks) {
        char line[512];
        std::snprintf(line, sizeof line, "%p %s:%d\n", block.first, block.second->file.c_str(),
                      static_cast<int>(block.second->line));
        report += line;
    }
    return report;
}

} // namespace zarHost
