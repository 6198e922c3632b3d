// run.h - one run of the range: the weapon fired by the sweep (headless) or
// by the player (interactive), and what the engine counted.
#ifndef ZAR_IRR_PROGRAM_RUN_H
#define ZAR_IRR_PROGRAM_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include <irrlicht.h>

#include <zarq/zarQHost.h>

#include "range.h"
#include "scene/stream_watch.h"

namespace flamerIrr {

struct TargetCount {
    std::string name;
    uint32_t messages = 0;
    int64_t damage = 0;
    uint32_t stopped = 0;
};

struct RunCounts {
    int32_t frames = 0, fire_frames = 0;
    bool flame_stream = false;
    uint64_t fired = 0;          // particles (a flamer) or shots
    uint32_t peak_particles = 0;
    uint32_t peak_lights = 0, peak_lights_shown = 0;
    uint64_t queries = 0, damage_messages = 0;
    int64_t damage = 0;
    std::vector<TargetCount> targets;
    uint64_t streams_created = 0, streams_released = 0;
    int32_t last_release_frame = -1; // frame whose step released the last sound stream
    uint32_t stream_entities = 0, stream_entities_ended = 0, stream_entities_left = 0;
    // At exit, after the class is gone.
    size_t tracker_left = 0, lights_left = 0, sounds_left = 0, stream_entities_at_exit = 0;
    size_t entities_left = 0, expected_entities = 0;
    std::string leaks;
};

// What Fire handed back is followed by the scene library's StreamWatch, as in flamer-demo.
using zarScene::HasFlameStream;
using zarScene::StreamWatch;

// The report: the same target table as flamer-demo's, and the balance line
// last ("balanced", or "NOT balanced: " and the first count that is not).
std::string BuildReport(const std::string& heading, const RunCounts& n, std::string* unbalanced);

} // namespace flamerIrr

#endif // ZAR_IRR_PROGRAM_RUN_H
