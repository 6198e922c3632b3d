// kernel.cpp - console, random numbers and the frame timer.
#include <cstdarg>
#include <cstdio>

#include "engine_state.h"
#include "internal/zarKernelRules.h"

using namespace zarEngine;

namespace {

// Prints console lines, hands out random numbers and frame times, and lets the host script or read
// them, all through the one State behind S(). Both print calls log themselves, then go through
// PrintLine, which gives the formatter ConsoleWrite as its output. No clock is read: the delta
// calls return what SetFrameStep last stored.
int32_t PrintLine(bool urgent, const char* format, va_list args) {
    return zarq::detail::PrintConsole(urgent, format, args, ConsoleWrite);
}

} // namespace

namespace zarEngine {

void ConsoleWrite(const std::string& text, bool urgent) {
    State& s = S();
    if (s.console_echo) {
        std::fputs(text.c_str(), stdout);
        // Flushed per line, so the text is out even if the process then dies.
        std::fflush(stdout);
    }
    // Independent of the echo: a line may be kept, shown, both or neither.
    if (s.recording) s.console.push_back({text, urgent});
}

void CountFrame() { ++S().frames; }

float FrameSeconds() { return S().frame_dt; }

} // namespace zarEngine

extern "C" {

ZARQ_API int32_t zarConsole_Print(const char* format, ...) {
    LogCall("zarConsole_Print");
    va_list args;
    va_start(args, format);
    const int32_t n = PrintLine(false, format, args);
    va_end(args);
    return n;
}

ZARQ_API int32_t zarConsole_UrgentPrint(const char* format, ...) {
    LogCall("zarConsole_UrgentPrint");
    va_list args;
    va_start(args, format);
    const int32_t n = PrintLine(true, format, args);
    va_end(args);
    return n;
}

ZARQ_API uint32_t zarRandom_Rand(void) {
    LogCall("zarRandom_Rand");
    State& s = S();
    // Counts scripted and generated draws alike.
    ++s.random_draws;
    // Scripted values go first and leave random_state alone: after a script of 5, 7 the third draw
    // continues the generator where it stood.
    if (!s.scripted_random.empty()) {
        const uint32_t v = s.scripted_random.front();
        s.scripted_random.pop_front();
        // Scripted values obey the same range as generated ones.
        return v > zarq::detail::kRandMax ? zarq::detail::kRandMax : v;
    }
    return zarq::detail::NextRandom(&s.random_state);
}

ZARQ_API uint32_t zarTimer_GetDeltaTicks(int32_t channel) {
    (void)channel;
    LogCall("zarTimer_GetDeltaTicks");
    return S().frame_ticks;
}

ZARQ_API float zarTimer_GetDeltaTime(int32_t channel) {
    (void)channel;
    LogCall("zarTimer_GetDeltaTime");
    return S().frame_dt;
}

} // extern "C"

namespace zarHost {

const std::vector<ConsoleLine>& ConsoleLines() { return zarEngine::S().console; }

std::string ConsoleText() {
    std::string all;
    for (const ConsoleLine& line : zarEngine::S().console) all += line.text;
    return all;
}

void SetConsoleEcho(bool on) { zarEngine::S().console_echo = on; }

void SeedRandom(uint32_t seed) { zarEngine::S().random_state = seed; }

// Replaces what was left of an earlier script; an empty list returns to the generator at once.
void ScriptRandom(const std::vector<uint32_t>& values) {
    zarEngine::S().scripted_random.assign(values.begin(), values.end());
}

uint64_t RandomDraws() { return zarEngine::S().random_draws; }

uint64_t FrameCount() { return zarEngine::S().frames; }

// The two values are stored as given, neither derived from the other, so the caller must keep them
// in agreement.
void SetFrameStep(uint32_t ticks, float dt) {
    zarEngine::State& s = zarEngine::S();
    s.frame_ticks = ticks;
    s.frame_dt = dt;
}

} // namespace zarHost
