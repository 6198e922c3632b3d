// kernel.h - the kernel's state: console, random numbers and the frame timer;
// written by kernel.cpp alone.
#ifndef ZAR_ENGINE_KERNEL_H
#define ZAR_ENGINE_KERNEL_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <zarq/host/zarEngineHost.h>

namespace zarEngine {

struct KernelState {
    // Console.
    bool console_echo = false;
    std::vector<zarHost::ConsoleLine> console;

    // Frame timer.
    uint64_t frames = 0;
    uint32_t frame_ticks = 16;
    float frame_dt = 0.016f;

    // Random numbers.
    uint32_t random_state = 1;
    std::deque<uint32_t> scripted_random;
    uint64_t random_draws = 0;
};

// Prints a console line as zarConsole_Print does (echoed when asked, kept when recording).
void ConsoleWrite(const std::string& text, bool urgent);
// One more frame has begun.
void CountFrame();
// The seconds one frame steps.
float FrameSeconds();

} // namespace zarEngine

#endif // ZAR_ENGINE_KERNEL_H
