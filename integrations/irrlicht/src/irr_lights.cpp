// irr_lights.cpp - omni lights as light entities, shown through a pool of
// Irrlicht light nodes.
//
// The plug-in may keep far more lights than a fixed-function driver lights at
// once, so each frame the pool shows the strongest as seen from the camera:
// radius over distance, largest first, up to the driver's limit.
#include <algorithm>

#include "irr_state.h"

namespace zarIrr {

namespace {

// Irrlicht's OpenGL driver reports 8 on most implementations; more would
// only cost per-pixel work no picture needs.
constexpr int32_t kMostLights = 8;

irr::video::SColorf ColourOf(uint32_t argb) {
    return irr::video::SColorf(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                               static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                               static_cast<float>(argb & 0xFF) / 255.0f, 1.0f);
}

} // namespace

void CreateLightPool() {
    State& s = S();
    irr::video::IVideoDriver* driver = s.device->getVideoDriver();
    int32_t limit = driver->getDriverAttributes().getAttributeAsInt("MaxLights");
    if (limit <= 0) limit = kMostLights;
    limit = std::min(limit, kMostLights);
    irr::scene::ISceneManager* smgr = s.device->getSceneManager();
    for (int32_t i = 0; i < limit; ++i) {
        irr::scene::ILightSceneNode* node = smgr->addLightSceneNode(nullptr, {0, 0, 0}, {0, 0, 0, 1}, 1.0f);
        node->setVisible(false);
        node->grab();
        s.lights.pool.push_back(node);
    }
}

void UpdateLightPool() {
    State& s = S();
    if (s.device == nullptr || s.lights.pool.empty()) return;
    irr::scene::ICameraSceneNode* camera = s.device->getSceneManager()->getActiveCamera();
    const irr::core::vector3df eye = camera != nullptr ? camera->getAbsolutePosition() : irr::core::vector3df();
    struct Candidate {
        float strength;
        const Entity* light;
    };
    std::vector<Candidate> lit;
    for (const Entity* e : S().world.order) {
        if (!IsLive(e) || !e->light) continue;
        const float distance = static_cast<float>(eye.getDistanceFrom({e->ref.pos.x, e->ref.pos.y, e->ref.pos.z}));
        lit.push_back({e->radius / std::max(distance, 1.0f), e});
    }
    const size_t shown = std::min(lit.size(), s.lights.pool.size());
    std::partial_sort(lit.begin(), lit.begin() + static_cast<std::ptrdiff_t>(shown), lit.end(),
                      [](const Candidate& a, const Candidate& b) { return a.strength > b.strength; });
    for (size_t i = 0; i < s.lights.pool.size(); ++i) {
        irr::scene::ILightSceneNode* node = s.lights.pool[i];
        if (i >= shown) {
            node->setVisible(false);
            continue;
        }
        const Entity* e = lit[i].light;
        node->setPosition({e->ref.pos.x, e->ref.pos.y, e->ref.pos.z});
        irr::video::SLight& data = node->getLightData();
        data.DiffuseColor = ColourOf(e->color);
        data.SpecularColor = irr::video::SColorf(0, 0, 0, 1);
        data.AmbientColor = irr::video::SColorf(0, 0, 0, 1);
        node->setRadius(e->radius);
        // Irrlicht's radius sets a linear falloff that still lights a wall
        // ten radii away; the reference engine's lights fade within a few.
        data.Attenuation = irr::core::vector3df(1.0f, 0.0f, 1.0f / (e->radius * e->radius));
        node->setVisible(true);
    }
    s.lights.shown = shown;
}

void DropLights() {
    State& s = S();
    for (irr::scene::ILightSceneNode* node : s.lights.pool) {
        node->remove();
        node->drop();
    }
    s.lights.pool.clear();
    s.lights.shown = 0;
}

size_t LiveLightCount() { return S().world.live_lights; }
size_t LightPoolSize() { return S().lights.pool.size(); }
size_t LightsShown() { return S().lights.shown; }

} // namespace zarIrr

using namespace zarIrr;

extern "C" {

ZARQ_API zarQEntityRef* zarQEffect_OmniLight2(const D3DXVECTOR3* pos, float radius, uint32_t color, int32_t mode,
                                              D3DXVECTOR3* anchor, zarQEntityRef** light) {
    (void)mode, (void)anchor;
    // Without a reference to keep it in, a new light would be an orphan.
    if (pos == nullptr || light == nullptr) return nullptr;
    Entity* e = Find(*light);
    if (!IsLive(e) || !e->light) {
        e = NewEntity(ZARQTYPE_LIGHT, 0, 0);
        if (e == nullptr) return nullptr;
        e->light = true;
        ++S().world.live_lights;
        *light = &e->ref;
    }
    e->ref.pos = *pos;
    e->ref.extent = {radius, radius, radius};
    e->radius = radius;
    e->color = color;
    return &e->ref;
}

} // extern "C"
