// scene_layout.h - the demo range as plain data: floor and walls, the row of
// targets, where the owner holds the muzzle and how it sweeps, and the camera.
//
// Engine-free, so that every engine's demo builds the same range: the
// reference scene (scene.cpp) and the Irrlicht program read it from here.
#ifndef ZAR_SCENE_SCENE_LAYOUT_H
#define ZAR_SCENE_SCENE_LAYOUT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <zarq/zarQEngine.h>

namespace zarScene {

struct LayoutBox {
    D3DXVECTOR3 min, max;
};

struct LayoutTarget {
    const char* name;
    uint32_t type;
    D3DXVECTOR3 pos, extent;
};

struct LayoutCamera {
    D3DXVECTOR3 eye, target, up;
    float fov_degrees; // vertical
};

// The range: floor, back wall, a side wall, a low step.
constexpr LayoutBox kRangeBoxes[] = {
    {{-700.0f, -20.0f, -300.0f}, {700.0f, 0.0f, 1000.0f}},
    {{-700.0f, 0.0f, 760.0f}, {700.0f, 260.0f, 800.0f}},
    {{420.0f, 0.0f, 60.0f}, {450.0f, 160.0f, 760.0f}},
    {{-380.0f, 0.0f, 520.0f}, {-120.0f, 12.0f, 640.0f}},
};

// The row of targets: two that flame burns of each type, one fireproof block.
constexpr LayoutTarget kRangeTargets[] = {
    {"crate, far left (type A)", ZARQTYPE_BURNABLE_A, {-170.0f, 30.0f, 340.0f}, {28.0f, 30.0f, 28.0f}},
    {"barrel, left (type B)", ZARQTYPE_BURNABLE_B, {-80.0f, 35.0f, 300.0f}, {20.0f, 35.0f, 20.0f}},
    {"stone block (fireproof)", 0x00000001u, {10.0f, 25.0f, 280.0f}, {25.0f, 25.0f, 25.0f}},
    {"crate, right (type A)", ZARQTYPE_BURNABLE_A, {100.0f, 30.0f, 320.0f}, {28.0f, 30.0f, 28.0f}},
    {"barrel, far right (type B)", ZARQTYPE_BURNABLE_B, {190.0f, 35.0f, 370.0f}, {20.0f, 35.0f, 20.0f}},
};

// The camera that frames the nozzle, the stream and the targets.
constexpr LayoutCamera kRangeCamera = {{-190.0f, 120.0f, -150.0f}, {35.0f, 35.0f, 230.0f}, {0.0f, 1.0f, 0.0f}, 50.0f};

// Where the owner holds the muzzle, and how far down it points.
constexpr D3DXVECTOR3 kMuzzlePos = {0.0f, 34.0f, 0.0f};
constexpr float kSweepPitch = 2.0f;

constexpr float kLayoutPi = 3.14159265f;

// Frames with the trigger held: fire_frames when not below 0 (at most
// frames), else three fifths of the run, at least one frame.
inline int32_t FireFramesOf(int32_t frames, int32_t fire_frames) {
    return fire_frames >= 0 ? std::min(fire_frames, frames)
                            : std::max<int32_t>(std::min<int32_t>(frames, 1), frames * 3 / 5);
}

// The sweep's yaw in degrees at frame: left to right and back once over the
// firing frames.
inline float SweepYaw(int32_t frame, int32_t fire_frames) {
    const int32_t period = std::max<int32_t>(fire_frames, 2);
    const float phase = static_cast<float>(frame % period) / static_cast<float>(period);
    return -30.0f + 60.0f * (0.5f - 0.5f * std::cos(2.0f * kLayoutPi * phase));
}

// The muzzle at pos turned by yaw degrees about +y and pitch degrees down;
// rows: x axis, y axis, firing direction, position.
inline void MuzzleMatrix(float yaw_degrees, float pitch_degrees, D3DXVECTOR3 pos, float m[16]) {
    const float a = yaw_degrees * kLayoutPi / 180.0f;
    const float b = pitch_degrees * kLayoutPi / 180.0f;
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // z = (sa*cb, -sb, ca*cb), x = (ca, 0, -sa), y = z x x.
    const float rows[16] = {ca,           0.0f,  -sa,          0.0f,  //
                            sa * sb,      cb,    ca * sb,      0.0f,  //
                            sa * cb,      -sb,   ca * cb,      0.0f,  //
                            pos.x,        pos.y, pos.z,        1.0f};
    std::memcpy(m, rows, sizeof rows);
}

} // namespace zarScene

#endif // ZAR_SCENE_SCENE_LAYOUT_H
