// range.h - the demo's range (scene_layout.h) as Irrlicht scene nodes: the
// level's boxes, the five targets as solids of the integration, the camera,
// and the looks of the weapon's shaders.
#ifndef ZAR_IRR_PROGRAM_RANGE_H
#define ZAR_IRR_PROGRAM_RANGE_H

#include <string>
#include <vector>

#include <irrlicht.h>

#include <zarq/zarQHost.h>

namespace flamerIrr {

struct RangeTarget {
    std::string name;
    zarQEntityRef* entity = nullptr;
};

// Builds the level and the targets into the device's scene and hands them to
// the integration; the targets in the layout's order.
std::vector<RangeTarget> BuildRange(irr::IrrlichtDevice* device);
// The layout's camera, with the picture's aspect ratio.
irr::scene::ICameraSceneNode* AddRangeCamera(irr::IrrlichtDevice* device, float aspect);
// Registers every shader the class names with its look: <folder>/<name>.shader
// when there is one, else a soft disc in the colour of its role. One console
// line for a description file that cannot be read.
void RegisterWeaponLooks(zarObjClass* cls, const std::string& shader_folder);

} // namespace flamerIrr

#endif // ZAR_IRR_PROGRAM_RANGE_H
