// zarWeaponClass.cpp - the weapon base: common parameters, type name, muzzle rows.
#include "zarWeaponClass.h"

zarWeaponClass::zarWeaponClass()
    : velocity(0.0f),
      damage(10),
      splash_radius(0),
      splash_damage(0),
      mat_weapon(0),
      impulse(100.0f),
      rot_impulse(5.0f),
      signature(0),
      effects_loaded(0),
      slowdown_enabled(1),
      flame_weapon(0) {
    // The list order is what a host sees until Create sorts it.
    AddParam(NewIntParam("damage", &damage, -1));
    AddParam(NewIntParam("splash_radius", &splash_radius, -1));
    AddParam(NewIntParam("splash_damage", &splash_damage, -1));
    AddParam(NewFloatParam("velocity", &velocity, -1));
    AddParam(NewIntParam("mat_weapon", &mat_weapon, -1));
    AddParam(NewIntParam("signature", &signature, -1));
    AddParam(NewFloatParam("impulse", &impulse, -1));
    AddParam(NewFloatParam("rot_impulse", &rot_impulse, -1));
    AddParam(NewIntParam("slowdown_enabled", &slowdown_enabled, -1));
    AddParam(NewIntParam("flame_weapon", &flame_weapon, -1));
}

zarWeaponClass::~zarWeaponClass() = default;

int32_t zarWeaponClass::Identify(const char* type) {
    // The parameter names' comparison: only A-Z fold.
    return type != nullptr && zarCompareNames(type, "weapon") == 0 ? 1 : 0;
}

int32_t zarWeaponClass::Create() {
    // Deliberately the module's behaviour, not the object class's.
    return zarModuleClass::Create();
}

zarQEntityRef* zarWeaponClass::Fire(float* const matrix, uint32_t owner, float scale) {
    (void)matrix;
    (void)owner;
    (void)scale;
    return nullptr;
}

void zarWeaponClass::LoadEffects() {
    // Once only: a material set later is not precached here.
    if (effects_loaded) return;
    zarQWorld_PrecacheMatWeapon(mat_weapon);
    effects_loaded = 1;
}

int32_t zarWeaponClass::GetMat() { return mat_weapon; }

void zarWeaponClass::GetMuzzlePoint(float* const matrix, D3DXVECTOR3& x_axis, D3DXVECTOR3& y_axis, D3DXVECTOR3& dir,
                                    D3DXVECTOR3& pos) {
    x_axis = D3DXVECTOR3{matrix[0], matrix[1], matrix[2]};
    y_axis = D3DXVECTOR3{matrix[4], matrix[5], matrix[6]};
    dir = D3DXVECTOR3{matrix[8], matrix[9], matrix[10]};
    pos = D3DXVECTOR3{matrix[12], matrix[13], matrix[14]};
}
