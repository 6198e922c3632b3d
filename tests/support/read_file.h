// read_file.h - a whole file's bytes, for the suites that read back what a
// tool or the engine wrote, or a committed file they compare against.
#ifndef ZAR_TEST_READ_FILE_H
#define ZAR_TEST_READ_FILE_H

#include <fstream>
#include <sstream>
#include <string>

namespace zarTest {

// The file's bytes in *bytes; false (and *bytes untouched) when it cannot be opened.
inline bool ReadFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

// The file's bytes; empty when it cannot be opened.
inline std::string ReadFile(const std::string& path) {
    std::string bytes;
    ReadFile(path, &bytes);
    return bytes;
}

} // namespace zarTest

#endif // ZAR_TEST_READ_FILE_H
