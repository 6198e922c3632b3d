// range.cpp - the range's nodes, its camera and the shader looks.
#include "range.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "scene/scene_layout.h"
#include "zarIrrlicht.h"

namespace flamerIrr {

namespace {

// Turns the layout tables into a scene of coloured boxes, adds a camera and registers how the
// weapon's shaders look. Level boxes and targets both pass through AddBox, which picks lit
// materials or baked vertex colours by driver; BuildRange then hands the nodes to the integration
// as level or solid. The shader part is independent of the scene: it walks the class's parameters
// and gives RegisterLook a fallback by role, which a description file may replace.
irr::core::vector3df V(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

// Burning's Video lights every face alike, so there the faces are shaded
// once, by a light from above and in front, into their vertex colours.
void ShadeFaces(irr::scene::IMesh* mesh, irr::video::SColor colour) {
    // Points from a face towards the light; at unit length, its dot product with a normal is the
    // cosine of the angle between them.
    irr::core::vector3df light(-0.3f, 1.0f, -0.5f);
    light.normalize();
    for (irr::u32 b = 0; b < mesh->getMeshBufferCount(); ++b) {
        irr::scene::IMeshBuffer* buffer = mesh->getMeshBuffer(b);
        // The cast below holds only for standard vertices, so buffers of another type keep their
        // colours.
        if (buffer->getVertexType() != irr::video::EVT_STANDARD) continue;
        irr::video::S3DVertex* v = static_cast<irr::video::S3DVertex*>(buffer->getVertices());
        for (irr::u32 i = 0; i < buffer->getVertexCount(); ++i) {
            // Faces turned away keep 0.45 of the colour. An upward face has a dot product of about
            // 0.86, so lit is about 0.93 and a channel of 90 becomes 83.
            const float lit = 0.45f + 0.55f * std::max(0.0f, v[i].Normal.dotProduct(light));
            v[i].Color = irr::video::SColor(255, static_cast<irr::u32>(static_cast<float>(colour.getRed()) * lit),
                                            static_cast<irr::u32>(static_cast<float>(colour.getGreen()) * lit),
                                            static_cast<irr::u32>(static_cast<float>(colour.getBlue()) * lit));
        }
    }
}

// A box of one colour from min to max: a unit cube scaled into place, so its
// triangles lie exactly on the box's faces. Lit by the scene's lights, or
// shaded once where the driver cannot light it.
irr::scene::IMeshSceneNode* AddBox(irr::scene::ISceneManager* smgr, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi,
                                   irr::video::SColor colour) {
    // For x from -10 to 30 the size is 40 and the centre 10, so the cube's -0.5 to 0.5 lands on
    // -10 to 30.
    const irr::core::vector3df size = V(hi) - V(lo);
    const irr::core::vector3df centre = (V(hi) + V(lo)) * 0.5f;
    irr::scene::IMeshSceneNode* node = smgr->addCubeSceneNode(1.0f, nullptr, -1, centre, {0, 0, 0}, size);
    irr::video::SMaterial& m = node->getMaterial(0);
    if (smgr->getVideoDriver()->getDriverType() == irr::video::EDT_BURNINGSVIDEO) {
        ShadeFaces(node->getMesh(), colour);
        // With lighting on, the material and lights would decide the colour instead of the shaded
        // vertices.
        m.Lighting = false;
        return node;
    }
    m.Lighting = true;
    m.NormalizeNormals = true; // the scale would shade the faces unevenly
    // Takes the colours from the material set below; otherwise the cube's vertex colours could
    // replace them.
    m.ColorMaterial = irr::video::ECM_NONE;
    m.AmbientColor = colour;
    m.DiffuseColor = colour;
    m.SpecularColor = irr::video::SColor(255, 0, 0, 0);
    return node;
}

// Cool colours, so that only fire and its light paint a picture warm.
irr::video::SColor TargetColour(uint32_t type) {
    switch (type) {
    case ZARQTYPE_BURNABLE_A: return {255, 60, 80, 150};
    case ZARQTYPE_BURNABLE_B: return {255, 50, 110, 60};
    default: return {255, 120, 120, 125};
    }
}

// A directory or other non-regular file of that name counts as absent.
bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void RegisterLook(const std::string& name, const std::string& folder, const zarIrr::ShaderLook& fallback) {
    if (name.empty()) return;
    zarIrr::ShaderLook look = fallback;
    // An empty folder gives an empty path, which skips the file lookup and keeps the fallback.
    const std::string path = folder.empty() ? std::string() : folder + "/" + name + ".shader";
    std::string error;
    // A missing file is silent; only one that exists but fails to read prints a line.
    if (!path.empty() && FileExists(path) && !zarIrr::ReadShaderFile(path, &look, &error)) {
        zarConsole_Print("%s; drawn as soft discs\n", error.c_str());
        // Drops anything the failed read may have stored in look.
        look = fallback;
    }
    zarIrr::RegisterShader(name.c_str(), look);
}

} // namespace

std::vector<RangeTarget> BuildRange(irr::IrrlichtDevice* device) {
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    smgr->setAmbientLight(irr::video::SColorf(0.45f, 0.45f, 0.5f, 1.0f));
    const irr::video::SColor ground(255, 90, 90, 95), wall(255, 70, 72, 80);
    // The first box in the layout is the ground, so the order of kRangeBoxes decides which box
    // gets the ground colour.
    bool first = true;
    for (const zarScene::LayoutBox& box : zarScene::kRangeBoxes) {
        zarIrr::AddLevelNode(AddBox(smgr, box.min, box.max, first ? ground : wall));
        first = false;
    }
    std::vector<RangeTarget> targets;
    for (const zarScene::LayoutTarget& t : zarScene::kRangeTargets) {
        // The extent is half the size: pos.x 100 with extent.x 20 gives a box from 80 to 120.
        const D3DXVECTOR3 lo = {t.pos.x - t.extent.x, t.pos.y - t.extent.y, t.pos.z - t.extent.z};
        const D3DXVECTOR3 hi = {t.pos.x + t.extent.x, t.pos.y + t.extent.y, t.pos.z + t.extent.z};
        targets.push_back({t.name, zarIrr::AddSolidNode(t.type, AddBox(smgr, lo, hi, TargetColour(t.type)))});
    }
    return targets;
}

irr::scene::ICameraSceneNode* AddRangeCamera(irr::IrrlichtDevice* device, float aspect) {
    const zarScene::LayoutCamera& c = zarScene::kRangeCamera;
    irr::scene::ICameraSceneNode* camera =
        device->getSceneManager()->addCameraSceneNode(nullptr, V(c.eye), V(c.target));
    camera->setUpVector(V(c.up));
    // Irrlicht takes the angle in radians, so 90 degrees becomes about 1.571.
    camera->setFOV(c.fov_degrees * irr::core::DEGTORAD);
    camera->setAspectRatio(aspect);
    camera->setNearValue(1.0f);
    camera->setFarValue(6000.0f);
    return camera;
}

void RegisterWeaponLooks(zarObjClass* cls, const std::string& shader_folder) {
    zarIrr::ShaderLook flame;
    flame.tint = 0xFFFFB060u;
    zarIrr::ShaderLook smoke;
    smoke.blend = zarIrr::Blend::Alpha;
    smoke.tint = 0xC0A0A0A0u;
    zarIrr::ShaderLook embers;
    embers.tint = 0xFFFF6020u;
    for (int32_t i = 0; i < cls->param_count; ++i) {
        const zarParam* p = cls->GetParam(i);
        // The value is read as a C string further down, so parameters of other kinds must be
        // skipped here.
        if (p == nullptr || p->kind != PARAM_STRING) continue;
        const size_t n = std::strlen(p->name);
        // Accepts names ending in "shader" in any case: smoke_shader has 12 characters and its
        // last six match. The length test comes first so that the pointer never starts before the
        // name.
        if (n < 6 || strcasecmp(p->name + n - 6, "shader") != 0) {
            if (strncasecmp(p->name, "shader", 6) != 0) continue; // shader1..shader4 are the flames
        }
        const std::string name = static_cast<const char*>(p->value);
        const bool is_smoke = strcasecmp(p->name, "smoke_shader") == 0;
        const bool is_frozen = strcasecmp(p->name, "frozen_shader") == 0;
        // Any shader parameter that is neither smoke nor frozen gets the flame look.
        RegisterLook(name, shader_folder, is_smoke ? smoke : is_frozen ? embers : flame);
    }
}

} // namespace flamerIrr
