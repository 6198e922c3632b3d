// flame_layers.cpp - the recipes of the flame's four sounds (see flame_layers.h).
#include "sound/flame_layers.h"

#include <algorithm>

namespace zarSynth {

namespace {

constexpr size_t kLoopFrames = kLoopSeconds * kRate;

size_t Samples(double seconds) { return static_cast<size_t>(seconds * kRate); }

Signal Through(Signal s, std::initializer_list<Biquad> filters, bool loop) {
    for (const Biquad& f : filters) s = loop ? FilterLoop(s, f) : Filter(s, f);
    return s;
}

// Crackle: pops at random gaps of 20 to 120 ms (about 14 a second), each a
// short bright ring of random pitch and strength.
void AddCrackle(Noise* noise, Signal* s, size_t from, size_t to, double amplitude, bool loop) {
    for (size_t at = from + Samples(0.02 * noise->Unit()); at < to;
         at += Samples(0.02 + 0.1 * noise->Unit())) {
        const double strength = amplitude * (1.0 + 0.6 * noise->Unit());
        const double hz = 2500.0 + 3000.0 * noise->Unit();
        const double decay = 8.0 + 16.0 * noise->Unit();
        AddPop(s, at, noise->Next() < 0.0 ? -strength : strength, hz, decay, loop);
    }
}

// Loudness of an envelope that rises over `attack` seconds and falls by e every `fall` seconds.
double Envelope(double t, double attack, double fall) {
    if (t < 0.0) return 0.0;
    const double rise = t < attack ? 0.5 - 0.5 * Cos(kPi * t / attack) : 1.0;
    return rise * Exp(-(t > attack ? t - attack : 0.0) / fall);
}

} // namespace

Signal FlameLoop() {
    Noise noise{0x2F6E2B1u};
    const size_t n = kLoopFrames;
    const Signal white_roar = noise.White(n), white_jet = noise.White(n), white_air = noise.White(n);
    // The roar: broad and flat to about 1 kHz, with weight at 90 Hz.
    const Signal roar = Through(white_roar, {LowPass(1000.0, 0.5)}, true);
    const Signal rumble = Through(white_roar, {BandPass(90.0, 0.8)}, true);
    // The gas jet: a wide band about 2.2 kHz; a little air above it.
    const Signal jet = Through(white_jet, {BandPass(2200.0, 0.8)}, true);
    const Signal air = Through(white_air, {HighPass(4500.0, 0.7)}, true);
    // Flutter: slow random swells of the roar, faster ones of the jet.
    const Signal slow = Flutter(&noise, n, Samples(0.12), true);
    const Signal quick = Flutter(&noise, n, Samples(0.04), true);
    const Signal gusts = Flutter(&noise, n, Samples(0.06), true);
    Signal mix(n);
    for (size_t i = 0; i < n; ++i) {
        const double roar_gain = 1.0 + 0.3 * slow[i] + 0.12 * quick[i];
        const double jet_gain = 1.0 + 0.4 * gusts[i];
        mix[i] = roar_gain * (1.0 * roar[i] + 1.6 * rumble[i]) + jet_gain * 0.55 * jet[i] + 0.05 * air[i];
    }
    AddCrackle(&noise, &mix, 0, n, 1.4, true);
    // Rolled off above 8 kHz, nothing left below 30 Hz, no DC.
    mix = Through(mix, {LowPass(7500.0, 0.707), LowPass(7500.0, 0.707), HighPass(40.0, 0.707), HighPass(40.0, 0.707)},
                  true);
    RemoveMean(&mix);
    NormalisePeak(&mix, 0.6);
    return mix;
}

Signal Ignition(double loop_rms) {
    Noise noise{0x51A7E11u};
    const size_t n = Samples(0.8);
    Signal thump(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The pitch falls from about 130 Hz to 45 Hz.
        const double hz = 45.0 + 85.0 * Exp(-t / 0.07);
        phase += 2.0 * kPi * hz / kRate;
        thump[i] = Sin(phase) * Envelope(t, 0.006, 0.13);
    }
    // The burst of flame: low noise swelling and dying.
    Signal burst = Through(noise.White(n), {LowPass(600.0, 0.6), HighPass(60.0, 0.7)}, false);
    for (size_t i = 0; i < n; ++i) burst[i] *= Envelope(static_cast<double>(i) / kRate, 0.015, 0.18);
    NormalisePeak(&thump, 1.0);
    NormalisePeak(&burst, 1.0);
    Signal out(n);
    for (size_t i = 0; i < n; ++i) out[i] = 0.75 * thump[i] + 0.45 * burst[i];
    out = Through(out, {HighPass(30.0, 0.707)}, false);
    // The thump's peak well above the roar's level; the limiter keeps the sum in range.
    NormalisePeak(&out, 9.0 * loop_rms);
    return out;
}

Signal Tail(double loop_rms) {
    Noise noise{0x7A11F0Du};
    const size_t n = Samples(2.5);
    const Signal white = noise.White(n), white_jet = noise.White(n);
    // Darker as it dies: the roar's cutoff falls from 1 kHz to 250 Hz (a one-pole sweep).
    Signal roar(n);
    double y = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hz = 250.0 + 750.0 * Exp(-t / 0.4);
        const double w = 2.0 * kPi * hz / kRate;
        y += w / (1.0 + w) * (white[i] - y);
        roar[i] = y;
    }
    roar = Through(roar, {HighPass(45.0, 0.707)}, false);
    const Signal jet = Through(white_jet, {BandPass(2200.0, 0.8)}, false);
    // Sputter: the gain drops out in random gaps that come more often as it dies.
    const Signal gate = Flutter(&noise, n, Samples(0.035), false);
    Signal out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double dying = 1.0 - Exp(-t / 0.3);
        const double sputter = std::max(0.06, 1.0 - dying * 1.6 * std::max(0.0, gate[i] + 0.2));
        const double level = Envelope(t, 0.01, 0.45);
        out[i] = level * sputter * (roar[i] * 3.0 + jet[i] * 0.6 * Exp(-t / 0.12));
    }
    for (size_t at = 0; at < Samples(1.4); at += Samples(0.03 + 0.08 * noise.Unit())) {
        const double t = static_cast<double>(at) / kRate;
        // Drawn one by one, last argument first as the shipped files were
        // made: the order in which a call's arguments are made is the
        // compiler's to choose.
        const double decay = 10.0 + 20.0 * noise.Unit();
        const double hz = 1500.0 + 3000.0 * noise.Unit();
        const double sign = noise.Next() < 0.0 ? -1.0 : 1.0;
        AddPop(&out, at, 0.5 * Exp(-t / 0.5) * sign, hz, decay, false);
    }
    // Rolled off like the loop, so the pops do not click.
    out = Through(out, {LowPass(7500.0, 0.707), LowPass(7500.0, 0.707)}, false);
    // Its first 100 ms as loud as the roar, so the two cross without a dip.
    Signal head(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(Samples(0.1)));
    const double scale = loop_rms / Rms(head);
    for (double& v : out) v *= scale;
    return out;
}

Signal Burn(double loop_rms) {
    Noise noise{0xB0E1u};
    const size_t n = Samples(4.0);
    Signal low = Through(noise.White(n), {LowPass(450.0, 0.6), HighPass(70.0, 0.707)}, true);
    const Signal flicker = Flutter(&noise, n, Samples(0.16), true);
    for (size_t i = 0; i < n; ++i) low[i] *= 1.0 + 0.5 * flicker[i];
    // A few soft pops: embers, not a jet.
    for (size_t at = Samples(0.05); at < n; at += Samples(0.12 + 0.25 * noise.Unit())) {
        // One by one, last argument first, as in the tail.
        const double decay = 20.0 + 30.0 * noise.Unit();
        const double hz = 900.0 + 1200.0 * noise.Unit();
        const double strength = 0.25 * (1.0 + noise.Unit());
        AddPop(&low, at, strength, hz, decay, true);
    }
    low = Through(low, {LowPass(7500.0, 0.707), LowPass(7500.0, 0.707)}, true);
    RemoveMean(&low);
    // 28 dB under the roar.
    const double scale = 0.04 * loop_rms / Rms(low);
    for (double& v : low) v *= scale;
    return low;
}

} // namespace zarSynth
