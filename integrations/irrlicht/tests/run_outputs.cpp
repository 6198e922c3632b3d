// run_outputs.cpp - the readers of run_outputs.h.
#include "run_outputs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <png.h>

namespace irrTest {

// Turns the files a demo run leaves behind into values that tests can measure. Text comes in
// through ReadText, which also feeds ReadFloatWav, while ParseTargets and LastLine work on a
// report already held as a string. ReadPng fills a Picture for WarmShare, and ReadFloatWav fills a
// Soundtrack for RmsDbfs. The functions share no state; the PNG and WAV readers report failure by
// returning false, ReadText by an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// One pass that ignores everything up to the "targets:" line and stops at "end of targets", or at
// the end of the text when that line is missing. A name that occurs twice keeps its last row.
std::map<std::string, TargetRow> ParseTargets(const std::string& report) {
    std::map<std::string, TargetRow> rows;
    std::istringstream in(report);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line == "targets:") {
            inside = true;
            continue;
        }
        if (line == "end of targets") break;
        // "  <name>  <messages> <damage> <stopped>": the last three words are numbers.
        std::vector<std::string> words;
        std::istringstream split(line);
        for (std::string w; split >> w;) words.push_back(w);
        if (!inside || words.size() < 4) continue;
        const auto number = [](const std::string& w) { return w.find_first_not_of("-0123456789") == std::string::npos; };
        const size_t n = words.size();
        // A line of column headings ends in words, not numbers, so it is skipped here before
        // std::stoul could throw on it.
        if (!number(words[n - 1]) || !number(words[n - 2]) || !number(words[n - 3])) continue;
        std::string name = words[0];
        // Names may contain spaces: "left wall 12 340 1" has n = 5, so words 0 and 1 join to "left
        // wall" and the rest become messages 12, damage 340, stopped 1. Runs of spaces inside a
        // name shrink to one.
        for (size_t i = 1; i + 3 < n; ++i) name += " " + words[i];
        rows[name] = {static_cast<uint32_t>(std::stoul(words[n - 3])), std::stoll(words[n - 2]),
                      static_cast<uint32_t>(std::stoul(words[n - 1]))};
    }
    return rows;
}

// Trailing newlines go first, so "a\nb\n\n" gives "b" and not an empty line; an empty text gives
// an empty string.
std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const size_t at = trimmed.rfind('\n');
    return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

bool ReadPng(const std::string& path, Picture* out) {
    png_image image;
    // libpng's simplified API wants the struct zeroed, with its version set, before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
    // Must precede PNG_IMAGE_SIZE, which computes the buffer size from this format; libpng then
    // converts whatever the file holds to 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    const bool read = png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return read;
}

double WarmShare(const Picture& p) {
    size_t warm = 0;
    // Widened before multiplying, so that the product is not cut to 32 bits.
    const size_t pixels = static_cast<size_t>(p.width) * p.height;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* c = &p.rgba[i * 4];
        warm += c[0] > 170 && c[0] > c[1] && c[2] < 140 ? 1u : 0u;
    }
    return pixels == 0 ? 0.0 : static_cast<double>(warm) / static_cast<double>(pixels);
}

bool ReadFloatWav(const std::string& path, Soundtrack* out) {
    const std::string bytes = ReadText(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    // The chunks in turn: the format, then the samples.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        const size_t body = at + 8;
        // A chunk that claims more bytes than the file holds ends the read, which keeps the copies
        // below inside the buffer.
        if (body + size > bytes.size()) return false;
        if (bytes.compare(at, 4, "fmt ") == 0 && size >= 16) {
            std::memcpy(&format, &bytes[body], 2);
            std::memcpy(&channels, &bytes[body + 2], 2);
            std::memcpy(&rate, &bytes[body + 4], 4);
            std::memcpy(&bits, &bytes[body + 14], 2);
        } else if (bytes.compare(at, 4, "data") == 0) {
            // The three fields are still 0 if no format chunk came first, so samples ahead of
            // their format are refused too.
            if (format != 3 || channels != 2 || bits != 32) return false;
            // A frame is two 4-byte floats, left then right; a tail shorter than 8 bytes is
            // dropped.
            const size_t frames = size / 8;
            std::vector<float> samples(frames * 2);
            std::memcpy(samples.data(), &bytes[body], frames * 8);
            out->rate = rate;
            out->left.resize(frames);
            out->right.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                out->left[i] = samples[2 * i];
                out->right[i] = samples[2 * i + 1];
            }
            return true;
        }
        // RIFF pads chunks to an even length: a 5-byte chunk with its body at 20 puts the next
        // header at 26.
        at = body + size + (size & 1u);
    }
    return false;
}

double RmsDbfs(const Soundtrack& s, size_t begin, size_t end) {
    // Clamped to the left channel's length, so right must be at least as long, as ReadFloatWav
    // makes it.
    end = std::min(end, s.left.size());
    if (begin >= end) return -200.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    // Two samples a frame, hence the 2: a constant 0.5 in both channels gives an rms of 0.5, about
    // -6.02 dB.
    const double rms = std::sqrt(sum / (2.0 * static_cast<double>(end - begin)));
    // log10(0) is minus infinity, so silence takes the floor value directly.
    return rms > 0.0 ? std::max(-200.0, 20.0 * std::log10(rms)) : -200.0;
}

} // namespace irrTest
