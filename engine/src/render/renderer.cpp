// renderer.cpp - a ray-cast picture of the world with textured sprites on top.
//
// Solids (world boxes, host entities, the weapon's parts) are ray cast per
// pixel inside their projected screen rectangle, which leaves no clipping to
// get wrong; the nearest hit fills a depth buffer. Surfaces are shaded with a
// dim sky, a sun and the live omni lights (culled per 16x16 tile); sprites are
// splatted afterwards from precomputed tiles, depth tested and softened where
// they meet a surface. Everything runs on one thread in a fixed order, so the
// same world gives the same bytes. Each phase lives in a file of its own:
// render_scene.cpp, render_lights.cpp, render_sprites.cpp, render_output.cpp.
#include <string>
#include <vector>

#include "engine_state.h"
#include "render_internal.h"

namespace zarHost {

namespace render {

Settings& RenderSettings() {
    static Settings settings;
    return settings;
}

} // namespace render

using render::RenderSettings;

void SetWeaponShape(const WeaponShape& weapon) { RenderSettings().weapon = weapon; }

void ClearRenderSettings() {
    RenderSettings().looks.clear();
    RenderSettings().weapon = WeaponShape{};
}

Image RenderScene(const Camera& camera, uint32_t width, uint32_t height) {
    using namespace render;
    Image image;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return image;
    const View view = MakeView(camera, width, height);

    const Scene scene = GatherScene();
    // The buffers are kept between frames (one renderer, one thread) and
    // fully rewritten each time, so nothing of an earlier frame shows.
    static Frame frame;
    const bool same_view = PrepareRays(frame, view);
    const float pixel_angle = 2.0f * view.tan_half / static_cast<float>(height);
    const Shading shading = {view, scene.solids, frame, pixel_angle};
    CastWorldLayer(frame, view, scene, same_view, shading);
    CastMovingSolids(frame, view, scene);
    ShadeSurfaces(frame, shading, scene);

    const Target target = {&view, &frame.color, &frame.depth};
    DrawLightGlows(target, scene.lights);
    DrawSprites(target, zarHost::DrawList()); // names resolved as the list is read
    return ToImage(frame.color, width, height);
}

} // namespace zarHost
