// flamer_bench.cpp - cost per particle of one update pass and one render pass.
//
// Streams of up to 1,000 particles live on the reference engine with recording
// off, so the engine's draw sink and logs do nothing. Lifetimes are long and
// drag is 0, so no particle expires or decays into denormals across
// iterations. Particles are laid out either in emission order (each stream's
// particles adjacent in the pool) or after churn (streams interleaved, half
// the particles freed at random and re-emitted into the holes).
//
// The update pass is compared with a loop over a contiguous array doing the
// same per-particle arithmetic (age, expiry test, drag, move, spin, light
// test); the ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "wpFlamer.h"
#include "zarEngineHost.h"

namespace {

constexpr int32_t kPerStream = 1000;
constexpr int32_t kPerFire = 10;
constexpr uint32_t kTicks = 16;
constexpr float kDt = 0.016f;

enum class Order { Emission, Churned };
// Followers only: the pure per-particle path. Mixed: one master in ten, which
// also queries the (empty) world and refits each stream's box every pass.
enum class Mix { Followers, Mixed };

const char* Name(Order o) { return o == Order::Emission ? "emission" : "churned"; }
const char* Name(Mix m) { return m == Mix::Followers ? "followers" : "mixed"; }

// A flamer class with n live particles in n / kPerStream streams.
class FlameWorld {
public:
    FlameWorld(int32_t n, Order order, Mix mix) {
        zarHost::Reset(1);
        zarHost::SetRecording(false);
        zarHost::SetFrameStep(kTicks, kDt);
        zarHost::RegisterShader("flame_a");
        zarHost::RegisterShader("smoke");
        flamer_ = static_cast<zarFlamerClass*>(CreateObjClass());
        std::snprintf(flamer_->shader_names[0], sizeof flamer_->shader_names[0], "flame_a");
        std::snprintf(flamer_->smoke_shader, sizeof flamer_->smoke_shader, "smoke");
        flamer_->max_particles = n;
        flamer_->duration = 1 << 30;
        flamer_->duration_var = 0;
        flamer_->velocity = 100.0f;
        flamer_->spread = 5.0f;
        flamer_->prestep_time = -1;
        flamer_->count = kPerFire;
        flamer_->master_rate = kPerFire;
        flamer_->AddRef();

        const int32_t stream_count = n / kPerStream > 0 ? n / kPerStream : 1;
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int32_t> pick(1, stream_count);
        if (order == Order::Emission) {
            for (int32_t s = 1; s <= stream_count; ++s)
                for (int32_t k = 0; k < n / stream_count / kPerFire; ++k) Fire(static_cast<uint32_t>(s));
        } else {
            FillRandomly(rng, pick);
            FreeHalf(rng);
            FillRandomly(rng, pick);
        }
        for (int32_t s = 1; s <= stream_count; ++s) {
            zarQEntityRef* e = Stream(static_cast<uint32_t>(s));
            if (e == nullptr) continue;
            entities_.push_back(e);
            clients_.push_back(static_cast<flamer_client*>(zarQWorld_GetEntityData(e)));
        }
        if (mix == Mix::Followers)
            for (flamer_client* c : clients_)
                for (flamer_particle* p = c->head; p != nullptr; p = p->stream_next) p->state = PARTICLE_FOLLOWER;
        live_ = 0;
        for (const flamer_client* c : clients_) live_ += c->num_particles;
    }
    ~FlameWorld() {
        zarHost::DestroyAllEntities();
        flamer_->Release();
        delete flamer_;
        zarHost::Reset(1);
    }
    FlameWorld(const FlameWorld&) = delete;
    FlameWorld& operator=(const FlameWorld&) = delete;

    void Update() {
        for (size_t i = 0; i < entities_.size(); ++i)
            flamer_->FlamerClientProc(entities_[i], clients_[i], ZARQMSG_UPDATE, 0, 0);
    }
    void Render() {
        for (size_t i = 0; i < entities_.size(); ++i)
            flamer_->FlamerClientProc(entities_[i], clients_[i], ZARQMSG_RENDER, 0, 0);
    }
    int64_t Live() const { return live_; }

private:
    void Fire(uint32_t owner) {
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(owner) * 100.0f, 0, 0, 1};
        streams_[owner] = flamer_->Fire(m, owner, 1.0f);
    }
    zarQEntityRef* Stream(uint32_t owner) const {
        const auto found = streams_.find(owner);
        return found != streams_.end() ? found->second : nullptr;
    }
    void FillRandomly(std::mt19937& rng, std::uniform_int_distribution<int32_t>& pick) {
        while (flamer_->particle_pool->free_count > 0) Fire(static_cast<uint32_t>(pick(rng)));
    }
    // Scrambles the pool: every particle goes back with probability 1/2.
    void FreeHalf(std::mt19937& rng) {
        std::bernoulli_distribution coin(0.5);
        for (const auto& entry : streams_) {
            flamer_client* c = static_cast<flamer_client*>(zarQWorld_GetEntityData(entry.second));
            flamer_particle* prev = nullptr;
            for (flamer_particle *p = c->head, *next; p != nullptr; p = next) {
                next = p->stream_next;
                if (!coin(rng)) {
                    prev = p;
                    continue;
                }
                if (prev != nullptr)
                    prev->stream_next = next;
                else
                    c->head = next;
                if (c->tail == p) c->tail = prev;
                zarQWorld_DestroyEntity(p->light);
                flamer_->particle_pool->Free(AsElement(p));
                --c->num_particles;
            }
        }
    }

    zarFlamerClass* flamer_ = nullptr;
    std::map<uint32_t, zarQEntityRef*> streams_;
    std::vector<zarQEntityRef*> entities_;
    std::vector<flamer_client*> clients_;
    int64_t live_ = 0;
};

void PerParticle(benchmark::State& state, int64_t particles) {
    state.SetItemsProcessed(state.iterations() * particles);
    state.counters["ns_per_particle"] =
        benchmark::Counter(static_cast<double>(particles),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Update(benchmark::State& state, Order order, Mix mix) {
    FlameWorld world(static_cast<int32_t>(state.range(0)), order, mix);
    for (auto _ : state) world.Update();
    PerParticle(state, world.Live());
}

void BM_Render(benchmark::State& state, Order order) {
    FlameWorld world(static_cast<int32_t>(state.range(0)), order, Mix::Mixed);
    for (int i = 0; i < 40; ++i) world.Update(); // mid-growth: age 640
    for (auto _ : state) world.Render();
    PerParticle(state, world.Live());
}

// The same arithmetic on plain records in one array.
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

// v, hidden from the optimiser; the copy returned never has its address taken.
template <class T>
T Opaque(T v) {
    benchmark::DoNotOptimize(v);
    return v;
}

// n plain particles in one array, advanced with the pass's arithmetic.
class ContiguousParticles {
public:
    explicit ContiguousParticles(size_t n) : particles_(n) {
        for (size_t i = 0; i < n; ++i)
            particles_[i] = {{0, 0, 0}, {0, 0, 100.0f}, 0, 1 << 30, 1.0f, 0.0f, static_cast<uint8_t>(i)};
    }
    __attribute__((noinline)) void Update() {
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

void BM_Contiguous(benchmark::State& state) {
    ContiguousParticles particles(static_cast<size_t>(state.range(0)));
    for (auto _ : state) particles.Update();
    PerParticle(state, state.range(0));
}

// This machine's timings drift while a benchmark runs, so the ratio is also
// taken from alternating passes: the fastest update pass against the
// fastest contiguous pass of the same run.
void BM_Paired(benchmark::State& state, Order order, Mix mix) {
    FlameWorld world(static_cast<int32_t>(state.range(0)), order, mix);
    ContiguousParticles plain(static_cast<size_t>(world.Live()));
    double best_update = 1e300, best_plain = 1e300;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        world.Update();
        const auto t1 = std::chrono::steady_clock::now();
        plain.Update();
        const auto t2 = std::chrono::steady_clock::now();
        best_update = std::min(best_update, std::chrono::duration<double, std::nano>(t1 - t0).count());
        best_plain = std::min(best_plain, std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    const double n = static_cast<double>(world.Live());
    state.counters["update_ns"] = best_update / n;
    state.counters["contiguous_ns"] = best_plain / n;
    state.counters["ratio"] = best_update / best_plain;
}

// Console output as usual, then the update / contiguous ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark; it is
        // reported after the single runs.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const auto counter = run.counters.find("ns_per_particle");
            if (counter != run.counters.end()) ns_[run.run_name.str()] = counter->second.value * 1e9;
            const auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end())
                paired_[run.run_name.str()] = {run.counters.at("update_ns").value,
                                               run.counters.at("contiguous_ns").value, ratio->second.value};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nupdate pass / contiguous loop, ns per particle:\n");
        for (const auto& entry : ns_) {
            const std::string& name = entry.first;
            if (name.rfind("update/", 0) != 0) continue;
            const std::string n = name.substr(name.rfind('/') + 1);
            const auto base = ns_.find("contiguous/" + n);
            if (base == ns_.end() || base->second <= 0.0) continue;
            std::printf("  %-32s %8.2f / %6.2f = %5.2fx\n", name.c_str(), entry.second, base->second,
                        entry.second / base->second);
        }
        std::printf("\nfastest update pass / fastest contiguous pass, alternating, ns per particle:\n");
        for (const auto& entry : paired_)
            std::printf("  %-32s %8.2f / %6.2f = %5.2fx\n", entry.first.c_str(), entry.second.update,
                        entry.second.contiguous, entry.second.ratio);
    }

private:
    struct Paired {
        double update, contiguous, ratio;
    };
    std::map<std::string, double> ns_;
    std::map<std::string, Paired> paired_;
};

void Register() {
    const int64_t sizes[] = {1000, 10000, 100000};
    for (const Order order : {Order::Emission, Order::Churned}) {
        for (const Mix mix : {Mix::Followers, Mix::Mixed}) {
            const std::string name = std::string("update/") + Name(order) + "/" + Name(mix);
            auto* b = benchmark::RegisterBenchmark(name.c_str(), BM_Update, order, mix);
            for (const int64_t n : sizes) b->Arg(n);
            const std::string paired = std::string("paired/") + Name(order) + "/" + Name(mix);
            auto* p = benchmark::RegisterBenchmark(paired.c_str(), BM_Paired, order, mix);
            for (const int64_t n : sizes) p->Arg(n);
        }
        const std::string name = std::string("render/") + Name(order);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), BM_Render, order);
        for (const int64_t n : sizes) b->Arg(n);
    }
    auto* b = benchmark::RegisterBenchmark("contiguous", BM_Contiguous);
    for (const int64_t n : sizes) b->Arg(n);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
