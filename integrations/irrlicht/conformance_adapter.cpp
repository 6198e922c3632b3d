// conformance_adapter.cpp - the Irrlicht integration's conformance adapter:
// what zarq-conformance needs beside the services, from zarIrrlicht.h. Built
// as zarq_conformance_irrlicht.so (conformance/CMakeLists.txt), which links
// libzarq_irrlicht.so, so that opening it puts the integration's services in
// the global scope. Headless: Irrlicht's null driver, no sound device.
#include <irrlicht.h>

#include <zarq/zarQConformanceAdapter.h>
#include <zarIrrlicht.h>

namespace {

const char* const kShader = "conformance_sprite";

irr::IrrlichtDevice* Device() {
    static irr::IrrlichtDevice* device = nullptr;
    if (device == nullptr) {
        irr::SIrrlichtCreationParameters p;
        p.DriverType = irr::video::EDT_NULL;
        p.WindowSize = irr::core::dimension2d<irr::u32>(64, 64);
        p.LoggingLevel = irr::ELL_NONE;
        device = irr::createDeviceEx(p);
    }
    return device;
}

void Reset() {
    irr::IrrlichtDevice* const device = Device();
    zarIrr::Detach();
    // The nodes of the last case's boxes and targets go with their world.
    device->getSceneManager()->clear();
    zarIrr::SetConsoleEcho(false);
    zarIrr::Attach(device, 1);
    zarIrr::RegisterShader(kShader, zarIrr::ShaderLook{});
}

void SetFrameStep(uint32_t ticks, float dt) { zarIrr::SetFrameStep(ticks, dt); }
void StepFrame() { zarIrr::StepFrame(); }

// A unit cube scaled to the box: its twelve triangles are what queries meet.
irr::scene::IMeshSceneNode* BoxNode(const D3DXVECTOR3& box_min, const D3DXVECTOR3& box_max) {
    const irr::core::vector3df lo(box_min.x, box_min.y, box_min.z), hi(box_max.x, box_max.y, box_max.z);
    irr::scene::IMeshSceneNode* const node = Device()->getSceneManager()->addCubeSceneNode(
        1.0f, nullptr, -1, (lo + hi) * 0.5f, irr::core::vector3df(0, 0, 0), hi - lo);
    node->updateAbsolutePosition();
    return node;
}

void AddWorldBox(const D3DXVECTOR3* box_min, const D3DXVECTOR3* box_max) {
    zarIrr::AddLevelNode(BoxNode(*box_min, *box_max));
}

zarQEntityRef* SpawnTarget(uint32_t type, const D3DXVECTOR3* pos, const D3DXVECTOR3* extent, uint32_t owner) {
    const D3DXVECTOR3 lo = {pos->x - extent->x, pos->y - extent->y, pos->z - extent->z};
    const D3DXVECTOR3 hi = {pos->x + extent->x, pos->y + extent->y, pos->z + extent->z};
    return zarIrr::AddSolidNode(type, BoxNode(lo, hi), owner);
}

uint32_t DamageReceived(const zarQEntityRef* target, int64_t* total) {
    *total = zarIrr::DamageReceived(target);
    return zarIrr::DamageMessagesReceived(target);
}

size_t LiveEntities() { return zarIrr::LiveEntityCount(); }
size_t LiveLights() { return zarIrr::LiveLightCount(); }
size_t LiveStreams() { return zarIrr::LiveStreamCount(); }
size_t SpritesTaken() { return zarIrr::SpriteCount(); }
size_t TrackerOutstanding() { return zarIrr::TrackerOutstanding(); }

// The integration's host API reads no stream back and sets no variable:
// the two optional members stay null, and their cases are not run.
const zarqConformanceAdapter kAdapter = {
    ZARQ_CONFORMANCE_ADAPTER_VERSION,
    "Irrlicht integration (libzarq_irrlicht)",
    kShader,
    "flamer_loop",
    Reset,
    SetFrameStep,
    StepFrame,
    AddWorldBox,
    SpawnTarget,
    DamageReceived,
    LiveEntities,
    LiveLights,
    LiveStreams,
    SpritesTaken,
    TrackerOutstanding,
    nullptr,
    nullptr,
};

} // namespace

extern "C" const zarqConformanceAdapter* zarqConformance_GetAdapter(void) { return &kAdapter; }
