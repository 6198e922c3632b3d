// zarRenderer.h - a small software renderer for the reference engine.
//
// Draws the current world (static boxes, host entities shaded by the damage
// they took, live omni lights as glows, a simple weapon) and the draw list's
// sprites as textured camera-facing billboards; captions, contact sheets and
// the PNG / animated WebP files that carry the pictures.
#ifndef ZAR_RENDERER_H
#define ZAR_RENDERER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zarq/host/zarEngineHost.h>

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

// ---- renderer settings ----------------------------------------------------------
// Looks and the weapon belong to the renderer, not to the world: Reset keeps
// them, ClearRenderSettings drops them.

// A shader's look comes from a description file, <shader name>.shader, beside its picture: lines of
// `key value` ('//' starts a comment; unknown keys are left to other readers):
//   picture <file>.png     the atlas beside the description: RGBA, 8 bits a channel,
//                          a row of tiles per variant, a column per animation phase
//   blend additive|alpha   additive: the texels' colour is added, their alpha says how white-hot they
//                          burn; alpha: the colour is blended over by the texels' alpha
//   tile <pixels a side>   variants <rows>   phases <columns>   (the shader time 0..1 picks the phase)
//   tint 0xAARRGGBB        the shader's tint, multiplied into every sprite's colour
//   white_hot <share>      additive: the share of a texel's alpha that escapes the tint (default 0)
struct ShaderDescription {
    std::string picture;
    bool additive = false;
    uint32_t tile = 0;
    uint32_t variants = 1;
    uint32_t phases = 1;
    uint32_t tint = 0xFFFFFFFFu;
    float white_hot = 0.0f;
};
// Reads a description's text; false with the reason in *error (when non-null): "line N: ..." or
// "no 'tile' line". picture, blend and tile are required; tile a multiple of 4 from 4 to 1024,
// variants and phases 1 to 64.
ZAR_HOST_API bool ParseShaderDescription(const std::string& text, ShaderDescription* out, std::string* error);
// The description file at path; false with "path: reason".
ZAR_HOST_API bool ReadShaderDescription(const std::string& path, ShaderDescription* out, std::string* error);

// Gives the shader of that name the look of a description file: reads it and its picture, which
// must be exactly phases x variants tiles. false with "path: reason" when either cannot be used;
// the shader then keeps the look it had. A null name is ignored (false).
ZAR_HOST_API bool SetShaderLook(const char* shader_name, const std::string& description_path, std::string* error);
// The shader back to the plain look: a soft disc in its tint.
ZAR_HOST_API void ClearShaderLook(const char* shader_name);
// The description file a shader's look was read from; empty for the plain look.
ZAR_HOST_API std::string ShaderLook(const std::string& shader_name);

// A simple weapon drawn in the scene: a barrel from `nozzle - dir*length` to the nozzle with a handle below,
// oriented by dir/up; the nozzle is where particles leave. visible=false removes it. A shape with a
// non-finite value, a zero dir or a length outside (0, 1e6) is not drawn.
struct WeaponShape { D3DXVECTOR3 nozzle; D3DXVECTOR3 dir; D3DXVECTOR3 up; float length; bool visible; };
ZAR_HOST_API void SetWeaponShape(const WeaponShape& weapon);
// Every look back to Plain and no weapon.
ZAR_HOST_API void ClearRenderSettings();

// ---- pictures --------------------------------------------------------------------

// The world and the sprites drawn since the draw list was last cleared. A sprite is a square
// billboard of half width `size` world units, turned counter-clockwise on the picture by its rotation
// (degrees), hidden where the scene is nearer; sprites with a non-finite value, a size of 0 or less,
// or behind the camera are skipped, and ones wider than half the picture fade out. Empty when a side
// is 0 or above 8192.
ZAR_HOST_API Image RenderScene(const Camera& camera, uint32_t width, uint32_t height);

// Built-in bitmap font (ASCII 32..126), drawn at integer scale; returns the width drawn in pixels.
// Glyphs are 5x8 pixels (the last row for descenders) on a 6-pixel advance; other bytes draw as '?';
// pixels outside the picture are clipped, the returned width is that of the whole line; 0 for an
// empty text or a scale of 0.
ZAR_HOST_API uint32_t DrawText(Image& image, int32_t x, int32_t y, const std::string& text, uint32_t rgb,
                               uint32_t scale = 1);
// A caption bar along the bottom of the picture with one line of text.
// The bar darkens what lies under it; text too long for the width is cut. An empty text draws nothing.
ZAR_HOST_API void DrawCaption(Image& image, const std::string& text);
// Frames in a grid of `columns`, each with its caption drawn on it (caption may be empty).
// Cells are as large as the largest frame; the grid is min(columns, frames) wide with as many rows as
// needed; empty when there are no frames, columns is 0 or a frame is malformed.
ZAR_HOST_API Image ContactSheet(const std::vector<Image>& frames, const std::vector<std::string>& captions,
                                uint32_t columns);

// ---- files -----------------------------------------------------------------------

// PNG bytes through libpng at zlib's default compression level; empty on failure.
// 8-bit RGB, not interlaced; a malformed picture (no pixels, or fewer bytes than its size) fails.
ZAR_HOST_API std::vector<uint8_t> EncodePng(const Image& image);
// An 8-bit RGBA picture (shader atlases), rows from the top, four bytes per pixel, not premultiplied.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};
// The same for RGBA pictures: 8-bit RGBA, not interlaced, no gamma or time chunks (the same pixels
// give the same bytes).
ZAR_HOST_API std::vector<uint8_t> EncodePngRgba(const RgbaImage& image);
// A PNG file as 8-bit RGBA, whatever its own format; false with "path: reason".
ZAR_HOST_API bool ReadPngRgba(const std::string& path, RgbaImage* out, std::string* error);
// An animated lossy/lossless WebP of the frames through libwebp's animation encoder (WebPAnimEncoder from
// libwebpmux/libwebp-dev), frame_ms per frame; empty on failure. Keep it small (lossy quality ~70 is fine).
// Every frame must be well formed and of the first frame's size; frame_ms 0 counts as 1.
ZAR_HOST_API std::vector<uint8_t> EncodeAnimatedWebP(const std::vector<Image>& frames, uint32_t frame_ms);
// Writes bytes to a temporary name in path's folder and renames it over path only when every write and
// the close succeeded; on failure removes the temporary file, leaves any old file intact, returns false and
// puts "path: reason (strerror)" into *error when error is non-null.
ZAR_HOST_API bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
// EncodePng's bytes written through WriteFileAtomic; false when encoding or writing failed.
ZAR_HOST_API bool WritePng(const std::string& path, const Image& image);
// Creates path and every missing folder above it; true when it exists after.
ZAR_HOST_API bool MakeDirectories(const std::string& path);

// Damage a live entity received through ZARQMSG_DAMAGE: the sum of the damage
// fields and the number of messages; 0 for anything else.
ZAR_HOST_API int64_t DamageReceived(const zarQEntityRef* entity);
ZAR_HOST_API uint32_t DamageMessagesReceived(const zarQEntityRef* entity);

} // namespace zarHost

#endif // ZAR_RENDERER_H
