// The parameter tables against the class's behaviour, and the committed
// parameter reference docs/parameters.md against what the tables make.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "flamer_fixture.h"
#include "param_docs.h"
#include "read_file.h"
#include "wpFlamerParams.h"

namespace {

// Written beside the target and renamed over it once complete.
bool WriteFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::FILE* const file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "%s: %s\n", temporary.c_str(), std::strerror(written ? errno : write_error));
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// 1-based number of the first line in which a and b differ.
int FirstDifferentLine(const std::string& a, const std::string& b) {
    int line = 1;
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) line += a[i] == '\n';
    return line;
}

using FlamerParamsTest = FlamerTest;

// Where the sections of other classes begin in docs/parameters.md.
const char* const kOtherClasses = "\n# Rocket parameters\n";

TEST_F(FlamerParamsTest, CommittedDocsAreCurrent) {
    std::string error;
    const std::string made = param_docs::Generate(*flamer, &error);
    ASSERT_FALSE(made.empty()) << error;
    const std::string path = ZAR_PARAM_DOCS_PATH;
    std::string committed;
    const bool read = zarTest::ReadFile(path, &committed);
    // Sections of other classes follow the flamer's; their own suites check them.
    const size_t others = committed.find(kOtherClasses);
    const std::string flamer_part = others == std::string::npos ? committed : committed.substr(0, others);
    if (std::getenv("ZAR_WRITE_PARAM_DOCS") != nullptr) {
        ASSERT_TRUE(WriteFile(path, others == std::string::npos ? made : made + committed.substr(others))) << path;
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    ASSERT_TRUE(read) << path << ": " << std::strerror(errno);
    EXPECT_TRUE(flamer_part == made) << path << " is not current (first difference at line "
                                   << FirstDifferentLine(flamer_part, made) << "): regenerate it with\n  "
                                   << ZAR_PARAM_DOCS_COMMAND << " --gtest_filter=FlamerParamsTest.CommittedDocsAreCurrent\n"
                                   << "(build/ standing for your build directory) and commit the result.";
}

TEST_F(FlamerParamsTest, DocsListEveryRecordOnce) {
    std::string error;
    const std::string made = param_docs::Generate(*flamer, &error);
    ASSERT_FALSE(made.empty()) << error;
    for (int32_t i = 0; i < flamer->param_count; ++i) {
        const std::string cell = std::string("| `") + flamer->GetParam(i)->name + "` |";
        const size_t first = made.find(cell);
        EXPECT_NE(first, std::string::npos) << cell;
        EXPECT_EQ(made.find(cell, first + 1), std::string::npos) << cell;
    }
    // A list that is not the tables' is refused, not documented.
    flamer->flags = ZAR_MODULE_SORT;
    EXPECT_EQ(flamer->Create(), 0);
    EXPECT_TRUE(param_docs::Generate(*flamer, &error).empty());
    EXPECT_FALSE(error.empty());
}

// Only the parameters the table says take effect on a shader load make
// ParamChanged load a shader, each exactly its own.
TEST_F(FlamerParamsTest, ShaderLoadsFollowTheTable) {
    const char* const names[] = {"flame_a", "flame_b", "flame_a", "flame_b"};
    for (int32_t i = 0; i < WP_FLAMER_SHADER_SLOTS; ++i)
        SetText(flamer->shader_names[i], sizeof flamer->shader_names[i], names[i]);
    SetText(flamer->smoke_shader, sizeof flamer->smoke_shader, "smoke");
    SetText(flamer->frozen_shader, sizeof flamer->frozen_shader, "frozen");
    flamer->AddRef();
    ASSERT_EQ(flamer->shader_count, WP_FLAMER_SHADER_SLOTS);
    for (const param_docs::Entry& e : param_docs::kEntries) {
        SCOPED_TRACE(e.name);
        const size_t events = zarHost::ShaderEvents().size();
        flamer->ParamChanged(flamer->GetParam(e.name));
        size_t created = 0;
        for (size_t k = events; k < zarHost::ShaderEvents().size(); ++k)
            created += zarHost::ShaderEvents()[k].kind == zarHost::ShaderEvent::Create;
        EXPECT_EQ(created, e.applies == zarParamApplies::on_shader_load ? 1u : 0u);
        if (e.applies == zarParamApplies::on_shader_load) {
            ASSERT_EQ(zarHost::ShaderEvents().back().kind, zarHost::ShaderEvent::Create);
            EXPECT_EQ(zarHost::ShaderEvents().back().name, static_cast<const char*>(flamer->GetParam(e.name)->value));
        }
    }
    EXPECT_EQ(flamer->shader_count, WP_FLAMER_SHADER_SLOTS);
}

// slowdown_enabled is fixed when a stream is made: a burning stream keeps its
// flags, the next new one takes the new value.
TEST_F(FlamerParamsTest, SlowdownTakesEffectOnTheNextNewStream) {
    Load();
    float muzzle[16];
    Muzzle(muzzle);
    zarQEntityRef* const first = flamer->Fire(muzzle, 1, 1.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->flags, ZARQFLAG_STREAM);
    flamer->slowdown_enabled = 0;
    flamer->ParamChanged(flamer->GetParam("slowdown_enabled"));
    EXPECT_EQ(flamer->Fire(muzzle, 1, 1.0f), first);
    EXPECT_EQ(first->flags, ZARQFLAG_STREAM);
    zarQEntityRef* const second = flamer->Fire(muzzle, 2, 1.0f);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->flags, ZARQFLAG_STREAM | ZARQFLAG_NO_SLOWDOWN);
}

} // namespace
