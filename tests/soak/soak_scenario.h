// soak_scenario.h - seeded stress scenarios for the flamer class, shared by the
// soak driver and the call-sequence fuzz target.
//
// A scenario is a random sequence of what a host does to flamer classes:
// parameter writes, references, objects, Fire from several owners, frames,
// settings files, engine-side destruction. Its choices come from a
// SoakInput, either a seeded generator (the soak) or a fuzzer's bytes. After
// every frame the pools, chains, lights and sound streams are checked against
// each other; at the end everything must balance to zero.
#ifndef ZAR_SOAK_SCENARIO_H
#define ZAR_SOAK_SCENARIO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

// Where a scenario's choices come from.
class SoakInput {
public:
    virtual ~SoakInput() = default;
    // A value made of the next bytes bytes (1..8), low byte first.
    virtual uint64_t Take(int bytes) = 0;
    // True once a byte source has nothing left; a generator never ends.
    virtual bool Exhausted() const = 0;

    // A value in [0, n); 0 for n of 0. Uses as few bytes as n needs.
    uint32_t Below(uint32_t n);
    // True with the given percentage.
    bool Chance(uint32_t percent) { return Below(100) < percent; }
};

// xoshiro256** seeded through splitmix64: the same 64-bit seed gives the same
// sequence with every compiler and library.
class SeededInput : public SoakInput {
public:
    explicit SeededInput(uint64_t seed);
    uint64_t Take(int bytes) override;
    bool Exhausted() const override { return false; }

private:
    uint64_t state_[4];
};

// The bytes of a fuzz input, read front to back; zeros once they run out.
class ByteInput : public SoakInput {
public:
    ByteInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Take(int bytes) override;
    bool Exhausted() const override { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct ScenarioOptions {
    uint32_t frames = 100;   // frames the scenario runs (byte input: at most)
    uint32_t max_ops = 4000; // host operations, frames included, before it stops
    bool verbose = false;    // one line per operation on standard error
    bool hash_frames = false; // keep a hash of every frame's particles, lights and damage
    std::string folder;      // existing folder for settings files and backups
};

struct ScenarioResult {
    bool ok = true;
    std::string failure;   // the first broken rule, with the operation number
    uint64_t frames = 0;   // frames run
    uint64_t calls = 0;    // calls the host made into the plug-in; the frames' own messages not counted
    uint64_t hash = 0;     // hash over every frame hash (hash_frames)
    // How far the scenario reached, summed over its frames: particles seen
    // frozen and as smoke, lights held, damage messages the victims got (flame
    // and splash), and checks that found a pool with no free element.
    uint64_t frozen = 0, smoke = 0, lights = 0, damage_messages = 0, pools_exhausted = 0;
    std::vector<uint64_t> frame_hashes;
};

// Runs one scenario on a fresh engine. seed names the engine's random seed and
// the scenario's identity; input gives every choice.
ScenarioResult RunScenario(SoakInput& input, uint64_t seed, const ScenarioOptions& options);

// Bytes of the text field behind a string record of the flamer class, from
// its parameter table; 0 when the record is not one of its texts.
uint32_t FlamerTextCapacity(const char* param_name);

} // namespace soak

#endif // ZAR_SOAK_SCENARIO_H
