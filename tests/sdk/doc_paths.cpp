// The documents name only what exists: every link of README.md and docs/*.md
// (relative to the document) and every file or folder of the tree they name in
// the text (`docs/sdk.md`, `engine/src/world/`, relative to the source tree) is
// there. A file moved or renamed without its documents fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "read_file.h"

namespace {

namespace fs = std::filesystem;

// The folders of the tree whose paths the documents name in their text.
constexpr std::array<const char*, 10> kTreeFolders = {"CODE", "bench", "cmake", "data", "docs",
                                                     "engine", "examples", "scripts", "tests", "tools"};

struct Named {
    size_t line;      // from 1
    std::string path; // as written
    bool link;        // a Markdown link target, relative to the document
};

bool PathChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '/' || c == '-' ||
           c == '+';
}

size_t LineOf(const std::string& text, size_t at) {
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Targets of "](target)" that are neither addresses nor anchors.
void FindLinks(const std::string& text, std::vector<Named>& out) {
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
        const size_t end = text.find(')', at + 2);
        if (end == std::string::npos) break;
        std::string target = text.substr(at + 2, end - at - 2);
        target = target.substr(0, target.find('#'));
        if (target.empty() || target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
        out.push_back({LineOf(text, at), target, true});
    }
}

// "FOLDER/..." for a folder of kTreeFolders, where it starts a path: not inside
// another path ("build/tests/x", "P/lib/cmake/") or a word. Only a file (a name
// with an extension) or a folder (a trailing slash) counts: benchmark rows such
// as engine/query/1000 share the folders' names.
void FindTreePaths(const std::string& text, std::vector<Named>& out) {
    for (const char* const folder : kTreeFolders) {
        const std::string start = std::string(folder) + "/";
        for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
            if (at > 0 && (PathChar(text[at - 1]) || text[at - 1] == '$' || text[at - 1] == '~')) continue;
            size_t end = at;
            while (end < text.size() && PathChar(text[end])) ++end;
            std::string path = text.substr(at, end - at);
            while (!path.empty() && path.back() == '.') path.pop_back(); // a sentence's full stop
            const std::string last = path.substr(path.rfind('/') + 1);
            if (path.back() == '/' || last.find('.') != std::string::npos) out.push_back({LineOf(text, at), path, false});
        }
    }
}

std::vector<std::string> Documents() {
    std::vector<std::string> documents = {"README.md"};
    std::vector<std::string> guides;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ZAR_SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".md") guides.push_back("docs/" + entry.path().filename().string());
    std::sort(guides.begin(), guides.end());
    documents.insert(documents.end(), guides.begin(), guides.end());
    return documents;
}

class DocPathsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DocPathsTest, EveryLinkAndEveryPathOfTheTreeExists) {
    const fs::path root(ZAR_SOURCE_DIR);
    const fs::path document = root / GetParam();
    const std::string text = zarTest::ReadFile(document);
    ASSERT_FALSE(text.empty()) << "no document " << document;
    std::vector<Named> named;
    FindLinks(text, named);
    FindTreePaths(text, named);
    for (const Named& n : named) {
        const fs::path resolved = (n.link ? document.parent_path() : root) / n.path;
        EXPECT_TRUE(fs::exists(resolved)) << GetParam() << ":" << n.line << ": " << (n.link ? "link " : "path ")
                                          << n.path << " names nothing in the tree";
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, DocPathsTest, ::testing::ValuesIn(Documents()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
                             return name;
                         });

} // namespace
