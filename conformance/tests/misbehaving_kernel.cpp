// misbehaving_kernel.cpp - the reference engine with two kernel services that
// never answer: zarRandom_Rand aborts the process (a signal the sanitizers
// leave alone, so every build sees the same) and zarTimer_GetDeltaTime never
// returns. Built only for the test that each fails its own case (by
// signal, by time) while every other case still runs and passes.
#include <unistd.h>

#include <cstdlib>

#include <zarq/zarQEngine.h>

extern "C" __attribute__((visibility("default"))) uint32_t zarRandom_Rand(void) {
    std::abort();
}

extern "C" __attribute__((visibility("default"))) float zarTimer_GetDeltaTime(int32_t channel) {
    (void)channel;
    for (;;) sleep(1);
}
