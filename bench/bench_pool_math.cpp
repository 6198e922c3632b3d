// bench_pool_math.cpp - the block pool against malloc for particle-sized
// elements, and the table-driven reciprocal square root against libm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "wpFlamer.h"
#include <zarq/zarFastMath.h>

namespace {

// Times paired rows that do identical work: pool against malloc, in bulk and in churn, and
// FastRSqrt against 1 / std::sqrt. Both rows of a pair share their input, built before the timed
// loop, and report through Items, so their times per item compare directly.
constexpr uint32_t kElements = 10000;
constexpr uint32_t kElementSize = sizeof(flamer_particle);

// The plain "items" counter is what the table reporter divides a row's time by: 200 us over 20,000
// items reads as 10 ns. Without it the whole iteration would count as one item.
void Items(benchmark::State& state, int64_t per_iteration) {
    state.SetItemsProcessed(state.iterations() * per_iteration);
    state.counters["items"] = benchmark::Counter(static_cast<double>(per_iteration));
}

// The order a churned pool sees: a fixed script of frees and allocations over
// the live set, the same for the pool and for malloc.
struct ChurnScript {
    std::vector<uint32_t> victims; // index into the live set freed, then refilled
    ChurnScript() {
        // The seed must not be 0, since xor and shift would then yield 0 forever. The first step
        // gives 723471715, so the first victim is 1715. Indices may repeat, which is harmless
        // because each freed slot is refilled at once.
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

void BM_PoolAllocFree(benchmark::State& state) {
    zarBlockPool* const pool = new (__FILE__, __LINE__) zarBlockPool(kElements, kElementSize);
    std::vector<zarBlockPoolElement*> taken(kElements);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kElements; ++i) taken[i] = pool->Alloc(false);
        for (uint32_t i = 0; i < kElements; ++i) pool->Free(taken[i]);
        benchmark::ClobberMemory();
    }
    delete pool;
    // An allocation and a free count as one item each, hence twice kElements.
    Items(state, 2 * kElements);
}

void BM_MallocFree(benchmark::State& state) {
    std::vector<void*> taken(kElements);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kElements; ++i) taken[i] = std::malloc(kElementSize);
        // Letting the pointers escape keeps the compiler from removing the malloc and free pairs.
        benchmark::DoNotOptimize(taken.data());
        for (uint32_t i = 0; i < kElements; ++i) std::free(taken[i]);
        benchmark::ClobberMemory();
    }
    Items(state, 2 * kElements);
}

void BM_PoolChurn(benchmark::State& state) {
    zarBlockPool* const pool = new (__FILE__, __LINE__) zarBlockPool(kElements, kElementSize);
    std::vector<zarBlockPoolElement*> live(kElements);
    for (uint32_t i = 0; i < kElements; ++i) live[i] = pool->Alloc(false);
    const std::vector<uint32_t>& victims = Script().victims;
    for (auto _ : state) {
        for (const uint32_t v : victims) {
            // The free comes first: the pool was built for kElements and all of them are taken
            // here.
            pool->Free(live[v]);
            live[v] = pool->Alloc(false);
        }
        benchmark::ClobberMemory();
    }
    // Every slot holds a live element again after each pass, so each is freed exactly once.
    for (zarBlockPoolElement* e : live) pool->Free(e);
    delete pool;
    Items(state, 2 * static_cast<int64_t>(victims.size()));
}

void BM_MallocChurn(benchmark::State& state) {
    std::vector<void*> live(kElements);
    for (uint32_t i = 0; i < kElements; ++i) live[i] = std::malloc(kElementSize);
    const std::vector<uint32_t>& victims = Script().victims;
    for (auto _ : state) {
        for (const uint32_t v : victims) {
            std::free(live[v]);
            live[v] = std::malloc(kElementSize);
        }
        benchmark::DoNotOptimize(live.data());
        benchmark::ClobberMemory();
    }
    for (void* e : live) std::free(e);
    Items(state, 2 * static_cast<int64_t>(victims.size()));
}

// Squared lengths as the normalisation sees them: positive, spread over many
// binades.
const std::vector<float>& RSqrtInputs() {
    static const std::vector<float> inputs = [] {
        std::vector<float> v(4096);
        uint32_t state = 22695477u;
        for (float& x : v) {
            state = state * 1664525u + 1013904223u;
            // The top 23 bits make a factor in [1, 2), the remainder an exponent from -20 to 19.
            // State 2147483662 gives 1.5 and 22 - 20 = 2, so 6.0.
            x = std::ldexp(1.0f + static_cast<float>(state >> 9) / 8388608.0f, static_cast<int>(state % 40u) - 20);
        }
        return v;
    }();
    return inputs;
}

void BM_RSqrtFast(benchmark::State& state) {
    const std::vector<float>& in = RSqrtInputs();
    for (auto _ : state) {
        float sum = 0.0f;
        // Summing uses every result, so no call can be dropped; the libm row pays for the same
        // additions.
        for (const float x : in) sum += FastRSqrt(x);
        benchmark::DoNotOptimize(sum);
    }
    Items(state, static_cast<int64_t>(in.size()));
}

void BM_RSqrtLibm(benchmark::State& state) {
    const std::vector<float>& in = RSqrtInputs();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const float x : in) sum += 1.0f / std::sqrt(x);
        benchmark::DoNotOptimize(sum);
    }
    Items(state, static_cast<int64_t>(in.size()));
}

// The table reporter finds rows and their anchors by these exact names; a renamed row loses its
// ratio and target.
BENCHMARK(BM_PoolAllocFree)->Name("pool/alloc_free");
BENCHMARK(BM_MallocFree)->Name("malloc/free");
BENCHMARK(BM_PoolChurn)->Name("pool/churn");
BENCHMARK(BM_MallocChurn)->Name("malloc/churn");
BENCHMARK(BM_RSqrtFast)->Name("rsqrt/fast");
BENCHMARK(BM_RSqrtLibm)->Name("rsqrt/libm");

} // namespace
