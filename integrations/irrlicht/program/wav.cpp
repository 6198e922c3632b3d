// wav.cpp - the WAV container and the atomic write.
#include "wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace flamerIrr {

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}
void PutTag(std::vector<uint8_t>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

} // namespace

std::vector<uint8_t> EncodeFloatWav(const std::vector<float>& stereo, uint32_t rate) {
    const uint32_t data_bytes = static_cast<uint32_t>(stereo.size() * sizeof(float));
    std::vector<uint8_t> out;
    out.reserve(44 + data_bytes);
    PutTag(&out, "RIFF");
    Put32(&out, 36 + data_bytes);
    PutTag(&out, "WAVE");
    PutTag(&out, "fmt ");
    Put32(&out, 16);
    Put16(&out, 3); // IEEE float
    Put16(&out, 2);
    Put32(&out, rate);
    Put32(&out, rate * 2 * 4);
    Put16(&out, 8);
    Put16(&out, 32);
    PutTag(&out, "data");
    Put32(&out, data_bytes);
    const size_t at = out.size();
    out.resize(at + data_bytes);
    if (data_bytes != 0) std::memcpy(out.data() + at, stereo.data(), data_bytes);
    return out;
}

bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    const std::string temporary = path + ".partial";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int saved = errno;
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
