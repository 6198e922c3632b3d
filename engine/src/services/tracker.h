// tracker.h - the allocation tracker's outstanding blocks and its record.
#ifndef ZAR_ENGINE_TRACKER_H
#define ZAR_ENGINE_TRACKER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <zarq/host/zarEngineHost.h>

namespace zarEngine {

struct Block {
    uint64_t seq;
    std::string file;
    int32_t line;
};

struct TrackerState {
    uint64_t next_block_seq = 1;
    std::unordered_map<const void*, Block> outstanding;
    std::vector<zarHost::TrackerEvent> tracker_events;
};

} // namespace zarEngine

#endif // ZAR_ENGINE_TRACKER_H
