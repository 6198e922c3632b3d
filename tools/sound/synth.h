// synth.h - the generator's building blocks: integer noise, a sine of our
// own, biquad filters run once or round a loop, random flutter and pops.
//
// Deterministic: only +, -, *, / on doubles (no library transcendental), and
// the sources built without fused multiply-adds, so every build writes the
// same bytes.
#ifndef ZAR_SOUND_SYNTH_H
#define ZAR_SOUND_SYNTH_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarSynth {

constexpr uint32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<double>;

struct Noise {
    uint32_t state;
    // xorshift32, uniform in [-1, 1).
    double Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state >> 8) * (2.0 / 16777216.0) - 1.0;
    }
    // Uniform in [0, 1).
    double Unit() { return 0.5 * (Next() + 1.0); }
    Signal White(size_t n) {
        Signal s(n);
        for (double& v : s) v = Next();
        return s;
    }
};

// sin(x) by range reduction and its Taylor series.
double Sin(double x);
inline double Cos(double x) { return Sin(x + 0.5 * kPi); }
// e^x by halving and its Taylor series (for envelopes and sweeps).
double Exp(double x);

struct Biquad {
    double b0, b1, b2, a1, a2;
};
// The usual second-order sections at hz with quality q.
Biquad LowPass(double hz, double q);
Biquad HighPass(double hz, double q);
Biquad BandPass(double hz, double q); // peak gain 1

// The filter run over the signal once, from rest (a one-shot).
Signal Filter(const Signal& in, const Biquad& f);
// The filter run round the loop three times, the last lap kept: the end of
// the filtered loop joins its start.
Signal FilterLoop(const Signal& in, const Biquad& f);

// A smooth random gain curve of n samples about 0 in [-1, 1]: random knots
// every `knot` samples joined by smooth steps; cyclic when loop is true.
Signal Flutter(Noise* noise, size_t n, size_t knot, bool loop);

// A pop: a sharp damped ring at hz added at `at`, decaying over `decay`
// samples (wrapped round the loop when loop is true).
void AddPop(Signal* s, size_t at, double amplitude, double hz, double decay, bool loop);

// Scales the signal so its peak is `peak`; the scale used.
double NormalisePeak(Signal* s, double peak);
double Rms(const Signal& s);
// Removes the mean (the DC).
void RemoveMean(Signal* s);

// 16-bit mono PCM WAV at kRate.
std::vector<uint8_t> Wav16(const Signal& mono);

} // namespace zarSynth

#endif // ZAR_SOUND_SYNTH_H
