// wpSpark.cpp - a spark thrower: each shot is one glowing spark that flies
// straight from the muzzle, is drawn as a sprite, burns the first entity it
// strikes and goes out at the end of its life.
#include <cstdint>

#include <zarq/zarWeaponClass.h>

namespace {

class zarSparkClass;

// The data block of a spark entity. The engine allocates it zero-filled with
// the entity and frees it with the entity; the class only borrows it.
struct spark_client {
    zarSparkClass* spark; // the class that made it
    uint32_t owner;
    float scale;
    D3DXVECTOR3 velocity; // units per float time step
    int32_t age;          // ticks
};

class zarSparkClass : public zarWeaponClass {
public:
    zarSparkClass() {
        velocity = 400.0f;
        damage = 5;
        AddParam(NewIntParam("spark_life", &spark_life, -1));
        AddParam(NewFloatParam("spark_size", &spark_size, -1));
        AddParam(NewColorParam("spark_color", &spark_color, -1));
        AddParam(NewParam("spark_shader", PARAM_STRING, spark_shader, -1));
    }

    void AddRef() override;
    void Release() override;
    void ParamChanged(zarParam* param) override;
    zarQEntityRef* Fire(float* const matrix, uint32_t owner, float scale) override;
    // One message for one of this class's sparks.
    int32_t SparkProc(zarQEntityRef* entity, spark_client* spark, uint32_t message);

    int32_t spark_life = 400;           // ticks
    float spark_size = 1.5f;            // half width of the sprite, world units
    uint32_t spark_color = 0xFFFFC040u; // ARGB
    char spark_shader[32] = "spark";    // a string field: 32 bytes, see docs/sdk.md

private:
    void LoadShader();
    void Fly(zarQEntityRef* entity, spark_client* spark);
    void DestroySparks();

    zarQShader* shader = nullptr;
};

int32_t SparkEntityProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t, uint32_t) {
    spark_client* const spark = static_cast<spark_client*>(data);
    if (spark == nullptr || spark->spark == nullptr) return 0;
    return spark->spark->SparkProc(entity, spark, message);
}

void zarSparkClass::LoadShader() {
    if (shader != nullptr) zarQShader_DestroyShader(&shader);
    if (spark_shader[0] != '\0') zarQShader_CreateShader(spark_shader, 0, DEFAULT_TYPE, &shader, 0);
}

// Engine resources come with the first reference and go with the last.
void zarSparkClass::AddRef() {
    zarWeaponClass::AddRef();
    if (GetRefCount() == 1) LoadShader();
}

void zarSparkClass::Release() {
    zarWeaponClass::Release();
    if (GetRefCount() > 0) return;
    // A spark left flying would call this class, and this library's code,
    // after the host has deleted the one and unloaded the other.
    DestroySparks();
    zarQShader_DestroyShader(&shader);
}

void zarSparkClass::ParamChanged(zarParam* param) {
    // The shader is reloaded at once while loaded; every other value is read where it is used.
    if (param != nullptr && zarCompareNames(param->name, "spark_shader") == 0 && GetRefCount() > 0) LoadShader();
}

zarQEntityRef* zarSparkClass::Fire(float* const matrix, uint32_t owner, float scale) {
    if (GetRefCount() <= 0 || shader == nullptr) return nullptr; // nothing to draw it with
    LoadEffects();
    D3DXVECTOR3 x_axis, y_axis, dir, pos;
    GetMuzzlePoint(matrix, x_axis, y_axis, dir, pos); // dir: row 2, pos: row 3

    zarQEntityRef* const entity = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, sizeof(spark_client), 0);
    if (entity == nullptr) return nullptr;
    spark_client* const spark = static_cast<spark_client*>(zarQWorld_GetEntityData(entity));
    spark->spark = this;
    spark->owner = owner;
    spark->scale = scale;
    spark->velocity = {dir.x * velocity, dir.y * velocity, dir.z * velocity};
    entity->type = ZARQTYPE_WEAPON_CLIENT;
    entity->pos = pos;
    entity->extent = {spark_size, spark_size, spark_size};
    entity->proc = SparkEntityProc; // set last: no message arrives before it
    zarQWorld_CreateFireWeaponEvent(GetClassID(), owner, scale, matrix);
    return entity;
}

int32_t zarSparkClass::SparkProc(zarQEntityRef* entity, spark_client* spark, uint32_t message) {
    if (message == ZARQMSG_UPDATE) {
        Fly(entity, spark);
    } else if (message == ZARQMSG_RENDER) {
        zarQShader_SetTime(static_cast<float>(spark->age) / static_cast<float>(spark_life > 0 ? spark_life : 1));
        zarQShader_DrawSprite(shader, &entity->pos, spark_size, spark_color, 0.0f, 0, 1.0f);
        zarQShader_SetTime(-1.0f);
    }
    return 0; // the engine ignores what update, render and destroy return
}

void zarSparkClass::Fly(zarQEntityRef* entity, spark_client* spark) {
    spark->age += static_cast<int32_t>(zarTimer_GetDeltaTicks(0)); // channel 0: the game's clock
    const float dt = zarTimer_GetDeltaTime(0);
    const D3DXVECTOR3 start = entity->pos;
    const D3DXVECTOR3 end = {start.x + spark->velocity.x * dt, start.y + spark->velocity.y * dt,
                             start.z + spark->velocity.z * dt};
    D3DXVECTOR3 hit = end;
    zarQSurfaceInfo surface{};
    if (zarQWorld_FindIntersection(&start, &end, &hit, &surface, spark->owner, ZARQ_HIT_MASK, ZARQ_HIT_MODE) != 0) {
        if (surface.kind == ZARQSURF_ENTITY && surface.entity != nullptr) {
            zarQDamageInfo info{};
            info.damage = zarDamageToInt(static_cast<float>(damage) * spark->scale);
            info.point = hit;
            info.dir = spark->velocity;
            info.flags = ZARQDMG_FLAME;
            info.signature = signature;
            zarQWorld_SendMessage(surface.entity, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), spark->owner);
        }
        zarQWorld_DestroyEntity(entity); // allowed during its own update
        return;
    }
    entity->pos = end;
    if (spark->age >= spark_life) zarQWorld_DestroyEntity(entity);
}

// Only an entity behind our own procedure is known to hold a spark_client.
struct spark_sweep {
    const zarSparkClass* spark;
    zarQEntityRef* found;
};

int32_t FindOwnSpark(zarQEntityRef* entity, void* context) {
    spark_sweep* const sweep = static_cast<spark_sweep*>(context);
    if (entity->proc != SparkEntityProc) return 1; // 1: offer the next entity
    const spark_client* const spark = static_cast<spark_client*>(zarQWorld_GetEntityData(entity));
    if (spark == nullptr || spark->spark != sweep->spark) return 1;
    sweep->found = entity;
    return 0; // 0: stop
}

void zarSparkClass::DestroySparks() {
    // One per search: not every engine tolerates a removal while it walks its entities.
    for (;;) {
        spark_sweep sweep = {this, nullptr};
        zarQWorld_EnumerateEntities(ZARQTYPE_WEAPON_CLIENT, FindOwnSpark, &sweep, 0);
        if (sweep.found == nullptr) return;
        zarQWorld_DestroyEntity(sweep.found);
    }
}

} // namespace

ZARQ_PLUGIN_EXPORT zarObjClass* CreateObjClass(void) { return new (__FILE__, __LINE__) zarSparkClass; }
