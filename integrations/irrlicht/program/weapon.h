// weapon.h - bringing up a weapon in this engine: load the plug-in, create
// its class, check that it is a weapon, set it up, apply its settings.
#ifndef ZAR_IRR_PROGRAM_WEAPON_H
#define ZAR_IRR_PROGRAM_WEAPON_H

#include <string>

#include <zarq/zarQHost.h>

namespace flamerIrr {

struct Weapon {
    void* library = nullptr;
    zarWeaponClass* cls = nullptr;
    // Deletes the class (its references must be gone) and closes the library.
    void Unload();
};

// false with "path: reason" in *error and nothing left loaded.
bool LoadWeapon(const std::string& plugin, const std::string& settings, Weapon* out, std::string* error);

} // namespace flamerIrr

#endif // ZAR_IRR_PROGRAM_WEAPON_H
