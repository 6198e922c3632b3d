// Files and value texts for the settings suites.
#ifndef ZAR_TEST_SETTINGS_FILES_H
#define ZAR_TEST_SETTINGS_FILES_H

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zarq/zarQHost.h>

#include "read_file.h"

// Replaces the file with exactly these bytes.
inline void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every record's value text, in list order.
inline std::vector<std::string> Texts(zarModuleClass& m) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < m.param_count; ++i) {
        char text[ZAR_PATH_SIZE];
        m.GetParam(i)->GetValueText(text);
        texts.push_back(text);
    }
    return texts;
}

#endif // ZAR_TEST_SETTINGS_FILES_H
