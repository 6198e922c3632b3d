// irr_shaders.cpp - the sprite shader registry, shader handles and the
// frame's sprites; the looks come from the host or from .shader files.
//
// Handles are checked against the live set before use, so a destroyed or
// foreign handle is never written through or freed twice.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "irr_state.h"

namespace zarIrr {

namespace {

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A whole number from 1 to 4096, as the file's sizes are.
bool ParseCount(const std::string& text, uint32_t* out) {
    char* stop = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &stop, 10);
    if (errno != 0 || stop == text.c_str() || *stop != '\0' || v < 1 || v > 4096) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Field by field into the batch: a record put together on the stack and
// copied whole stalls on its own partial stores.
inline void StoreSprite(Sprite* r, const D3DXVECTOR3* pos, float size, uint32_t color, float rotation, float time) {
    r->pos = *pos;
    r->size = size;
    r->rotation = rotation;
    r->time = time;
    r->color = color;
}

// The cases the common one leaves: a handle not seen lately (a live one is
// remembered, any other's sprites are taken and not drawn) and a batch out
// of room (twice the room, the sprites taken kept).
__attribute__((noinline)) int32_t DrawSpriteSlowly(zarQShader* shader, const D3DXVECTOR3* pos, float size,
                                                   uint32_t color, float rotation) {
    ShaderState& sh = S().shaders;
    bool seen = false;
    for (const zarQShader* known : sh.seen) seen = seen || (shader != nullptr && known == shader);
    if (!seen) {
        if (shader == nullptr || sh.live.count(shader) == 0) return 1;
        sh.seen[sh.next_seen] = shader;
        sh.next_seen = (sh.next_seen + 1) % ShaderState::kSeen;
    }
    SpriteBatch& batch = sh.batches[shader->index];
    if (batch.next == batch.end) {
        const size_t count = batch.Count();
        batch.store.resize(batch.store.empty() ? 1024 : 2 * batch.store.size());
        batch.next = batch.store.data() + count;
        batch.end = batch.store.data() + batch.store.size();
    }
    StoreSprite(batch.next++, pos, size, color, rotation, sh.time);
    return 1;
}

} // namespace

bool ReadShaderFile(const std::string& path, ShaderLook* look, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    ShaderLook read;
    std::string line;
    int32_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t comment = line.find("//");
        if (comment != std::string::npos) line.erase(comment);
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key)) continue;
        words >> value;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (key == "picture") {
            read.picture = value.empty() ? std::string() : Folder(path) + value;
        } else if (key == "blend") {
            if (value != "additive" && value != "alpha") {
                *error = where + "blend is additive or alpha, not '" + value + "'";
                return false;
            }
            read.blend = value == "alpha" ? Blend::Alpha : Blend::Additive;
        } else if (key == "tile" || key == "variants" || key == "phases") {
            uint32_t* field = key == "tile" ? &read.tile : key == "variants" ? &read.variants : &read.phases;
            if (!ParseCount(value, field)) {
                *error = where + key + " is a whole number from 1 to 4096, not '" + value + "'";
                return false;
            }
        } else if (key == "tint") {
            char* stop = nullptr;
            const unsigned long v = std::strtoul(value.c_str(), &stop, 16);
            if (value.size() != 10 || value.compare(0, 2, "0x") != 0 || *stop != '\0') {
                *error = where + "tint is 0xAARRGGBB, not '" + value + "'";
                return false;
            }
            read.tint = static_cast<uint32_t>(v);
        } else if (key == "white_hot") {
            char* stop = nullptr;
            const float v = std::strtof(value.c_str(), &stop);
            if (value.empty() || *stop != '\0' || !(v >= 0.0f && v <= 1.0f)) {
                *error = where + "white_hot is a share from 0 to 1, not '" + value + "'";
                return false;
            }
            read.white_hot = v;
        }
        // Keys of other engines' looks are not ours to refuse.
    }
    *look = read;
    return true;
}

void RegisterShader(const char* name, const ShaderLook& look) {
    if (name == nullptr) return;
    ShaderState& sh = S().shaders;
    const auto found = sh.by_name.find(name);
    if (found != sh.by_name.end()) {
        Look& known = sh.looks[found->second];
        known.texture = nullptr; // made again for the new look when next drawn
        known.look = look;
        return;
    }
    sh.by_name.emplace(name, static_cast<uint32_t>(sh.looks.size()));
    sh.looks.push_back({name, look, nullptr});
    sh.batches.emplace_back();
}

size_t LiveShaderCount() { return S().shaders.live.size(); }
size_t SpriteCount() {
    size_t n = 0;
    for (const SpriteBatch& batch : S().shaders.batches) n += batch.Count();
    return n;
}
size_t QuadsDrawn() { return S().shaders.quads_drawn; }

void ClearSprites() {
    ShaderState& sh = S().shaders;
    for (SpriteBatch& batch : sh.batches) batch.next = batch.store.data();
}

void DropShaders() {
    ShaderState& sh = S().shaders;
    for (zarQShader* shader : sh.live) delete shader;
    if (sh.node != nullptr) {
        sh.node->remove();
        sh.node->drop();
    }
    sh = ShaderState();
}

} // namespace zarIrr

using namespace zarIrr;

extern "C" {

ZARQ_API int32_t zarQShader_CreateShader(const char* name, int32_t arg2, int32_t type, zarQShader** slot,
                                         int32_t arg5) {
    (void)arg2, (void)type, (void)arg5;
    if (slot == nullptr) return 0;
    ShaderState& sh = S().shaders;
    zarQShader* handle = nullptr;
    if (name != nullptr) {
        const auto found = sh.by_name.find(name);
        if (found != sh.by_name.end()) {
            handle = new zarQShader{found->first, found->second};
            sh.live.insert(handle);
        }
    }
    *slot = handle;
    return handle != nullptr ? 1 : 0;
}

ZARQ_API int32_t zarQShader_DestroyShader(zarQShader** slot) {
    if (slot == nullptr || *slot == nullptr) return 0;
    ShaderState& sh = S().shaders;
    zarQShader* handle = *slot;
    *slot = nullptr;
    if (sh.live.erase(handle) == 0) return 0; // stale or foreign: never freed here
    for (const zarQShader*& seen : sh.seen)
        if (seen == handle) seen = nullptr;
    delete handle;
    return 1;
}

ZARQ_API void zarQShader_SetTime(float time) { S().shaders.time = time; }

ZARQ_API int32_t zarQShader_DrawSprite(zarQShader* shader, const D3DXVECTOR3* pos, float size, uint32_t color,
                                       float rotation, uint8_t arg6, float arg7) {
    (void)arg6, (void)arg7;
    if (pos == nullptr) return 0;
    ShaderState& sh = S().shaders;
    // The common case, a shader seen lately with room in its batch, in a
    // few loads and stores. The plug-in picks a flame's shader at random,
    // so which of the seen ones matches is tested without a branch on it.
    const bool seen = (sh.seen[0] == shader) | (sh.seen[1] == shader) | (sh.seen[2] == shader) |
                      (sh.seen[3] == shader);
    if (shader != nullptr && seen) {
        SpriteBatch& batch = sh.batches[shader->index];
        if (batch.next != batch.end) {
            StoreSprite(batch.next++, pos, size, color, rotation, sh.time);
            return 1;
        }
    }
    return DrawSpriteSlowly(shader, pos, size, color, rotation);
}

} // extern "C"
