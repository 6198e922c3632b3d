// zarWeaponClass.cpp - the weapon base: common parameters, type name, muzzle rows.
#include <zarq/zarWeaponClass.h>

#include <zarq/zarParamTable.h>
#include <zarq/zarWeaponParams.h>

zarWeaponClass::zarWeaponClass() : effects_loaded(0) {
    ZAR_WEAPON_PARAMS(ZAR_PARAM_SET_DEFAULT)
    // The list order is what a host sees until Create sorts it.
    ZAR_WEAPON_PARAMS(ZAR_PARAM_REGISTER)
}

#define ZAR_WEAPON_CHECK_FIELD(member, name, kind, capacity, ...) \
    ZAR_PARAM_CHECK_FIELD(zarWeaponClass, member, name, kind, capacity)
ZAR_WEAPON_PARAMS(ZAR_WEAPON_CHECK_FIELD)
#undef ZAR_WEAPON_CHECK_FIELD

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
