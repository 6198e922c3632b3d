// load_weapon.h - the weapon bring-up under the scene's names, for the tools,
// the benchmarks and the host tests. It lives in the loader
// (<zarq/host/zarQWeaponLoader.h>), so that every engine brings a weapon up
// the same way.
#ifndef ZAR_SCENE_LOAD_WEAPON_H
#define ZAR_SCENE_LOAD_WEAPON_H

#include "scene/param_catalog.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarQWeaponLoader.h>

namespace zarScene {

using zarHost::LoadedWeapon;
using zarHost::LoadWeapon;
using zarHost::WeaponSettings;

} // namespace zarScene

#endif // ZAR_SCENE_LOAD_WEAPON_H
