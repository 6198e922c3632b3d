// bench_pool_math.cpp - the block pool against malloc for particle-sized
// elements, and the table-driven reciprocal square root against libm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench_paired.h"
#include "wpFlamer.h"
#include <zarq/zarFastMath.h>

namespace {

constexpr uint32_t kElements = 10000;
constexpr uint32_t kElementSize = sizeof(flamer_particle);

void Items(benchmark::State& state, int64_t per_iteration) {
    state.SetItemsProcessed(state.iterations() * per_iteration);
    state.counters["items"] = benchmark::Counter(static_cast<double>(per_iteration));
}

// The order a churned pool sees: a fixed script of frees and allocations over
// the live set, the same for the pool and for malloc.
struct ChurnScript {
    std::vector<uint32_t> victims; // index into the live set freed, then refilled
    ChurnScript() {
        uint32_t state = 2463534242u;
        victims.resize(kElements);
        for (uint32_t& v : victims) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            v = state % kElements;
        }
    }
};
const ChurnScript& Script() {
    static const ChurnScript script;
    return script;
}

__attribute__((noinline)) void PoolAllocFree(zarBlockPool* pool, std::vector<zarBlockPoolElement*>& taken) {
    for (uint32_t i = 0; i < kElements; ++i) taken[i] = pool->Alloc(false);
    for (uint32_t i = 0; i < kElements; ++i) pool->Free(taken[i]);
    benchmark::ClobberMemory();
}

__attribute__((noinline)) void MallocFree(std::vector<void*>& taken) {
    for (uint32_t i = 0; i < kElements; ++i) taken[i] = std::malloc(kElementSize);
    benchmark::DoNotOptimize(taken.data());
    for (uint32_t i = 0; i < kElements; ++i) std::free(taken[i]);
    benchmark::ClobberMemory();
}

void BM_PoolAllocFree(benchmark::State& state) {
    zarBlockPool* const pool = new (__FILE__, __LINE__) zarBlockPool(kElements, kElementSize);
    std::vector<zarBlockPoolElement*> taken(kElements);
    for (auto _ : state) PoolAllocFree(pool, taken);
    std::vector<void*> heap(kElements);
    state.counters["paired"] = zarBench::PairedRatio([&] { PoolAllocFree(pool, taken); }, [&] { MallocFree(heap); });
    delete pool;
    Items(state, 2 * kElements);
}

void BM_MallocFree(benchmark::State& state) {
    std::vector<void*> taken(kElements);
    for (auto _ : state) MallocFree(taken);
    Items(state, 2 * kElements);
}

__attribute__((noinline)) void PoolChurn(zarBlockPool* pool, std::vector<zarBlockPoolElement*>& live) {
    for (const uint32_t v : Script().victims) {
        pool->Free(live[v]);
        live[v] = pool->Alloc(false);
    }
    benchmark::ClobberMemory();
}

__attribute__((noinline)) void MallocChurn(std::vector<void*>& live) {
    for (const uint32_t v : Script().victims) {
        std::free(live[v]);
        live[v] = std::malloc(kElementSize);
    }
    benchmark::DoNotOptimize(live.data());
    benchmark::ClobberMemory();
}

void BM_PoolChurn(benchmark::State& state) {
    zarBlockPool* const pool = new (__FILE__, __LINE__) zarBlockPool(kElements, kElementSize);
    std::vector<zarBlockPoolElement*> live(kElements);
    for (uint32_t i = 0; i < kElements; ++i) live[i] = pool->Alloc(false);
    for (auto _ : state) PoolChurn(pool, live);
    std::vector<void*> heap(kElements);
    for (uint32_t i = 0; i < kElements; ++i) heap[i] = std::malloc(kElementSize);
    state.counters["paired"] = zarBench::PairedRatio([&] { PoolChurn(pool, live); }, [&] { MallocChurn(heap); });
    for (void* e : heap) std::free(e);
    for (zarBlockPoolElement* e : live) pool->Free(e);
    delete pool;
    Items(state, 2 * static_cast<int64_t>(Script().victims.size()));
}

void BM_MallocChurn(benchmark::State& state) {
    std::vector<void*> live(kElements);
    for (uint32_t i = 0; i < kElements; ++i) live[i] = std::malloc(kElementSize);
    for (auto _ : state) MallocChurn(live);
    for (void* e : live) std::free(e);
    Items(state, 2 * static_cast<int64_t>(Script().victims.size()));
}

// Both loops sum into four accumulators, so that the time is the square
// root's and not the latency of one chain of additions.

// Squared lengths as the normalisation sees them: positive, spread over many
// binades.
const std::vector<float>& RSqrtInputs() {
    static const std::vector<float> inputs = [] {
        std::vector<float> v(4096);
        uint32_t state = 22695477u;
        for (float& x : v) {
            state = state * 1664525u + 1013904223u;
            x = std::ldexp(1.0f + static_cast<float>(state >> 9) / 8388608.0f, static_cast<int>(state % 40u) - 20);
        }
        return v;
    }();
    return inputs;
}

__attribute__((noinline)) void SumFast(const std::vector<float>& in) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i + 4 <= in.size(); i += 4)
        for (size_t k = 0; k < 4; ++k) sum[k] += FastRSqrt(in[i + k]);
    benchmark::DoNotOptimize(sum);
}

__attribute__((noinline)) void SumLibm(const std::vector<float>& in) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i + 4 <= in.size(); i += 4)
        for (size_t k = 0; k < 4; ++k) sum[k] += 1.0f / std::sqrt(in[i + k]);
    benchmark::DoNotOptimize(sum);
}

void BM_RSqrtFast(benchmark::State& state) {
    const std::vector<float>& in = RSqrtInputs();
    for (auto _ : state) SumFast(in);
    state.counters["paired"] = zarBench::PairedRatio([&] { SumFast(in); }, [&] { SumLibm(in); }, 48);
    Items(state, static_cast<int64_t>(in.size()));
}

void BM_RSqrtLibm(benchmark::State& state) {
    const std::vector<float>& in = RSqrtInputs();
    for (auto _ : state) SumLibm(in);
    Items(state, static_cast<int64_t>(in.size()));
}

BENCHMARK(BM_PoolAllocFree)->Name("pool/alloc_free");
BENCHMARK(BM_MallocFree)->Name("malloc/free");
BENCHMARK(BM_PoolChurn)->Name("pool/churn");
BENCHMARK(BM_MallocChurn)->Name("malloc/churn");
BENCHMARK(BM_RSqrtFast)->Name("rsqrt/fast");
BENCHMARK(BM_RSqrtLibm)->Name("rsqrt/libm");

} // namespace
