// bench_flamer.h - the flamer class as every benchmark makes it, on whichever
// engine the row runs: the frame step, its shaders named, and the whole
// frame's firing settings. Engine-free, so that the Irrlicht rows share it.
#ifndef ZAR_BENCH_FLAMER_H
#define ZAR_BENCH_FLAMER_H

#include <cstdint>
#include <cstdio>

#include "wpFlamer.h"

namespace zarBench {

// One frame's step, as every benchmark of a pass runs it.
constexpr uint32_t kTicks = 16;
constexpr float kDt = 0.016f;
// Particles per Fire call in every flamer row.
constexpr int32_t kPerFire = 10;

// A new flamer class whose shader slots name the four shaders every
// benchmark registers: flame_a, flame_b, smoke and frozen.
inline zarFlamerClass* NewBenchFlamer() {
    zarFlamerClass* const flamer = static_cast<zarFlamerClass*>(CreateObjClass());
    std::snprintf(flamer->shader_names[0], sizeof flamer->shader_names[0], "flame_a");
    std::snprintf(flamer->shader_names[1], sizeof flamer->shader_names[1], "flame_b");
    std::snprintf(flamer->smoke_shader, sizeof flamer->smoke_shader, "smoke");
    std::snprintf(flamer->frozen_shader, sizeof flamer->frozen_shader, "frozen");
    return flamer;
}

// The whole frame's flamer, referenced: kPerFire particles a frame living
// per_stream / kPerFire frames, so that each of owners keeps about per_stream
// particles, a few more as smoke.
inline zarFlamerClass* NewFrameFlamer(int32_t owners, int32_t per_stream) {
    zarFlamerClass* const flamer = NewBenchFlamer();
    flamer->count = kPerFire;
    flamer->master_rate = kPerFire;
    flamer->duration = static_cast<int32_t>(kTicks) * (per_stream / kPerFire) - 1;
    flamer->duration_var = 0;
    flamer->velocity = 300.0f;
    flamer->spread = 6.0f;
    flamer->max_particles = owners * (per_stream + per_stream / 4);
    flamer->AddRef();
    return flamer;
}

} // namespace zarBench

#endif // ZAR_BENCH_FLAMER_H
