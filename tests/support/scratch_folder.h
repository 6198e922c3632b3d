// scratch_folder.h - a fresh folder for one run's files (the soak's and the
// fuzz targets' saves), and its removal with the files in it.
#ifndef ZAR_TEST_SCRATCH_FOLDER_H
#define ZAR_TEST_SCRATCH_FOLDER_H

#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace zarTest {

// A fresh folder <tag>.XXXXXX under $TMPDIR, else /dev/shm, else /tmp; its
// path, or empty with errno set when none could be made. Save syncs every
// file it writes, and a memory-backed folder keeps that cheap.
inline std::string MakeScratchFolder(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] == '\0') base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string pattern = std::string(base) + "/" + tag + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return std::string();
    return std::string(buffer.data());
}

// Removes the files in the folder (a scratch folder holds no folders).
inline void RemoveFilesIn(const std::string& folder) {
    DIR* const dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
    }
    closedir(dir);
}

// Removes the files in the folder, then the folder; nothing for an empty path.
inline void RemoveScratchFolder(const std::string& folder) {
    if (folder.empty()) return;
    RemoveFilesIn(folder);
    rmdir(folder.c_str());
}

} // namespace zarTest

#endif // ZAR_TEST_SCRATCH_FOLDER_H
