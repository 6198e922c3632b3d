// fuzz_calls - bytes decoded into a host's sequence of parameter writes,
// references, objects, Fire calls, frames and engine-side destruction on two
// flamer classes: the soak's scenario with the fuzzer choosing every step.
// Every rule the soak checks after a frame, and the balance at the end, holds
// for every input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_folder.h"
#include "soak_scenario.h"

namespace {
std::string g_folder;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = zarTest::MakeScratchFolder("fuzz_calls");
    if (g_folder.empty()) {
        std::fprintf(stderr, "fuzz_calls: no scratch folder\n");
        std::abort();
    }
    std::atexit([] { zarTest::RemoveScratchFolder(g_folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    soak::ByteInput input(data, size);
    soak::ScenarioOptions options;
    options.frames = 40;
    options.max_ops = 320;
    options.folder = g_folder;
    // The first bytes seed the engine's random numbers.
    const uint64_t seed = input.Take(4);
    const soak::ScenarioResult result = soak::RunScenario(input, seed, options);
    if (!result.ok) {
        std::fprintf(stderr, "fuzz_calls: %s\n", result.failure.c_str());
        std::abort();
    }
    return 0;
}
