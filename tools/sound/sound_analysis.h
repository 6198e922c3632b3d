// sound_analysis.h - listening by numbers: spectra, band levels, crackle and
// repetition, as the sound tests and flamer-spectrogram measure them.
//
// Plain double arithmetic over mono samples at a given rate; a radix-2 FFT of
// our own, so the measurements need nothing beyond the standard library.
#ifndef ZAR_SOUND_ANALYSIS_H
#define ZAR_SOUND_ANALYSIS_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zarSound {

using Complex = std::complex<double>;

// In-place FFT; the size must be a power of two. inverse: unscaled inverse.
inline void Fft(std::vector<Complex>* data, bool inverse = false) {
    std::vector<Complex>& a = *data;
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    const double pi = 3.14159265358979323846;
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2.0 * pi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            Complex w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

inline size_t NextPowerOfTwo(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Welch's power spectral density: Hann windows of `size` samples, half
// overlapping; bin k is at k * rate / size Hz. Power per Hz, one-sided.
inline std::vector<double> PowerDensity(const std::vector<float>& x, double rate, size_t size = 8192) {
    std::vector<double> psd(size / 2 + 1, 0.0);
    if (x.size() < size) return psd;
    const double pi = 3.14159265358979323846;
    std::vector<double> window(size);
    double window_power = 0.0;
    for (size_t i = 0; i < size; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(size));
        window_power += window[i] * window[i];
    }
    size_t segments = 0;
    std::vector<Complex> buffer(size);
    for (size_t start = 0; start + size <= x.size(); start += size / 2, ++segments) {
        for (size_t i = 0; i < size; ++i) buffer[i] = Complex(x[start + i] * window[i], 0.0);
        Fft(&buffer);
        for (size_t k = 0; k <= size / 2; ++k) psd[k] += std::norm(buffer[k]) * (k == 0 || k == size / 2 ? 1.0 : 2.0);
    }
    for (double& p : psd) p /= static_cast<double>(segments) * window_power * rate;
    return psd;
}

// Mean power density of the bins from lo to hi Hz.
inline double MeanDensity(const std::vector<double>& psd, double rate, double lo, double hi) {
    const double bin = rate / (2.0 * static_cast<double>(psd.size() - 1));
    double sum = 0.0;
    size_t count = 0;
    for (size_t k = 0; k < psd.size(); ++k) {
        const double f = static_cast<double>(k) * bin;
        if (f >= lo && f <= hi) {
            sum += psd[k];
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// Power from lo to hi Hz (density times width), over the whole of it.
inline double BandPower(const std::vector<double>& psd, double rate, double lo, double hi) {
    const double bin = rate / (2.0 * static_cast<double>(psd.size() - 1));
    double sum = 0.0;
    for (size_t k = 0; k < psd.size(); ++k) {
        const double f = static_cast<double>(k) * bin;
        if (f >= lo && f < hi) sum += psd[k] * bin;
    }
    return sum;
}

inline double Db(double power_ratio) { return 10.0 * std::log10(std::max(power_ratio, 1e-300)); }

// x with everything outside lo..hi Hz removed (one FFT of the whole signal,
// taken as periodic: right for a loop, and for a long take away from its ends).
inline std::vector<float> BandOnly(const std::vector<float>& x, double rate, double lo, double hi) {
    const size_t n = NextPowerOfTwo(x.size());
    std::vector<Complex> buffer(n, Complex(0.0, 0.0));
    for (size_t i = 0; i < x.size(); ++i) buffer[i] = Complex(x[i], 0.0);
    Fft(&buffer);
    for (size_t k = 0; k < n; ++k) {
        const size_t folded = k <= n / 2 ? k : n - k;
        const double f = static_cast<double>(folded) * rate / static_cast<double>(n);
        if (f < lo || f > hi) buffer[k] = Complex(0.0, 0.0);
    }
    Fft(&buffer, true);
    std::vector<float> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(buffer[i].real() / static_cast<double>(n));
    return out;
}

// RMS level of consecutive windows of `window` samples.
inline std::vector<double> WindowRms(const std::vector<float>& x, size_t window) {
    std::vector<double> out;
    for (size_t start = 0; window > 0 && start + window <= x.size(); start += window) {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i) sum += static_cast<double>(x[i]) * x[i];
        out.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return out;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Crackle events: moments where the 1 ms RMS envelope of x (already band
// limited) rises to `over_db` above its median, at least 10 ms apart.
inline size_t CrackleEvents(const std::vector<float>& band, double rate, double over_db) {
    const std::vector<double> envelope = WindowRms(band, static_cast<size_t>(rate / 1000.0));
    const double threshold = Median(envelope) * std::pow(10.0, over_db / 20.0);
    size_t events = 0;
    size_t last = 0;
    bool counted = false;
    for (size_t i = 0; i < envelope.size(); ++i) {
        if (envelope[i] >= threshold && (!counted || i >= last + 10)) {
            ++events;
            last = i;
            counted = true;
        }
    }
    return events;
}

// The largest normalised autocorrelation of x over lags from min_lag to the
// last lag that leaves min_overlap samples: each lag's sum over the overlap,
// divided by the overlap's two energies. Through the FFT, so long takes stay cheap.
inline double LargestAutocorrelation(const std::vector<float>& x, size_t min_lag, size_t min_overlap,
                                     size_t* at_lag = nullptr) {
    const size_t n = x.size();
    if (n < min_lag + min_overlap) return 0.0;
    const size_t size = NextPowerOfTwo(2 * n);
    std::vector<Complex> buffer(size, Complex(0.0, 0.0));
    for (size_t i = 0; i < n; ++i) buffer[i] = Complex(x[i], 0.0);
    Fft(&buffer);
    for (Complex& c : buffer) c = Complex(std::norm(c), 0.0);
    Fft(&buffer, true);
    // prefix[i]: energy of x[0..i)
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + static_cast<double>(x[i]) * x[i];
    double best = 0.0;
    for (size_t lag = min_lag; lag + min_overlap <= n; ++lag) {
        const double sum = buffer[lag].real() / static_cast<double>(size);
        const double head = prefix[n - lag], tail = prefix[n] - prefix[lag];
        if (head <= 0.0 || tail <= 0.0) continue;
        const double r = sum / std::sqrt(head * tail);
        if (r > best) {
            best = r;
            if (at_lag != nullptr) *at_lag = lag;
        }
    }
    return best;
}

// ---- files ----------------------------------------------------------------------

inline uint32_t LittleEndian(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + static_cast<size_t>(i)])) << (8 * i);
    return v;
}

// A WAV file's samples mixed to mono (16-bit PCM or 32-bit float, any
// channel count); empty with the reason when it is neither.
inline std::vector<float> ReadMonoWav(const std::string& wav, uint32_t* rate, std::string* problem) {
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) {
        *problem = "not a RIFF WAVE file";
        return {};
    }
    uint32_t format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = LittleEndian(wav, at + 4, 4);
        if (wav.compare(at, 4, "fmt ") == 0 && at + 24 <= wav.size()) {
            format = LittleEndian(wav, at + 8, 2);
            channels = LittleEndian(wav, at + 10, 2);
            *rate = LittleEndian(wav, at + 12, 4);
            bits = LittleEndian(wav, at + 22, 2);
        }
        if (wav.compare(at, 4, "data") == 0) {
            if (channels == 0 || at + 8 + size > wav.size()) break;
            std::vector<float> mono;
            const char* data = wav.data() + at + 8;
            if (format == 1 && bits == 16) {
                const size_t frames = size / (2 * channels);
                mono.resize(frames);
                for (size_t i = 0; i < frames; ++i) {
                    double sum = 0.0;
                    for (size_t c = 0; c < channels; ++c) {
                        int16_t v;
                        std::memcpy(&v, data + 2 * (i * channels + c), 2);
                        sum += v / 32768.0;
                    }
                    mono[i] = static_cast<float>(sum / channels);
                }
            } else if (format == 3 && bits == 32) {
                const size_t frames = size / (4 * channels);
                mono.resize(frames);
                for (size_t i = 0; i < frames; ++i) {
                    double sum = 0.0;
                    for (size_t c = 0; c < channels; ++c) {
                        float v;
                        std::memcpy(&v, data + 4 * (i * channels + c), 4);
                        sum += v;
                    }
                    mono[i] = static_cast<float>(sum / channels);
                }
            } else {
                break;
            }
            return mono;
        }
        at += 8 + size + (size & 1u);
    }
    *problem = "no 16-bit PCM or 32-bit float data in it";
    return {};
}

} // namespace zarSound

#endif // ZAR_SOUND_ANALYSIS_H
