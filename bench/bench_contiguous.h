// bench_contiguous.h - the anchor of the per-particle rows: a follower's step
// on plain records in one array, with no pool, chain or engine around it.
#ifndef ZAR_BENCH_CONTIGUOUS_H
#define ZAR_BENCH_CONTIGUOUS_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_flamer.h"
#include <zarq/zarQEngine.h>

namespace zarBench {

// v, hidden from the optimiser; the copy returned never has its address taken.
template <class T>
T Opaque(T v) {
    benchmark::DoNotOptimize(v);
    return v;
}

// The same arithmetic as a follower's step on plain records in one array.
struct PlainParticle {
    D3DXVECTOR3 position;
    D3DXVECTOR3 vel;
    int32_t age;
    int32_t lifetime;
    float ang_vel;
    float angle;
    uint8_t id;
};

// The light test the update pass uses: id / m by multiply and shift.
struct IdSelector {
    uint32_t m, magic;
    explicit IdSelector(uint32_t rate) : m(rate == 0 || rate > 256 ? 256 : rate), magic(65536u / m + 1u) {}
    bool Selects(uint32_t id) const { return id - ((id * magic) >> 16) * m == 0; }
};

// n plain particles advanced with a follower's arithmetic: age, expiry test,
// drag, move, spin and light test.
class ContiguousParticles {
public:
    explicit ContiguousParticles(size_t n) : particles_(n) {
        for (size_t i = 0; i < n; ++i)
            particles_[i] = {{0, 0, 0}, {0, 0, 100.0f}, 0, 1 << 30, 1.0f, 0.0f, static_cast<uint8_t>(i)};
    }
    __attribute__((noinline, aligned(64))) void Update() {
        // Values the compiler cannot fold, held in registers like the pass's own.
        const float viscosity = Opaque(0.0f), ang_viscosity = Opaque(0.0f), dt = Opaque(kDt);
        const uint32_t dticks = Opaque(kTicks);
        const IdSelector lights(Opaque(100u));
        uint32_t lit = 0, expired = 0;
        for (PlainParticle& p : particles_) {
            p.age = static_cast<int32_t>(static_cast<uint32_t>(p.age) + dticks);
            if (p.age > p.lifetime) {
                ++expired;
                continue;
            }
            p.vel.x -= viscosity * p.vel.x * dt;
            p.vel.y -= viscosity * p.vel.y * dt;
            p.vel.z -= viscosity * p.vel.z * dt;
            p.position.x += p.vel.x * dt;
            p.position.y += p.vel.y * dt;
            p.position.z += p.vel.z * dt;
            p.ang_vel -= ang_viscosity * p.ang_vel * dt;
            p.angle += p.ang_vel * dt;
            lit += lights.Selects(p.id);
        }
        benchmark::DoNotOptimize(lit);
        benchmark::DoNotOptimize(expired);
        benchmark::ClobberMemory();
    }

private:
    std::vector<PlainParticle> particles_;
};

} // namespace zarBench

#endif // ZAR_BENCH_CONTIGUOUS_H
