// shader_looks.cpp - shader looks from files: the description beside each
// shader's picture, read into the tiles the sprites are splatted from.
//
// The same files serve every engine that draws the flamer, so the reader is
// strict about what it uses and leaves keys it does not know to others.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "render_internal.h"

namespace zarHost {

namespace {

// Turns a shader's description file and the atlas picture beside it into a look, kept by shader
// name in the shared render settings. SetShaderLook drives the loading: the description is read
// and parsed, then the PNG is read, its size is checked against the description and the tiles are
// built. Every failure returns before the look is stored, so one set earlier stays in use. The
// sprite code asks LookOf, which falls back to a plain disc for names without a look.
bool WholeNumber(const std::string& text, uint32_t lo, uint32_t hi, uint32_t* out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Takes exactly 0x and eight hex digits, so the value fits 32 bits and the alpha has to be written
// out: 0x80FF0000 passes, 0xFF0000 does not.
bool Argb(const std::string& text, uint32_t* out) {
    if (text.size() != 10 || (text.compare(0, 2, "0x") != 0 && text.compare(0, 2, "0X") != 0) ||
        text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
        return false;
    *out = static_cast<uint32_t>(std::strtoul(text.c_str() + 2, nullptr, 16));
    return true;
}

bool Share(const std::string& text, float* out) {
    // Letting through only digits and dots keeps out signs, exponents, hex, inf and nan, which
    // strtof would accept. The end check below then refuses text such as 0.5.1 or a lone dot.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || !(v >= 0.0f && v <= 1.0f)) return false;
    *out = v;
    return true;
}

// Keeps the trailing slash so a file name can be appended directly: looks/fire.txt gives looks/. A
// path without a slash gives an empty folder, leaving the picture's name as it is.
std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// Parses into a local copy, so out is untouched on failure. Optional keys that are absent keep the
// struct's defaults, and a repeated key takes its last value. A null error is allowed.
bool ParseShaderDescription(const std::string& text, ShaderDescription* out, std::string* error) {
    ShaderDescription d;
    bool has_picture = false, has_blend = false, has_tile = false;
    std::istringstream in(text);
    std::string line;
    uint32_t number = 0;
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) *error = "line " + std::to_string(number) + ": " + reason;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        const size_t comment = line.find("//");
        if (comment != std::string::npos) line.resize(comment);
        std::istringstream words(line);
        std::string key, value, extra;
        // Blank lines and lines holding only a comment end here. Extraction splits on whitespace,
        // which also drops the carriage return of files with Windows line ends.
        if (!(words >> key)) continue;
        if (!(words >> value)) return fail("'" + key + "' without a value");
        if (words >> extra) return fail("'" + key + "' takes one value, not '" + value + " " + extra + "'");
        // A key that matches no branch is passed over, but it has already had to carry exactly one
        // value.
        if (key == "picture") {
            const bool png = value.size() > 4 && value.compare(value.size() - 4, 4, ".png") == 0;
            if (!png || value.find('/') != std::string::npos) return fail("picture '" + value + "' is not a .png beside the description");
            d.picture = value;
            has_picture = true;
        } else if (key == "blend") {
            if (value != "additive" && value != "alpha") return fail("blend '" + value + "' is neither additive nor alpha");
            d.additive = value == "additive";
            has_blend = true;
        } else if (key == "tile") {
            // The tile is halved twice for the coarser levels, so it must divide by 4: 64 gives 32
            // and 16, and the smallest, 4, gives 2 and 1.
            if (!WholeNumber(value, 4, 1024, &d.tile) || d.tile % 4 != 0)
                return fail("tile '" + value + "' is not a multiple of 4 from 4 to 1024");
            has_tile = true;
        } else if (key == "variants") {
            if (!WholeNumber(value, 1, 64, &d.variants)) return fail("variants '" + value + "' is not 1 to 64");
        } else if (key == "phases") {
            if (!WholeNumber(value, 1, 64, &d.phases)) return fail("phases '" + value + "' is not 1 to 64");
        } else if (key == "tint") {
            if (!Argb(value, &d.tint)) return fail("tint '" + value + "' is not 0xAARRGGBB");
        } else if (key == "white_hot") {
            if (!Share(value, &d.white_hot)) return fail("white_hot '" + value + "' is not a share from 0 to 1");
        }
    }
    // Names the first required key that never appeared. No single line is at fault, so this
    // message carries no line number.
    const char* const missing = !has_picture ? "picture" : !has_blend ? "blend" : !has_tile ? "tile" : nullptr;
    if (missing != nullptr) {
        if (error != nullptr) *error = std::string("no '") + missing + "' line";
        return false;
    }
    *out = d;
    return true;
}

bool ReadShaderDescription(const std::string& path, ShaderDescription* out, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error != nullptr) *error = path + ": " + std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string why;
    if (!ParseShaderDescription(text.str(), out, &why)) {
        if (error != nullptr) *error = path + ": " + why;
        return false;
    }
    return true;
}

bool SetShaderLook(const char* shader_name, const std::string& description_path, std::string* error) {
    if (shader_name == nullptr) return false;
    ShaderDescription d;
    if (!ReadShaderDescription(description_path, &d, error)) return false;
    const std::string picture = Folder(description_path) + d.picture;
    RgbaImage atlas;
    if (!ReadPngRgba(picture, &atlas, error)) return false;
    // Phases run across and variants down, as TilesFromAtlas requires: 4 phases and 2 variants of
    // 64 texels need a 256x128 picture.
    if (atlas.width != d.phases * d.tile || atlas.height != d.variants * d.tile) {
        if (error != nullptr)
            *error = picture + ": " + std::to_string(atlas.width) + "x" + std::to_string(atlas.height) +
                     " is not " + std::to_string(d.phases) + " phases by " + std::to_string(d.variants) +
                     " variants of " + std::to_string(d.tile) + " texels";
        return false;
    }
    // The look is complete before it enters the map, where it replaces any earlier look of the
    // same name.
    auto look = std::make_shared<render::Look>();
    look->tiles = zarEngine::TilesFromAtlas(atlas, d.tile, d.variants, d.phases);
    look->blend = d.additive ? render::Blend::Add : render::Blend::Over;
    // For alpha looks the texel's alpha means coverage, not heat, so white_hot is zero.
    look->white_hot = d.additive ? d.white_hot : 0.0f;
    look->path = description_path;
    render::RenderSettings().looks[shader_name] = std::move(look);
    return true;
}

// Sprites of this shader are drawn with the plain disc from then on. A name without a look is left
// alone.
void ClearShaderLook(const char* shader_name) {
    if (shader_name != nullptr) render::RenderSettings().looks.erase(shader_name);
}

std::string ShaderLook(const std::string& shader_name) {
    const auto& looks = render::RenderSettings().looks;
    const auto found = looks.find(shader_name);
    return found != looks.end() ? found->second->path : std::string();
}

namespace render {

// The reference points into the stored look, and DrawSprites keeps pointers to its tiles until the
// splats are drawn, so looks must not be replaced or cleared during that time.
const Look& LookOf(const std::string& shader_name) {
    const auto& looks = RenderSettings().looks;
    const auto found = looks.find(shader_name);
    if (found != looks.end()) return *found->second;
    // Built on the first miss and shared by all names without a look; clearing the settings does
    // not touch it.
    static const Look plain = [] {
        Look l;
        l.tiles = zarEngine::Tiles(zarEngine::TileKind::Plain);
        l.blend = Blend::Plain;
        return l;
    }();
    return plain;
}

} // namespace render

} // namespace zarHost
