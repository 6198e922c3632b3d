// view.h - the tuner's camera (the scene's, orbited and zoomed from the page)
// and what a frame costs (the budget overlay).
#ifndef TUNE_VIEW_H
#define TUNE_VIEW_H

#include <cstdint>
#include <vector>

#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarRenderer.h>

namespace zarTune {

// Turns of the scene's camera about the point it looks at.
struct Orbit {
    float yaw = 0.0f;   // degrees about +y, -180..180
    float pitch = 0.0f; // degrees up from the scene's own, -30..50
    float zoom = 1.0f;  // the distance divided by this, 0.25..4
    bool Default() const { return yaw == 0.0f && pitch == 0.0f && zoom == 1.0f; }
};

// The orbit held to its ranges; non-finite values become the default.
Orbit ClampOrbit(Orbit orbit);
// The scene's camera (zarScene::SceneCamera) turned and moved by the orbit.
zarHost::Camera OrbitCamera(const zarHost::Camera& scene_camera, const Orbit& orbit);

// Pixels the sprites of a frame cover in a picture of that size, as the
// renderer sizes them (radius = size / (depth * tan(fov / 2)) * height / 2),
// each clipped to the picture: overdraw counted, so it can pass the picture's area.
uint64_t SpritePixels(const std::vector<zarHost::SpriteDraw>& sprites, const zarHost::Camera& camera, uint32_t width,
                      uint32_t height);

// Dynamic lights a frame is judged against. The reference engine shades any
// number; a game engine's forward renderer commonly takes 32 at once.
constexpr uint32_t kLightBudget = 32;

} // namespace zarTune

#endif // TUNE_VIEW_H
