// irr_kernel.cpp - console, random numbers and the frame timer.
//
// Console text goes to the device's logger (information, or a warning for an
// urgent line) and, while echo is on, to the host's stderr.
#include <cstdarg>
#include <cstdio>

#include "internal/zarKernelRules.h"
#include "irr_state.h"

namespace zarIrr {

namespace {

int32_t PrintLine(bool urgent, const char* format, va_list args) {
    return zarq::detail::PrintConsole(urgent, format, args, LogLine);
}

} // namespace

void LogLine(const std::string& text, bool urgent) {
    State& s = S();
    s.kernel.console += text;
    if (s.kernel.echo) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
    if (s.device != nullptr && s.device->getLogger() != nullptr)
        s.device->getLogger()->log(text.c_str(), urgent ? irr::ELL_WARNING : irr::ELL_INFORMATION);
}

void SetConsoleEcho(bool on) { S().kernel.echo = on; }
const std::string& ConsoleText() { return S().kernel.console; }

void SetFrameStep(uint32_t ticks, float dt) {
    S().kernel.frame_ticks = ticks;
    S().kernel.frame_dt = dt;
}

} // namespace zarIrr

using namespace zarIrr;

extern "C" {

ZARQ_API int32_t zarConsole_Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = PrintLine(false, format, args);
    va_end(args);
    return n;
}

ZARQ_API int32_t zarConsole_UrgentPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = PrintLine(true, format, args);
    va_end(args);
    return n;
}

// The reference engine's generator, so that one seed gives one run in both engines.
ZARQ_API uint32_t zarRandom_Rand(void) {
    return zarq::detail::NextRandom(&S().kernel.random_state);
}

ZARQ_API uint32_t zarTimer_GetDeltaTicks(int32_t channel) {
    (void)channel;
    return S().kernel.frame_ticks;
}

ZARQ_API float zarTimer_GetDeltaTime(int32_t channel) {
    (void)channel;
    return S().kernel.frame_dt;
}

} // extern "C"
