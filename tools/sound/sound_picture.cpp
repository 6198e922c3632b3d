// flamer-spectrogram - draws a WAV file's spectrogram as a PNG: time across,
// frequency up on a log scale from 30 Hz to 20 kHz, level as colour (black
// 70 dB under the loudest cell, through red and yellow, to white at it).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/cli.h"
#include "sound/sound_analysis.h"
#include <zarq/host/zarRenderer.h>
#include <zarq/zarQVersion.h>

namespace {

// Turns one sound into one picture in a single run. main parses the options, loads the whole file,
// has ReadMonoWav turn its bytes into samples and a rate, and passes both to Draw, whose image
// goes to WritePng. Draw's stages must keep their order: a power spectrum per column, then the
// mean power per cell together with the loudest cell, and only then colours, because each level is
// relative to that loudest cell. The tick marks go last, over finished pixels.
const char* const kProgram = "flamer-spectrogram";
// At 48000 Hz a bin is 48000 / 4096, about 11.7 Hz wide, and the window lasts about 85 ms.
constexpr size_t kWindow = 4096;
constexpr double kLowHz = 30.0, kHighHz = 20000.0, kRangeDb = 70.0;

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: %s --in WAV --out PNG [--size WxH]\n"
                 "Draws the spectrogram of WAV (16-bit PCM or 32-bit float, mixed to mono) into PNG.\n"
                 "\n"
                 "  --in WAV      the sound\n"
                 "  --out PNG     the picture to write\n"
                 "  --size WxH    its size (default 800x300)\n"
                 "  --help        this text\n"
                 "  --version     the program's version\n"
                 "\n"
                 "Exit status: 0 written, 1 failure, 2 usage error.\n",
                 kProgram);
}

// Black, red, yellow, white as t goes from 0 to 1.
void Colour(double t, uint8_t* rgb) {
    // Draw passes negative values for cells more than kRangeDb down, and the casts below need
    // 0..255.
    t = std::min(1.0, std::max(0.0, t));
    // The channels ramp one after another: t = 0.5 gives r = 1, g = 0.5, b = 0, stored as 255,
    // 128, 0.
    const double r = std::min(1.0, 3.0 * t), g = std::min(1.0, std::max(0.0, 3.0 * t - 1.0)),
                 b = std::max(0.0, 3.0 * t - 2.0);
    rgb[0] = static_cast<uint8_t>(255.0 * r + 0.5);
    rgb[1] = static_cast<uint8_t>(255.0 * g + 0.5);
    rgb[2] = static_cast<uint8_t>(255.0 * b + 0.5);
}

zarHost::Image Draw(const std::vector<float>& x, double rate, uint32_t width, uint32_t height) {
    // One Hann-windowed spectrum per column, centred on its moment.
    std::vector<std::vector<double>> columns(width);
    const double pi = 3.14159265358979323846;
    std::vector<zarSound::Complex> buffer(kWindow);
    for (uint32_t c = 0; c < width; ++c) {
        // With 48000 samples and 800 columns each column covers 60 samples, so column 0 is centred
        // on 30 and its window starts at 30 - 2048 = -2018.
        const double centre = (static_cast<double>(c) + 0.5) * static_cast<double>(x.size()) / width;
        const int64_t start = static_cast<int64_t>(centre) - static_cast<int64_t>(kWindow / 2);
        for (size_t i = 0; i < kWindow; ++i) {
            const int64_t at = start + static_cast<int64_t>(i);
            // Windows overhang both ends of the sound and read silence there; the index is signed
            // so that positions before the start can be told apart.
            const double v = at >= 0 && at < static_cast<int64_t>(x.size()) ? x[static_cast<size_t>(at)] : 0.0;
            const double w = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / kWindow);
            buffer[i] = zarSound::Complex(v * w, 0.0);
        }
        zarSound::Fft(&buffer);
        columns[c].resize(kWindow / 2);
        // The input is real, so the upper half of the spectrum mirrors the lower and is dropped.
        // std::norm is the squared magnitude, which makes these powers.
        for (size_t k = 0; k < kWindow / 2; ++k) columns[c][k] = std::norm(buffer[k]);
    }
    // Each row takes the mean power of its slice of the log scale (at least one bin).
    std::vector<double> cells(static_cast<size_t>(width) * height, 0.0);
    // Starts above zero so that the division by it stays defined when every cell is silent.
    double loudest = 1e-30;
    for (uint32_t row = 0; row < height; ++row) {
        // Row 0 is the lowest frequency here. Of 300 rows, row 150 starts at 30 * sqrt(20000 /
        // 30), about 775 Hz, which is bin 66 at 48000 Hz.
        const double lo = kLowHz * std::pow(kHighHz / kLowHz, static_cast<double>(row) / height);
        const double hi = kLowHz * std::pow(kHighHz / kLowHz, static_cast<double>(row + 1) / height);
        const size_t first = static_cast<size_t>(lo * kWindow / rate);
        // Low rows are narrower than a bin, so neighbours repeat one: at 48000 Hz rows 0 and 1 of
        // 300 both read bin 2.
        const size_t last = std::max(first, static_cast<size_t>(hi * kWindow / rate));
        for (uint32_t c = 0; c < width; ++c) {
            double p = 0.0;
            size_t bins = 0;
            // Rows above half the sample rate find no bins; their power stays 0 and the max below
            // avoids dividing by zero.
            for (size_t k = first; k <= last && k < kWindow / 2; ++k, ++bins) p += columns[c][k];
            p /= static_cast<double>(std::max<size_t>(1, bins));
            // Image lines run downwards, so the lowest frequency lands on the last line.
            cells[static_cast<size_t>(height - 1 - row) * width + c] = p;
            loudest = std::max(loudest, p);
        }
    }
    zarHost::Image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(cells.size() * 3);
    // A Db result of 0 maps to 1 (white), -35 to 0.5, and -70 or less to black.
    for (size_t i = 0; i < cells.size(); ++i)
        Colour(1.0 + zarSound::Db(cells[i] / loudest) / kRangeDb, &image.rgb[3 * i]);
    // Ticks at the left edge: 100 Hz, 1 kHz and 10 kHz long, the other decades' steps short.
    for (double hz = 100.0; hz < kHighHz; hz *= 10.0)
        for (int step = 1; step < 10 && hz * step < kHighHz; ++step) {
            const double where = std::log(hz * step / kLowHz) / std::log(kHighHz / kLowHz);
            const uint32_t row = height - 1 - std::min(height - 1, static_cast<uint32_t>(where * height));
            // A picture may be only 16 wide; without the min a long tick would run on into the
            // next line.
            const uint32_t length = std::min(width, step == 1 ? 24u : 8u);
            for (uint32_t c = 0; c < length; ++c)
                for (int k = 0; k < 3; ++k) image.rgb[(static_cast<size_t>(row) * width + c) * 3 + static_cast<size_t>(k)] = 0x60;
        }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    std::string in, out;
    uint32_t width = 800, height = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Arguments are handled in order, so a usage error ahead of --help wins over it.
        if (zarCli::AnswersHelpOrVersion(arg, kProgram, ZARQ_VERSION_STRING, PrintUsage)) return 0;
        if (arg != "--in" && arg != "--out" && arg != "--size")
            return zarCli::UsageError(kProgram, "unknown option '" + arg + "'");
        if (i + 1 >= argc) return zarCli::UsageError(kProgram, "option '" + arg + "' needs a value");
        const char* value = argv[++i];
        if (arg == "--in") in = value;
        if (arg == "--out") out = value;
        if (arg == "--size" && !zarCli::ParseSize(value, 16, 4096, &width, &height))
            return zarCli::UsageError(kProgram, "--size '" + std::string(value) + "' is not WxH with sides 16..4096");
    }
    if (in.empty() || out.empty()) return zarCli::UsageError(kProgram, "give --in WAV and --out PNG");
    std::ifstream file(in, std::ios::binary);
    if (!file) return zarCli::Failure(kProgram, in + ": cannot be read");
    std::stringstream bytes;
    bytes << file.rdbuf();
    uint32_t rate = 0;
    std::string problem;
    const std::vector<float> x = zarSound::ReadMonoWav(bytes.str(), &rate, &problem);
    // An empty result is how a failed read shows, and it also means that Draw is given at least
    // one sample.
    if (x.empty()) return zarCli::Failure(kProgram, in + ": " + problem);
    // This also rejects a rate of 0, by which Draw would divide.
    if (rate < 8000) return zarCli::Failure(kProgram, in + ": sample rate " + std::to_string(rate) + " Hz is too low");
    if (!zarHost::WritePng(out, Draw(x, rate, width, height))) return zarCli::Failure(kProgram, out + ": cannot be written");
    return 0;
}
