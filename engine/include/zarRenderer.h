// zarRenderer.h - a small software renderer for the reference engine.
//
// Draws the current world (static boxes, host entities shaded by the damage
// they took, live omni lights) and the draw list's sprites as soft round blobs,
// then writes the picture as a PNG with no library beyond the standard one.
#ifndef ZAR_RENDERER_H
#define ZAR_RENDERER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zarEngineHost.h"

namespace zarHost {

// A pinhole camera; y is up, the view looks from eye towards target.
struct Camera {
    D3DXVECTOR3 eye;
    D3DXVECTOR3 target;
    D3DXVECTOR3 up;
    float fov_degrees; // vertical field of view
};

// An 8-bit RGB picture, rows from the top, three bytes per pixel.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// The world and the sprites drawn since the draw list was last cleared.
ZAR_HOST_API Image RenderScene(const Camera& camera, uint32_t width, uint32_t height);

// The picture as PNG file bytes (stored deflate blocks, so no compressor);
// empty when the picture is empty or its pixel count does not match its size.
ZAR_HOST_API std::vector<uint8_t> EncodePng(const Image& image);
// Writes EncodePng's bytes to path; false when the file could not be written.
ZAR_HOST_API bool WritePng(const std::string& path, const Image& image);
// Creates path and every missing folder above it; true when it exists after.
ZAR_HOST_API bool MakeDirectories(const std::string& path);

// The checksums PNG and zlib use, for writers and for checking files.
ZAR_HOST_API uint32_t Crc32(const uint8_t* data, size_t size);
ZAR_HOST_API uint32_t Adler32(const uint8_t* data, size_t size);

// Damage a live entity received through ZARQMSG_DAMAGE: the sum of the damage
// fields and the number of messages; 0 for anything else.
ZAR_HOST_API int64_t DamageReceived(const zarQEntityRef* entity);
ZAR_HOST_API uint32_t DamageMessagesReceived(const zarQEntityRef* entity);

} // namespace zarHost

#endif // ZAR_RENDERER_H
