// zarWeaponClass.h - the base of every weapon object class.
//
// Part of the host interface: the four weapon operations follow those of
// zarObjClass in exactly this order.
#ifndef ZAR_WEAPONCLASS_H
#define ZAR_WEAPONCLASS_H

#include <cmath>
#include <cstdint>

#include "zarQObjClass.h"

// A damage product as a whole number, cut toward zero. Beyond the 32-bit range
// the cast is undefined (x86 turns it into the most negative value, a heal),
// so such a product stops at the range's end; NaN deals nothing.
inline int32_t zarDamageToInt(const float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

class zarWeaponClass : public zarObjClass {
public:
    zarWeaponClass();
    zarWeaponClass(const zarWeaponClass&) = delete;
    zarWeaponClass& operator=(const zarWeaponClass&) = delete;

    ~zarWeaponClass() override;
    // 1 for "weapon" without regard to case, else 0.
    int32_t Identify(const char* type) override;
    int32_t Create() override;

    // Fires once for owner from the muzzle matrix (16 floats, row by row);
    // the entity carrying the shot, or null. The base fires nothing.
    virtual zarQEntityRef* Fire(float* const matrix, uint32_t owner, float scale);
    // Hands the explosion to the engine, then the splash pass without the
    // entity the surface record names.
    virtual void Explode(D3DXVECTOR3& point, D3DXVECTOR3& vec1, D3DXVECTOR3& vec2, zarQSurfaceInfo* surface,
                         uint32_t owner, float scale);
    // Precaches mat_weapon once.
    virtual void LoadEffects();
    // The weapon material id.
    virtual int32_t GetMat();

    // Splash damage around point for owner, leaving out skip (null: nobody).
    void SplashDamage(D3DXVECTOR3& point, uint32_t owner, zarQEntityRef* skip, float scale);

    float velocity;
    int32_t damage;
    int32_t splash_radius;
    int32_t splash_damage;
    int32_t mat_weapon;
    float impulse;
    float rot_impulse;
    int32_t signature;
    uint8_t effects_loaded;
    int32_t slowdown_enabled;
    int32_t flame_weapon;

protected:
    // Splits the muzzle matrix into its rows, unchanged.
    void GetMuzzlePoint(float* const matrix, D3DXVECTOR3& x_axis, D3DXVECTOR3& y_axis, D3DXVECTOR3& dir,
                        D3DXVECTOR3& pos);
};

#endif // ZAR_WEAPONCLASS_H
