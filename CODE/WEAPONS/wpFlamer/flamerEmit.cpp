// flamerEmit.cpp - placing new particles in front of the muzzle.
//
// The random draws, their order and their single-precision arithmetic are
// fixed: the same random sequence must always give the same stream.
#include <cmath>

#include "flamer_internal.h"
#include "wpFlamer.h"
#include "zarVec3.h"

namespace {

// The largest value zarRandom_Rand yields; every draw is scaled by its inverse.
constexpr uint32_t kRandMax = 32767u;
constexpr double kRadiansPerDegreeExact = 3.14159265358979323846 / 180.0;

// Single-precision constants of the draws, each rounded once from double.
const float kFractionPerDraw = static_cast<float>(1.0 / kRandMax);
const float kPercentPerDraw = static_cast<float>(0.01 / kRandMax);
const float kFractionPerPercent = static_cast<float>(0.01);
const float kRadiansPerDraw = static_cast<float>(kRadiansPerDegreeExact / kRandMax);
const float kRadiansPerDegree = static_cast<float>(kRadiansPerDegreeExact);

} // namespace

float VariationFactor(int32_t percent) {
    const uint32_t r = zarRandom_Rand();
    // p - (-p) in wrapping unsigned arithmetic, so that any int is accepted.
    const uint32_t twice = static_cast<uint32_t>(percent) - (0u - static_cast<uint32_t>(percent));
    const float minus_p = -static_cast<float>(percent);
    return static_cast<float>(r * twice) * kPercentPerDraw + minus_p * kFractionPerPercent + 1.0f;
}

float RandomSign() {
    const uint32_t r = zarRandom_Rand();
    return (r * 200u / kRandMax > 100u) ? 1.0f : -1.0f;
}

float RandomDegrees() {
    const uint32_t r = zarRandom_Rand();
    return static_cast<float>(r * 360u / kRandMax);
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    float x = axis->x;
    float y = axis->y;
    float z = axis->z;
    const float length = zarVec3Length(*axis);
    // A zero axis has no direction to normalise; dividing would fill the
    // matrix with NaN.
    if (length > 0.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;

    float(&m)[4][4] = out->m;
    m[0][0] = t * x * x + c;
    m[0][1] = t * x * y + s * z;
    m[0][2] = t * x * z - s * y;
    m[0][3] = 0.0f;
    m[1][0] = t * x * y - s * z;
    m[1][1] = t * y * y + c;
    m[1][2] = t * y * z + s * x;
    m[1][3] = 0.0f;
    m[2][0] = t * x * z + s * y;
    m[2][1] = t * y * z - s * x;
    m[2][2] = t * z * z + c;
    m[2][3] = 0.0f;
    m[3][0] = 0.0f;
    m[3][1] = 0.0f;
    m[3][2] = 0.0f;
    m[3][3] = 1.0f;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    // Copied first: callers transform a vector in place.
    const D3DXVECTOR3 in = *v;
    const float(&r)[4][4] = m->m;
    out->x = in.x * r[0][0] + in.y * r[1][0] + in.z * r[2][0];
    out->y = in.x * r[0][1] + in.y * r[1][1] + in.z * r[2][1];
    out->z = in.x * r[0][2] + in.y * r[1][2] + in.z * r[2][2];
    return out;
}

void zarFlamerClass::DeformDirection(D3DXVECTOR3& direction, const D3DXVECTOR3& axis) {
    if (!(spread > 0.0f)) return;

    const float tilt = static_cast<float>(zarRandom_Rand()) * spread * kRadiansPerDraw;
    D3DXMATRIX tilt_matrix;
    D3DXMatrixRotationAxis(&tilt_matrix, &axis, tilt);

    // The roll turns about the direction as it came in, before the tilt.
    const float roll = RandomDegrees() * kRadiansPerDegree;
    D3DXMATRIX roll_matrix;
    D3DXMatrixRotationAxis(&roll_matrix, &direction, roll);

    D3DXVec3TransformNormal(&direction, &direction, &tilt_matrix);
    D3DXVec3TransformNormal(&direction, &direction, &roll_matrix);
}

int32_t zarFlamerClass::ProcessFire(flamer_client* client, zarQEntityRef* entity, float* const matrix,
                                    float damage_scale, int32_t index) {
    (void)entity; // emission does not touch the stream entity

    flamer_particle* const p = AsParticle(particle_pool->Alloc(false));
    if (p == nullptr) {
        zarConsole_UrgentPrint("failed to allocate particle");
        return 0;
    }

    // Rows 0, 2 and 3 of the muzzle: x axis, firing direction, position.
    const D3DXVECTOR3 x_axis = {matrix[0], matrix[1], matrix[2]};
    D3DXVECTOR3 direction = {matrix[8], matrix[9], matrix[10]};
    const D3DXVECTOR3 muzzle = {matrix[12], matrix[13], matrix[14]};

    DeformDirection(direction, x_axis);

    // Every master_rate-th particle leads; with a rate of 0 only the first
    // particle of the call does.
    const bool master = IsMultipleOfRate(RateMagnitude(index), master_rate);
    p->state = master ? PARTICLE_MASTER : PARTICLE_FOLLOWER;

    p->id = static_cast<uint8_t>(static_cast<uint32_t>(client->next_id) % 256u);
    // Counted in wrapping arithmetic: the id needs only the low bits.
    client->next_id = static_cast<int32_t>(static_cast<uint32_t>(client->next_id) + 1u);

    const float distance =
        static_cast<float>(zarRandom_Rand()) * (start_range - start_range_min) * kFractionPerDraw + start_range_min;
    p->position = zarVec3Madd(muzzle, direction, distance);

    const float speed_factor = VariationFactor(velocity_var);
    p->vel = zarVec3Scale(zarVec3Scale(direction, velocity), speed_factor);

    p->lifetime = ScaledTicks(duration, VariationFactor(duration_var));
    p->age = 0;
    p->damage_scale = damage_scale;

    p->size_scale = VariationFactor(size_var);

    const float spin_factor = VariationFactor(ang_speed_var);
    p->ang_vel = RandomSign() * ang_speed * spin_factor;
    p->angle = RandomDegrees();

    const uint32_t pick = zarRandom_Rand() * 10000u / kRandMax;
    p->shader_slot = static_cast<uint8_t>(GetShader(static_cast<int32_t>(pick % static_cast<uint32_t>(shader_count))));

    p->light_anchor = p->position;
    p->light = nullptr;

    StreamAppend(client, p);
    return 1;
}
