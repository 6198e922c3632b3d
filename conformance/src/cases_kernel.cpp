// cases_kernel.cpp - the frame timer, random numbers, the console, named
// variables and the allocation tracker.
#include <cstdio>
#include <set>
#include <wchar.h>

#include "actors.h"

namespace zarConformance {

namespace {

// One reading of both clocks. The message is kept so that a failure text can say in which pass the
// wrong value was read.
struct TimerReading {
    uint32_t ticks;
    float dt;
    uint32_t message;
};

// Reads the timer twice in each update and render, ticks first, as the
// plug-in does in its update.
void ReadTimer(Actor& actor, uint32_t message) {
    if (message != ZARQMSG_UPDATE && message != ZARQMSG_RENDER) return;
    auto* const readings = static_cast<std::vector<TimerReading>*>(actor.context);
    // The second round shows that reading does not use up or advance the step: both rounds must
    // give the same values.
    for (int i = 0; i < 2; ++i) {
        const uint32_t ticks = actor.svc->zarTimer_GetDeltaTicks(0);
        readings->push_back({ticks, actor.svc->zarTimer_GetDeltaTime(0), message});
    }
}

// One step for the whole frame: every update and render of it, and after it.
void FrameStep(Case& c) {
    // Both actors write to this one list, so a single check covers the readings of the whole
    // frame.
    std::vector<TimerReading> readings;
    Actor a, b;
    a.react = ReadTimer;
    a.context = &readings;
    b.react = ReadTimer;
    b.context = &readings;
    if (Spawn(c, &a) == nullptr || Spawn(c, &b) == nullptr) return;
    // Two different steps, so an engine that always reports one fixed step fails for at least one
    // of them.
    const struct {
        uint32_t ticks;
        float dt;
    } steps[] = {{20u, 0.02f}, {7u, 0.007f}};
    for (const auto& step : steps) {
        // Emptied for each step, so the count below belongs to one frame only.
        readings.clear();
        c.engine.set_frame_step(step.ticks, step.dt);
        c.engine.step_frame();
        // Two entities, two messages each and two readings per message make 8.
        c.Expect(readings.size() == 8, "%zu timer readings in a frame of two entities, not 8", readings.size());
        // dt is compared exactly: the engine has to hand back the float it was given, not one
        // worked out again from the ticks.
        for (const TimerReading& r : readings)
            c.Expect(r.ticks == step.ticks && r.dt == step.dt, "a frame of %u ticks, %g s read %u ticks, %g s in %s",
                     step.ticks, double(step.dt), r.ticks, double(r.dt), MessageName(r.message).c_str());
        // Read outside any procedure, since the step has to stay readable until the next frame
        // replaces it.
        const uint32_t after_ticks = c.svc.zarTimer_GetDeltaTicks(0);
        const float after_dt = c.svc.zarTimer_GetDeltaTime(0);
        c.Expect(after_ticks == step.ticks && after_dt == step.dt,
                 "after a frame of %u ticks, %g s the timer reads %u ticks, %g s", step.ticks, double(step.dt),
                 after_ticks, double(after_dt));
    }
}

// The contract promises the range; the plug-in's spread needs the values to
// vary over it, which any generator worth the name does in 20000 draws.
void RandomRange(Case& c) {
    constexpr int kDraws = 20000;
    std::set<uint32_t> seen;
    // Only the largest value is kept, so a generator that leaves the range gives one failure and
    // not one for every draw.
    uint32_t largest = 0;
    bool low = false, high = false;
    for (int i = 0; i < kDraws; ++i) {
        const uint32_t v = c.svc.zarRandom_Rand();
        if (v > largest) largest = v;
        // These marks are the lowest and the highest quarter of the 32768 possible values: below
        // 8192 and from 24576 on.
        low = low || v < 8192u;
        high = high || v >= 24576u;
        seen.insert(v);
    }
    c.Expect(largest <= 32767u, "zarRandom_Rand gave %u, above 32767", largest);
    // An even generator would give roughly 15000 distinct values in 20000 draws, so 1000 is a
    // generous limit. It fails a constant or a short cycle, even one that touches both outer
    // quarters.
    c.Expect(low && high && seen.size() >= 1000,
             "%d draws gave %zu distinct values%s%s: they do not spread over 0..32767", kDraws, seen.size(),
             low ? "" : ", none below 8192", high ? "" : ", none from 24576");
}

void Console(Case& c) {
    // The line break counts as a character: it, 42, the dash and ab make 6.
    const int32_t printed = c.svc.zarConsole_Print("\n%d-%s", 42, "ab");
    c.Expect(printed == 6, "zarConsole_Print(\"\\n%%d-%%s\", 42, \"ab\") gave %d, not the 6 characters shown", printed);
    const int32_t urgent = c.svc.zarConsole_UrgentPrint("failed to allocate %s", "particle");
    c.Expect(urgent == 27, "zarConsole_UrgentPrint gave %d for its 27 characters", urgent);
    const char* const none = nullptr;
    c.Expect(c.svc.zarConsole_Print(none) == 0, "zarConsole_Print(null) did not give 0");
    c.Expect(c.svc.zarConsole_UrgentPrint(none) == 0, "zarConsole_UrgentPrint(null) did not give 0");
    // A wide character the C locale cannot encode: the text cannot be
    // formatted. Whether it can is asked of this process's own locale, which
    // an engine may have changed.
    const wchar_t unencodable[] = {wchar_t(0x20AC), 0};
    // With no buffer and size 0 snprintf only measures. It gives a negative number if the
    // character cannot be encoded, and otherwise the length in bytes.
    const int here = std::snprintf(nullptr, 0, "%ls", unencodable);
    const int32_t bad = c.svc.zarConsole_Print("%ls", unencodable);
    // The engine must agree with the measurement: where snprintf gives 3, Print must give 3 as
    // well, and where it fails, Print must give 0.
    c.Expect(bad == (here < 0 ? 0 : here), "a text that %s formatted gave %d", here < 0 ? "cannot be" : "can be", bad);
}

void Variables(Case& c) {
    // The name must be new to the engine. A variable already there would keep its earlier value
    // and the check for 5 would fail.
    const int32_t a = c.svc.zarQObj_AllocVar("zarq_conformance_a", 5);
    c.Expect(c.svc.zarQObj_GetVar(a) == 5, "a new variable of 5 reads %d", c.svc.zarQObj_GetVar(a));
    // Asks for the same name with another value. The id has to be the first one again and the 9
    // has to be ignored.
    const int32_t again = c.svc.zarQObj_AllocVar("zarq_conformance_a", 9);
    c.Expect(again == a, "the same name gave a second id (%d, then %d)", a, again);
    c.Expect(c.svc.zarQObj_GetVar(a) == 5, "allocating an existing name again changed its value to %d",
             c.svc.zarQObj_GetVar(a));
    // A negative value also shows that the sign survives storing and reading.
    const int32_t b = c.svc.zarQObj_AllocVar("zarq_conformance_b", -3);
    c.Expect(b != a, "two names share the id %d", a);
    c.Expect(c.svc.zarQObj_GetVar(b) == -3, "a new variable of -3 reads %d", c.svc.zarQObj_GetVar(b));
    // Any id that was not handed out will do. The loop steps past the two known ones, which takes
    // at most two steps and stays within int32_t.
    int32_t unknown = 0x7FFF1234;
    while (unknown == a || unknown == b) ++unknown;
    c.Expect(c.svc.zarQObj_GetVar(unknown) == 0, "an unknown id reads %d, not 0", c.svc.zarQObj_GetVar(unknown));
}

// "n_LocalOnly" is the plug-in's variable and the host's switch.
void HostWritesVariable(Case& c) {
    const int32_t id = c.svc.zarQObj_AllocVar("n_LocalOnly", 0);
    c.Expect(c.svc.zarQObj_GetVar(id) == 0, "n_LocalOnly made with 0 reads %d", c.svc.zarQObj_GetVar(id));
    // Here the variable exists before the host writes it, so the id the plug-in already holds must
    // show the new value.
    c.engine.set_var("n_LocalOnly", 1);
    c.Expect(c.svc.zarQObj_GetVar(id) == 1, "the host set n_LocalOnly to 1, the plug-in reads %d",
             c.svc.zarQObj_GetVar(id));
    // The opposite order: the host writes before the plug-in has asked for the name. AllocVar must
    // then find the 42 and leave its own 7 unused.
    c.engine.set_var("zarq_conformance_host", 42);
    const int32_t host = c.svc.zarQObj_AllocVar("zarq_conformance_host", 7);
    c.Expect(c.svc.zarQObj_GetVar(host) == 42, "a variable the host set to 42 reads %d after AllocVar with 7",
             c.svc.zarQObj_GetVar(host));
}

void TrackerBalance(Case& c) {
    // Nothing is really allocated. The tracker is only told addresses, and the elements of a
    // static array supply three distinct ones.
    static int blocks[3];
    const size_t start = c.engine.tracker_outstanding();
    // The checks below use absolute numbers, so they hold only if the count starts at 0.
    c.Expect(start == 0, "a fresh world tracks %zu blocks", start);
    c.svc.zarMemLeak_Alloc(&blocks[0], "conformance.cpp", 1);
    c.svc.zarMemLeak_Alloc(&blocks[1], "conformance.cpp", 2);
    c.Expect(c.engine.tracker_outstanding() == 2, "two blocks reported: %zu outstanding",
             c.engine.tracker_outstanding());
    c.svc.zarMemLeak_Free(&blocks[0]);
    // A failed request reports a size and no address, so there is no block to add: 2 reported less
    // 1 freed leaves 1.
    c.svc.zarMemLeak_AllocFailed(64u, "conformance.cpp", 3);
    c.Expect(c.engine.tracker_outstanding() == 1, "one freed, one failed request: %zu outstanding, not 1",
             c.engine.tracker_outstanding());
    c.svc.zarMemLeak_Free(&blocks[2]); // never reported: nothing to balance
    c.Expect(c.engine.tracker_outstanding() == 1, "freeing a block never reported left %zu outstanding, not 1",
             c.engine.tracker_outstanding());
    c.svc.zarMemLeak_Free(&blocks[1]);
    // blocks[0] was freed earlier, so reporting it again must count as a new block and not be
    // turned away as already known.
    c.svc.zarMemLeak_Alloc(&blocks[0], "conformance.cpp", 4); // an address used again
    c.Expect(c.engine.tracker_outstanding() == 1, "a reused address: %zu outstanding, not 1",
             c.engine.tracker_outstanding());
    c.svc.zarMemLeak_Free(&blocks[0]);
    c.Expect(c.engine.tracker_outstanding() == 0, "everything freed: %zu outstanding", c.engine.tracker_outstanding());
}

} // namespace

// Appends the cases of this group. The fourth field of var.host_write names set_var, the engine
// member which that case calls; the other entries leave the field out.
void AddKernelCases(std::vector<CaseDef>* out) {
    out->insert(out->end(), {
        {"timer.frame_step", "one step for the whole frame: every update and render, and after it", FrameStep},
        {"kernel.random", "zarRandom_Rand stays within 0..32767 and spreads over it", RandomRange},
        {"kernel.console", "the characters shown; 0 for a null or unformattable text", Console},
        {"var.alloc_get", "one id per name, its first value kept; 0 for an unknown id", Variables},
        {"var.host_write", "a value the host sets is what the plug-in reads", HostWritesVariable, "set_var"},
        {"tracker.balance", "blocks reported and freed balance; failures and strangers change nothing",
         TrackerBalance},
    });
}

} // namespace zarConformance
