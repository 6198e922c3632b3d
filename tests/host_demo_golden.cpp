// host_demo_golden.cpp - the default demo run is the golden run: the same seed
// and settings give the same report and the same picture, in every build
// (normal and sanitizer alike), from run to run.
#include <gtest/gtest.h>

#include <png.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host_demo_run.h"

namespace {

// Golden values of the default run (seed 2024, shipped settings, 640x360).
// A deliberate change to the flamer, the scene, the shipped settings, the
// renderer or the mixer and its sounds changes them: run scripts/regen-demo-golden.sh [BUILD_DIR], which
// rebuilds the demo, runs this suite in print mode and writes the new values
// here; then look at build/demo/flamer.png and commit the values with the
// change that moved them.
constexpr uint64_t kTargetTableHash = 0x966039c293061e9aull; // golden:table
constexpr uint64_t kReportHash = 0x66a6537497620584ull;      // golden:report
constexpr uint64_t kPictureHash = 0x0cbc0d65ba5961bfull;     // golden:picture
constexpr uint64_t kSoundtrackHash = 0xd404cc6ac3a9c55cull;  // golden:soundtrack

const std::string kDemo = FLAMER_DEMO;

uint64_t Fnv1a(const void* data, size_t size, uint64_t h = 0xcbf29ce484222325ull) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}
uint64_t Fnv1a(const std::string& s) { return Fnv1a(s.data(), s.size()); }

// The hit and damage table: the "hits:" line and every line from "targets:"
// through "end of targets".
std::string TargetTable(const std::string& report) {
    std::istringstream in(report);
    std::string line, table;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("hits:", 0) == 0) table += line + "\n";
        if (line == "targets:") inside = true;
        if (inside) table += line + "\n";
        if (line == "end of targets") inside = false;
    }
    return table;
}

// The report without its timing lines, which differ from run to run, and
// without its sound levels, which the soundtrack's own hash pins.
std::string WithoutTimes(const std::string& report) {
    std::istringstream in(report);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("time:", 0) != 0 && line.rfind("audio:", 0) != 0) kept += line + "\n";
    return kept;
}

// The bytes of a WAV file's data chunk; empty when there is none.
std::string WavData(const std::string& wav) {
    size_t at = 12;
    while (wav.size() >= 12 && at + 8 <= wav.size()) {
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(wav[at + 4 + size_t(i)])) << (8 * i);
        if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
        at += 8 + size + (size & 1u);
    }
    return std::string();
}

// The picture's pixels as 8-bit RGB, decoded by libpng; empty when unreadable.
std::vector<uint8_t> PngPixels(const std::string& path, uint32_t* width, uint32_t* height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
    *width = image.width;
    *height = image.height;
    return pixels;
}

struct GoldenRun {
    zarTest::ProgramResult result;
    std::string report;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    size_t png_bytes = 0;
    std::string soundtrack; // flamer.wav's samples, 32-bit float stereo
};

GoldenRun RunDefault(const std::string& scratch) {
    GoldenRun run;
    const std::string out = scratch + "/out";
    run.result = zarTest::RunProgram(kDemo, {"--out", out, "--quiet"}, scratch);
    run.report = zarTest::ReadWholeFile(out + "/report.txt");
    run.pixels = PngPixels(out + "/flamer.png", &run.width, &run.height);
    run.png_bytes = zarTest::ReadWholeFile(out + "/flamer.png").size();
    run.soundtrack = WavData(zarTest::ReadWholeFile(out + "/flamer.wav"));
    return run;
}

TEST(DemoGolden, DefaultRunMatchesTheCommittedValues) {
    if (kDemo.empty()) GTEST_SKIP() << "built without tools: no flamer-demo";
    zarTest::ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const GoldenRun run = RunDefault(scratch.path());
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    ASSERT_EQ(run.width, 640u);
    ASSERT_EQ(run.height, 360u);
    const std::string table = TargetTable(run.report);
    ASSERT_NE(table.find("end of targets"), std::string::npos) << run.report;

    const uint64_t table_hash = Fnv1a(table);
    const uint64_t report_hash = Fnv1a(WithoutTimes(run.report));
    const uint64_t picture_hash = Fnv1a(run.pixels.data(), run.pixels.size());
    // The whole run, 16 ms a frame at 48 kHz.
    ASSERT_EQ(run.soundtrack.size(), 260u * 768u * 2u * sizeof(float));
    const uint64_t soundtrack_hash = Fnv1a(run.soundtrack);
    if (std::getenv("ZAR_DEMO_GOLDEN_PRINT") != nullptr) {
        std::printf("golden:table 0x%016" PRIx64 "\ngolden:report 0x%016" PRIx64 "\ngolden:picture 0x%016" PRIx64
                    "\ngolden:soundtrack 0x%016" PRIx64 "\n",
                    table_hash, report_hash, picture_hash, soundtrack_hash);
        return;
    }
    EXPECT_EQ(table_hash, kTargetTableHash) << "hit and damage table changed:\n" << table;
    EXPECT_EQ(report_hash, kReportHash) << "report changed:\n" << WithoutTimes(run.report);
    EXPECT_EQ(picture_hash, kPictureHash) << "flamer.png's pixels changed";
    EXPECT_EQ(soundtrack_hash, kSoundtrackHash) << "flamer.wav's samples changed";
    // The picture stays small enough to commit and to show on a page.
    EXPECT_LT(run.png_bytes, 150u * 1024u);
    // Every burnable target burns; the stone block stops particles and takes nothing.
    std::istringstream rows(table);
    std::string row;
    int targets = 0;
    while (std::getline(rows, row)) {
        const size_t close = row.find(')');
        if (row.rfind("  ", 0) != 0 || close == std::string::npos) continue;
        unsigned messages = 0, stopped = 0;
        long long damage = 0;
        ASSERT_EQ(std::sscanf(row.c_str() + close + 1, "%u %lld %u", &messages, &damage, &stopped), 3) << row;
        ++targets;
        if (row.find("fireproof") != std::string::npos) {
            EXPECT_EQ(messages, 0u) << row;
            EXPECT_EQ(damage, 0) << row;
            EXPECT_GT(stopped, 0u) << row;
        } else {
            EXPECT_GT(messages, 0u) << row;
            EXPECT_GE(damage, static_cast<long long>(messages)) << row; // at least 1 per message
            EXPECT_EQ(stopped, messages) << row;
        }
    }
    EXPECT_EQ(targets, 5) << table;
}

} // namespace
