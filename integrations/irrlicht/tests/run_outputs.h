// run_outputs.h - reading what a demo run wrote: its report's target table
// and balance line, its PNG frames and its float WAV soundtrack.
#ifndef ZAR_IRR_TESTS_RUN_OUTPUTS_H
#define ZAR_IRR_TESTS_RUN_OUTPUTS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace irrTest {

struct TargetRow {
    uint32_t messages = 0;
    int64_t damage = 0;
    uint32_t stopped = 0;
};

// The file's bytes, empty when it cannot be read.
std::string ReadText(const std::string& path);
// The rows between "targets:" and "end of targets", by target name.
std::map<std::string, TargetRow> ParseTargets(const std::string& report);
// The report's last line.
std::string LastLine(const std::string& text);

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba; // 4 bytes a pixel, rows from the top
};
// false when the file is no PNG libpng reads.
bool ReadPng(const std::string& path, Picture* out);
// Share of the pixels that are warm and bright: red above 170, above green,
// blue below 140.
double WarmShare(const Picture& p);

struct Soundtrack {
    uint32_t rate = 0;
    std::vector<float> left, right;
};
// A 32-bit float stereo WAV as flamer-irrlicht writes it; false otherwise.
bool ReadFloatWav(const std::string& path, Soundtrack* out);
// RMS of both channels over [begin, end) frames, in dB of full scale (-200 for silence).
double RmsDbfs(const Soundtrack& s, size_t begin, size_t end);

} // namespace irrTest

#endif // ZAR_IRR_TESTS_RUN_OUTPUTS_H
