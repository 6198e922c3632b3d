// synth.cpp - the generator's building blocks (see synth.h).
#include "sound/synth.h"

#include <algorithm>
#include <string>

namespace zarSynth {

namespace {

// Generates, filters and measures signals held as doubles, and packs them as WAV bytes. Sin and
// Exp are the base: the filter designs and AddPop take their sines and decays from them. LowPass,
// HighPass and BandPass only compute coefficients; Filter and FilterLoop run samples through a
// Section, which holds the history between samples. Wav16 clips whatever exceeds full scale, so
// levels have to be set before it.
double Abs(double x) { return x < 0.0 ? -x : x; }

// Shifting instead of copying memory makes the bytes independent of the host's byte order: 48000
// in four bytes is 80 BB 00 00.
void PutLe(std::vector<uint8_t>* b, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>* b, const char* tag) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(tag[i]));
}

// The biquad's state carried across samples.
struct Section {
    Biquad f;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double Step(double x) {
        const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        // The older value of each pair moves first; the other way round x2 and y2 would receive
        // the newest sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Step has no a0 term, so the coefficients must arrive already divided by it.
Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace

double Sin(double x) {
    // Into [-pi, pi], then [-pi/2, pi/2] by symmetry.
    const double turns = x / (2.0 * kPi);
    // The cast truncates towards zero, so adding a signed half rounds to the nearest turn: x = 7
    // is 1.11 turns, whole is 1 and r is about 0.717.
    const double whole = static_cast<double>(static_cast<int64_t>(turns + (turns >= 0.0 ? 0.5 : -0.5)));
    double r = x - whole * 2.0 * kPi;
    if (r > 0.5 * kPi) r = kPi - r;
    if (r < -0.5 * kPi) r = -kPi - r;
    const double r2 = r * r;
    double term = r, sum = r;
    for (int k = 1; k < 12; ++k) {
        // Each term comes from the one before: k = 1 turns r into -r^3 / 6. With |r| at most pi /
        // 2, the terms left out are below double precision.
        term *= -r2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

double Exp(double x) {
    // e^x = (e^(x / 2^k))^(2^k), with x / 2^k small enough for a short series.
    int halvings = 0;
    double y = x;
    // For x = -3 this takes three halvings to -0.375, undone below by squaring the sum three
    // times.
    while (Abs(y) > 0.5) {
        y *= 0.5;
        ++halvings;
    }
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 16; ++k) {
        term *= y / static_cast<double>(k);
        sum += term;
    }
    for (int i = 0; i < halvings; ++i) sum *= sum;
    return sum;
}

Biquad LowPass(double hz, double q) {
    const double w = 2.0 * kPi * hz / kRate, c = Cos(w), alpha = Sin(w) / (2.0 * q);
    // Both coefficient sums are 2(1 - c) before normalising, so the gain at 0 Hz is 1.
    return Normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad HighPass(double hz, double q) {
    const double w = 2.0 * kPi * hz / kRate, c = Cos(w), alpha = Sin(w) / (2.0 * q);
    // The numerator sums to zero, which blocks DC, while the gain at half the sample rate is 1.
    return Normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad BandPass(double hz, double q) {
    const double w = 2.0 * kPi * hz / kRate, c = Cos(w), alpha = Sin(w) / (2.0 * q);
    return Normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Signal Filter(const Signal& in, const Biquad& f) {
    Section s{f};
    Signal out(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = s.Step(in[i]);
    return out;
}

Signal FilterLoop(const Signal& in, const Biquad& f) {
    Section s{f};
    Signal out(in.size());
    // The Section is not reset between laps, so the kept lap starts from the state the previous
    // end left behind; each lap overwrites out.
    for (int lap = 0; lap < 3; ++lap)
        for (size_t i = 0; i < in.size(); ++i) out[i] = s.Step(in[i]);
    return out;
}

Signal Flutter(Noise* noise, size_t n, size_t knot, bool loop) {
    // Two extra knots keep values[k + 1] in range: n = 10 with knot = 4 makes 4 values, and sample
    // 9 reads values[2] and values[3].
    const size_t knots = n / knot + 2;
    std::vector<double> values(knots);
    for (double& v : values) v = noise->Next();
    if (loop) values[n / knot] = values[0]; // n is a whole number of knots: the curve closes
    Signal out(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t k = i / knot;
        const double t = static_cast<double>(i % knot) / static_cast<double>(knot);
        // The slope is zero at both ends, so the curve has no corner at a knot, and it stays
        // between the two knot values.
        const double smooth = t * t * (3.0 - 2.0 * t);
        out[i] = values[k] + (values[k + 1] - values[k]) * smooth;
    }
    return out;
}

void AddPop(Signal* s, size_t at, double amplitude, double hz, double decay, bool loop) {
    // After six decay constants the level is e^-6, about 0.25% of the start, so the cut is slight.
    const size_t length = static_cast<size_t>(decay * 6.0);
    const double fall = Exp(-1.0 / decay);
    const double w = 2.0 * kPi * hz / kRate;
    // The ring as a rotating phasor: no sine per sample.
    double re = 1.0, im = 0.0, level = amplitude;
    const double c = Cos(w), sn = Sin(w);
    for (size_t i = 0; i < length; ++i) {
        size_t where = at + i;
        if (where >= s->size()) {
            if (!loop) return;
            where %= s->size();
        }
        (*s)[where] += level * im;
        const double next_re = re * c - im * sn;
        im = re * sn + im * c;
        re = next_re;
        level *= fall;
    }
}

double NormalisePeak(Signal* s, double peak) {
    double largest = 0.0;
    for (double v : *s) largest = std::max(largest, Abs(v));
    // A silent signal has no peak to scale by; it stays silent and 0 is returned.
    const double scale = largest > 0.0 ? peak / largest : 0.0;
    for (double& v : *s) v *= scale;
    return scale;
}

double Rms(const Signal& s) {
    double sum = 0.0;
    for (double v : s) sum += v * v;
    if (s.empty() || sum <= 0.0) return 0.0;
    // Newton's square root: exact enough, and the same on every build.
    const double mean = sum / static_cast<double>(s.size());
    // Starting at or above the root makes the steps fall towards it: a mean of 0.01 goes 1, 0.505,
    // 0.262 and on to 0.1.
    double r = mean > 1.0 ? mean : 1.0;
    for (int i = 0; i < 60; ++i) r = 0.5 * (r + mean / r);
    return r;
}

void RemoveMean(Signal* s) {
    double sum = 0.0;
    for (double v : *s) sum += v;
    const double mean = s->empty() ? 0.0 : sum / static_cast<double>(s->size());
    for (double& v : *s) v -= mean;
}

std::vector<uint8_t> Wav16(const Signal& mono) {
    std::vector<uint8_t> b;
    const uint32_t data = static_cast<uint32_t>(mono.size() * 2);
    PutTag(&b, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    PutLe(&b, 36 + data, 4);
    PutTag(&b, "WAVE");
    PutTag(&b, "fmt ");
    PutLe(&b, 16, 4);
    PutLe(&b, 1, 2); // PCM
    PutLe(&b, 1, 2); // mono
    PutLe(&b, kRate, 4);
    PutLe(&b, kRate * 2, 4);
    PutLe(&b, 2, 2);
    PutLe(&b, 16, 2);
    PutTag(&b, "data");
    PutLe(&b, data, 4);
    for (double v : mono) {
        const double scaled = std::min(32767.0, std::max(-32768.0, v * 32767.0));
        // Rounds halves away from zero, as the cast alone would truncate: 0.5 scales to 16383.5
        // and becomes 16384.
        const int32_t s = static_cast<int32_t>(scaled + (scaled >= 0.0 ? 0.5 : -0.5));
        PutLe(&b, static_cast<uint32_t>(s) & 0xFFFFu, 2);
    }
    return b;
}

} // namespace zarSynth
