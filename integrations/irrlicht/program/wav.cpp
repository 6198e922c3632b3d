// wav.cpp - the atomic write of the program's outputs.
#include "wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace flamerIrr {

// Writes bytes to a temporary file beside the destination and renames it into place, so a failed
// write leaves an existing file at path untouched. An empty vector produces an empty file.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    const std::string temporary = path + ".partial";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Saved now because fclose may change errno.
    const int saved = errno;
    // Closing flushes buffered data, so it can fail after a full fwrite; it stands first so the
    // file is closed either way.
    if (std::fclose(f) != 0 || !written) {
        *error = path + ": " + std::strerror(written ? errno : saved);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace flamerIrr
