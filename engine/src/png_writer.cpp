// png_writer.cpp - PNG files from RGB pictures, with checksums computed here.
//
// The image data goes into zlib "stored" blocks: larger files, but no
// compressor and nothing to install.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "zarRenderer.h"

namespace zarHost {

namespace {

// Most significant byte first, as PNG and the zlib trailer require: 0x01020304 is appended as 01
// 02 03 04.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The length field counts the data alone, so an empty IEND chunk has length 0 yet still carries a
// checksum of its four type bytes.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, Crc32(out.data() + start, out.size() - start)); // over type and data
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& raw) {
    constexpr size_t kMaxBlock = 65535;
    std::vector<uint8_t> z;
    // Each full block costs 5 header bytes; the 16 covers the 2-byte zlib header, a last partial
    // block's header and the 4-byte checksum.
    z.reserve(raw.size() + raw.size() / kMaxBlock * 5 + 16);
    z.push_back(0x78); // deflate, 32 KiB window
    z.push_back(0x01); // no preset dictionary; (0x78 << 8 | 0x01) % 31 == 0
    size_t at = 0;
    // Runs at least once, so empty input still gets the final block a stream must end with. 70000
    // bytes become a block of 65535 and a last one of 4465.
    do {
        const size_t n = raw.size() - at < kMaxBlock ? raw.size() - at : kMaxBlock;
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0); // BFINAL, BTYPE 00
        // The length and its complement go low byte first, unlike PutU32: 4465 (0x1171) is written
        // as 71 11 8E EE.
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    PutU32(z, Adler32(raw.data(), raw.size()));
    return z;
}

} // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
    // Built on the first call and shared by later ones; entry n is the remainder of byte n alone,
    // taken low bit first.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const uint8_t* data, size_t size) {
    // Reducing at every step keeps both sums below 65536, so they pack into one word. The single
    // byte 97 gives a = b = 98, hence 0x00620062; no bytes give 1.
    constexpr uint32_t kMod = 65521u;
    uint32_t a = 1;
    uint32_t b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % kMod;
        b = (b + a) % kMod;
    }
    return (b << 16) | a;
}

namespace {

// EncodePng slices rows out of rgb without further bounds checks, relying on this exact size
// match.
bool IsWellFormed(const Image& image) {
    return image.width != 0 && image.height != 0 &&
           image.rgb.size() == static_cast<size_t>(image.width) * image.height * 3;
}

} // namespace

std::vector<uint8_t> EncodePng(const Image& image) {
    if (!IsWellFormed(image)) return {};
    const size_t row = static_cast<size_t>(image.width) * 3;
    // Each scanline starts with its filter type; 0 is none.
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const auto begin = image.rgb.begin() + static_cast<std::ptrdiff_t>(row * y);
        raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(row));
    }
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32(header, image.width);
    PutU32(header, image.height);
    header.push_back(8); // bits per channel
    header.push_back(2); // truecolour RGB
    header.push_back(0); // deflate
    header.push_back(0); // adaptive filtering
    header.push_back(0); // no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibStored(raw));
    PutChunk(png, "IEND", {});
    return png;
}

// Creates each prefix in turn: "a/b" makes a, then a/b. The slash joins partial only after the
// mkdir, so a leading slash is skipped as an empty prefix.
bool MakeDirectories(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) partial += path[i];
    }
    return true;
}

bool WritePng(const std::string& path, const Image& image) {
    // Encoding comes before fopen, so a malformed picture leaves an existing file untouched.
    const std::vector<uint8_t> png = EncodePng(image);
    if (png.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose comes first so the file is closed even after a short write; it also flushes buffered
    // bytes, so a write error may surface only here.
    return std::fclose(file) == 0 && written;
}

} // namespace zarHost
