// bench_rows.h - what the flamer's rows share, and their registration, which
// flamer_bench.cpp calls in the order the table lists them.
#ifndef ZAR_BENCH_ROWS_H
#define ZAR_BENCH_ROWS_H

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_flamer.h"

namespace zarBench {

// Items per iteration, also as the counter the table reads them from.
inline void Items(benchmark::State& state, int64_t per_iteration) {
    state.SetItemsProcessed(state.iterations() * per_iteration);
    state.counters["items"] = benchmark::Counter(static_cast<double>(per_iteration));
}

// update/*, contiguous, render/* and render_contiguous (bench_passes.cpp).
void RegisterPassRows();
// frame (bench_frame.cpp).
void RegisterFrameRow();

} // namespace zarBench

#endif // ZAR_BENCH_ROWS_H
