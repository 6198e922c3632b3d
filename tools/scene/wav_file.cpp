// wav_file.cpp - the WAV container of the programs' soundtracks.
#include "scene/wav_file.h"

#include <cstring>

namespace zarScene {

namespace {

void Put(std::vector<uint8_t>* b, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// A chunk's four-letter name, byte by byte like Put: g++ 12 at -O3 cannot
// follow a range insert after the reserve and warns of an overflow.
void Tag(std::vector<uint8_t>* b, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(tag[i]));
}

} // namespace

std::vector<uint8_t> EncodeFloatWav(const std::vector<float>& stereo, uint32_t rate) {
    const uint32_t data = static_cast<uint32_t>(stereo.size() * sizeof(float));
    std::vector<uint8_t> b;
    b.reserve(size_t{58} + data);
    Tag(&b, "RIFF");
    Put(&b, 50 + data, 4);
    Tag(&b, "WAVE");
    Tag(&b, "fmt ");
    Put(&b, 18, 4);
    Put(&b, 3, 2); // IEEE float
    Put(&b, 2, 2);
    Put(&b, rate, 4);
    Put(&b, rate * 8, 4);
    Put(&b, 8, 2);
    Put(&b, 32, 2);
    Put(&b, 0, 2);
    Tag(&b, "fact"); // required beside a format other than PCM
    Put(&b, 4, 4);
    Put(&b, static_cast<uint32_t>(stereo.size() / 2), 4);
    Tag(&b, "data");
    Put(&b, data, 4);
    for (float v : stereo) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        Put(&b, bits, 4);
    }
    return b;
}

} // namespace zarScene
