// aim.h - aiming the tuner's flamer from the live view, and reading back
// where its stream points.
#ifndef TUNE_AIM_H
#define TUNE_AIM_H

#include <cstdint>
#include <string>
#include <vector>

#include <zarq/host/zarEngineHost.h>

namespace zarTune {

// The ranges the aim is held to: the owner turns, it does not spin round.
constexpr float kAimYawLimit = 85.0f;
constexpr float kAimPitchMin = -30.0f;
constexpr float kAimPitchMax = 45.0f;

struct Aim {
    float yaw = 0.0f;   // degrees about +y, positive to the right
    float pitch = 2.0f; // degrees down
};

// The aim held to its ranges; non-finite angles become the straight-ahead aim.
Aim ClampAim(Aim aim);
// The aim that points the muzzle at what the picture shows at (fx, fy), each
// 0..1 across and down the live view: the camera's ray through that point meets
// the floor, or, looking above the horizon, passes 600 units away.
Aim AimAtPicturePoint(float fx, float fy, uint32_t width, uint32_t height);
// The direction from the muzzle to the mean position of the sprites drawn with
// one of the flame shaders, in degrees about +y; false when none was drawn.
bool StreamYaw(const std::vector<zarHost::SpriteDraw>& sprites, const std::vector<std::string>& flame_shaders,
               D3DXVECTOR3 muzzle, float* yaw);

} // namespace zarTune

#endif // TUNE_AIM_H
