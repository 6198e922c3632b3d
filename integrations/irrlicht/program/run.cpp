// run.cpp - counting a run's streams and writing its report.
#include "run.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "zarIrrlicht.h"

namespace flamerIrr {

// Formats a run's counters as a text report and decides whether everything the run created was
// given back. The text is built top to bottom in one string, then the exit counts are checked in a
// fixed order. The first mismatch goes both into the last line and to the caller through
// unbalanced, which stays empty when the run balances.
std::string BuildReport(const std::string& heading, const RunCounts& n, std::string* unbalanced) {
    std::string r = heading + "\n";
    char buf[256];
    // Formats through the shared buf, which holds 255 characters and the terminator; the heading
    // and the leak list are appended directly, so their length is not limited by it.
    const auto line = [&](const char* format, auto... values) {
        std::snprintf(buf, sizeof buf, format, values...);
        r += buf;
    };
    if (n.flame_stream) {
        line("particles fired:        %" PRIu64 " (counted by the streams as they emit)\n", n.fired);
        line("peak live particles:    %u\n", n.peak_particles);
    } else {
        line("shots fired:            %" PRIu64 "\n", n.fired);
    }
    line("intersection queries:   %" PRIu64 "\n", n.queries);
    line("hits:                   %" PRIu64 " damage messages, %" PRId64 " damage\n", n.damage_messages, n.damage);
    r += "targets:\n";
    // The widths 28, 8, 10 and 8 must match those of the row format below, or the columns no
    // longer line up.
    line("  %-28s %8s %10s %8s\n", "target", "messages", "damage", "stopped");
    for (const TargetCount& t : n.targets)
        line("  %-28s %8u %10" PRId64 " %8u\n", t.name.c_str(), t.messages, t.damage, t.stopped);
    r += "end of targets\n";
    line("peak lights:            %u (at most %u shown at once)\n", n.peak_lights, n.peak_lights_shown);
    line("sound streams:          %" PRIu64 " started, %" PRIu64 " released\n", n.streams_created, n.streams_released);
    line("last stream released:   frame %d\n", n.last_release_frame);
    line("stream entities:        %u created, %u ended by themselves, %u still burning after the last frame\n",
         n.stream_entities, n.stream_entities_ended, n.stream_entities_left);
    line("at exit: tracker %zu blocks, lights %zu, sound streams %zu, stream entities %zu, entities %zu (%zu targets)\n",
         n.tracker_left, n.lights_left, n.sounds_left, n.stream_entities_at_exit, n.entities_left, n.expected_entities);
    if (!n.leaks.empty()) r += "blocks still out:\n" + n.leaks;

    // Cleared first, because note treats a non-empty string as a mismatch already found.
    unbalanced->clear();
    const auto note = [&](bool bad, const std::string& what) {
        // Later mismatches are dropped: with 2 lights and 1 sound stream left, the result is "2
        // lights left".
        if (bad && unbalanced->empty()) *unbalanced = what;
    };
    note(n.tracker_left != 0, std::to_string(n.tracker_left) + " tracked blocks never freed");
    note(n.lights_left != 0, std::to_string(n.lights_left) + " lights left");
    note(n.sounds_left != 0, std::to_string(n.sounds_left) + " sound streams left");
    // Compares totals over the whole run, so 5 started and 4 released is reported even if no
    // stream is left at exit.
    note(n.streams_created != n.streams_released, "sound streams: " + std::to_string(n.streams_created) +
                                                      " started, " + std::to_string(n.streams_released) + " released");
    note(n.stream_entities_at_exit != 0, std::to_string(n.stream_entities_at_exit) + " stream entities left");
    // Entities are held against an expected number, not zero, so too few is a mismatch as well as
    // too many.
    note(n.entities_left != n.expected_entities, std::to_string(n.entities_left) + " entities left, " +
                                                     std::to_string(n.expected_entities) + " expected");
    r += unbalanced->empty() ? std::string("balanced\n") : "NOT balanced: " + *unbalanced + "\n";
    return r;
}

} // namespace flamerIrr
