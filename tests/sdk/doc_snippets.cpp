// The documents show only code that is built and run: every C++ and CMake
// block of README.md and docs/sdk.md is marked with the example file it comes
// from (<!-- file: PATH --> for the whole file, <!-- excerpt: PATH --> for a run
// of its lines) and is exactly that text. The sdk_* tests build and run the files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "read_file.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Block {
    int line;           // of the opening fence, from 1
    std::string marker; // the line before it
    std::string text;   // between the fences, each line with its '\n'
};

// The fenced blocks of the given languages, in order.
std::vector<Block> CodeBlocks(const std::vector<std::string>& lines) {
    std::vector<Block> blocks;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) != 0) continue;
        const std::string lang = lines[i].substr(3);
        size_t end = i + 1;
        while (end < lines.size() && lines[end] != "```") ++end;
        if (lang == "cpp" || lang == "cmake" || lang == "c++") {
            Block block{static_cast<int>(i + 1), i > 0 ? lines[i - 1] : std::string(), std::string()};
            for (size_t j = i + 1; j < end; ++j) block.text += lines[j] + "\n";
            blocks.push_back(block);
        }
        i = end;
    }
    return blocks;
}

// "PATH" of "<!-- KIND: PATH -->", or empty.
std::string MarkedPath(const std::string& marker, const std::string& kind) {
    const std::string open = "<!-- " + kind + ": ";
    const std::string close = " -->";
    if (marker.rfind(open, 0) != 0 || marker.size() < open.size() + close.size() ||
        marker.compare(marker.size() - close.size(), close.size(), close) != 0)
        return std::string();
    return marker.substr(open.size(), marker.size() - open.size() - close.size());
}

class DocSnippetsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DocSnippetsTest, EveryCodeBlockIsAnExampleFileOrAVerbatimPartOfOne) {
    const std::string doc = std::string(ZAR_SOURCE_DIR) + "/" + GetParam();
    const std::vector<Block> blocks = CodeBlocks(Lines(zarTest::ReadFile(doc)));
    int whole_files = 0;
    for (const Block& block : blocks) {
        const std::string where = std::string(GetParam()) + ":" + std::to_string(block.line);
        const std::string file = MarkedPath(block.marker, "file");
        const std::string excerpt = MarkedPath(block.marker, "excerpt");
        if (file.empty() && excerpt.empty()) {
            ADD_FAILURE() << where << ": a code block without <!-- file: PATH --> or <!-- excerpt: PATH --> before it";
            continue;
        }
        const std::string source =
            zarTest::ReadFile(std::string(ZAR_SOURCE_DIR) + "/" + (file.empty() ? excerpt : file));
        ASSERT_FALSE(source.empty()) << where << ": no file " << (file.empty() ? excerpt : file);
        if (!file.empty()) {
            EXPECT_EQ(block.text, source) << where << ": differs from " << file;
            whole_files += 1;
        } else {
            // Whole lines: the run starts at a line start.
            const size_t at = source.find(block.text);
            EXPECT_TRUE(at != std::string::npos && (at == 0 || source[at - 1] == '\n'))
                << where << ": not a run of lines of " << excerpt;
        }
    }
    // The SDK's guide shows whole programs; the README points to it and may show none.
    if (std::string(GetParam()) != "README.md") {
        EXPECT_GT(whole_files, 0) << GetParam() << " shows no whole example";
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, DocSnippetsTest, ::testing::Values("README.md", "docs/sdk.md"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.index == 0 ? "readme" : "sdk_guide");
                         });

} // namespace
