// wpFreeze.cpp - a freeze ray: while its owner fires, one beam entity reaches
// from the muzzle, drawn as a row of sprites, sounding as a 3-D stream, and
// freezes what it strikes at a steady interval; it lingers a moment after the
// last shot, then goes. Its parameters are one table in a group of its own
// (wpFreezeParams.h), which also declares the members they bind.
#include <cmath>
#include <cstdint>

#include "wpFreezeParams.h"
#include <zarq/zarParamTable.h>
#include <zarq/zarWeaponClass.h>

namespace {

class zarFreezeClass;

// The data block of a beam entity: one per owner that fires.
struct beam_client {
    zarFreezeClass* freeze; // the class that made it
    uint32_t owner;
    float scale;
    D3DXVECTOR3 start, dir; // the muzzle of the last shot
    int32_t since_shot;     // ticks since the owner last fired
    int32_t until_hit;      // ticks until the beam strikes again
    float reach;            // how far the beam got at its last strike
    zarQSoundStream* stream;
};

class zarFreezeClass : public zarWeaponClass {
public:
    zarFreezeClass() {
        WP_FREEZE_PARAMS(ZAR_PARAM_SET_DEFAULT)
        WP_FREEZE_PARAMS(ZAR_PARAM_REGISTER)
        // The class's own defaults, set after the table's: tools show these.
        damage = 3;
        velocity = 0.0f;
    }

    void AddRef() override;
    void Release() override;
    zarQEntityRef* Fire(float* const matrix, uint32_t owner, float scale) override;
    // One message for one of this class's beams.
    void BeamProc(zarQEntityRef* entity, beam_client* beam, uint32_t message);

    WP_FREEZE_PARAMS(ZAR_PARAM_DECLARE_MEMBER)

private:
    zarQEntityRef* FindBeam(uint32_t owner) const;
    void Strike(zarQEntityRef* entity, beam_client* beam);
    void Draw(const beam_client* beam) const;
    void DestroyBeams();
    void EndBeam(beam_client* beam);

    zarQShader* shader = nullptr;
    int32_t sound = 0;
};

#define WP_FREEZE_CHECK_FIELD(member, name, kind, capacity, ...) \
    ZAR_PARAM_CHECK_FIELD(zarFreezeClass, member, name, kind, capacity)
WP_FREEZE_PARAMS(WP_FREEZE_CHECK_FIELD)
#undef WP_FREEZE_CHECK_FIELD

int32_t BeamEntityProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t, uint32_t) {
    beam_client* const beam = static_cast<beam_client*>(data);
    if (beam != nullptr && beam->freeze != nullptr) beam->freeze->BeamProc(entity, beam, message);
    return 0; // the engine ignores what update, render and destroy return
}

// Engine resources come with the first reference and go with the last.
void zarFreezeClass::AddRef() {
    zarWeaponClass::AddRef();
    if (GetRefCount() != 1) return;
    if (beam_shader[0] != '\0') zarQShader_CreateShader(beam_shader, 0, DEFAULT_TYPE, &shader, 0);
    if (beam_sound[0] != '\0') sound = zarQSound_RegisterSound(beam_sound, ZARQSOUND_CLASS);
}

void zarFreezeClass::Release() {
    zarWeaponClass::Release();
    if (GetRefCount() > 0) return;
    // A beam left in the world would call this class after the host deleted it.
    DestroyBeams();
    zarQShader_DestroyShader(&shader);
    if (sound != 0) zarQSound_UnregisterSound(sound);
    sound = 0;
}

// Only an entity behind our own procedure is known to hold a beam_client.
struct beam_search {
    const zarFreezeClass* freeze;
    uint32_t owner;
    bool any_owner;
    zarQEntityRef* found;
};

int32_t FindOwnBeam(zarQEntityRef* entity, void* context) {
    beam_search* const search = static_cast<beam_search*>(context);
    if (entity->proc != BeamEntityProc) return 1; // 1: offer the next entity
    const beam_client* const beam = static_cast<beam_client*>(zarQWorld_GetEntityData(entity));
    if (beam == nullptr || beam->freeze != search->freeze) return 1;
    if (!search->any_owner && beam->owner != search->owner) return 1;
    search->found = entity;
    return 0; // 0: stop
}

zarQEntityRef* zarFreezeClass::FindBeam(const uint32_t owner) const {
    beam_search search = {this, owner, false, nullptr};
    zarQWorld_EnumerateEntities(ZARQTYPE_WEAPON_CLIENT, FindOwnBeam, &search, 0);
    return search.found;
}

zarQEntityRef* zarFreezeClass::Fire(float* const matrix, uint32_t owner, float scale) {
    if (GetRefCount() <= 0) return nullptr; // resources come with the first reference
    LoadEffects();
    D3DXVECTOR3 x_axis, y_axis, dir, pos;
    GetMuzzlePoint(matrix, x_axis, y_axis, dir, pos); // dir: row 2, pos: row 3
    zarQWorld_CreateFireWeaponEvent(GetClassID(), owner, scale, matrix);

    // One beam per owner: a held trigger keeps the same entity alive.
    zarQEntityRef* entity = FindBeam(owner);
    if (entity == nullptr) {
        entity = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, sizeof(beam_client), 0);
        if (entity == nullptr) return nullptr;
        beam_client* const beam = static_cast<beam_client*>(zarQWorld_GetEntityData(entity));
        beam->freeze = this;
        beam->owner = owner;
        beam->reach = beam_length;
        if (sound != 0) beam->stream = zarQSound_QueryStream(sound, 0);
        if (beam->stream != nullptr) {
            zarQSound_SetStreamPosition(beam->stream, &pos);
            zarQSound_PlayStream(beam->stream);
        }
        entity->type = ZARQTYPE_WEAPON_CLIENT;
        entity->proc = BeamEntityProc; // set last: no message arrives before it
    }
    beam_client* const beam = static_cast<beam_client*>(zarQWorld_GetEntityData(entity));
    beam->scale = scale;
    beam->start = pos;
    beam->dir = dir;
    beam->since_shot = 0;
    entity->pos = pos;
    entity->extent = {beam_width, beam_width, beam_width};
    if (beam->stream != nullptr) zarQSound_SetStreamPosition(beam->stream, &pos);
    return entity;
}

void zarFreezeClass::BeamProc(zarQEntityRef* entity, beam_client* beam, const uint32_t message) {
    if (message == ZARQMSG_UPDATE) {
        const int32_t ticks = static_cast<int32_t>(zarTimer_GetDeltaTicks(0)); // channel 0: the game's clock
        beam->since_shot += ticks;
        if (beam->since_shot > beam_linger) {
            zarQWorld_DestroyEntity(entity); // allowed during its own update; DESTROY ends the stream
            return;
        }
        beam->until_hit -= ticks;
        if (beam->until_hit <= 0) {
            Strike(entity, beam);
            beam->until_hit += freeze_interval > 0 ? freeze_interval : 1;
            if (beam->until_hit <= 0) beam->until_hit = freeze_interval > 0 ? freeze_interval : 1;
        }
    } else if (message == ZARQMSG_RENDER) {
        Draw(beam);
    } else if (message == ZARQMSG_DESTROY) {
        EndBeam(beam);
    }
}

// The beam's strike: the nearest thing along it takes a freezing hit.
void zarFreezeClass::Strike(zarQEntityRef* entity, beam_client* beam) {
    const D3DXVECTOR3 end = {beam->start.x + beam->dir.x * beam_length, beam->start.y + beam->dir.y * beam_length,
                             beam->start.z + beam->dir.z * beam_length};
    D3DXVECTOR3 hit = end;
    zarQSurfaceInfo surface{};
    beam->reach = beam_length;
    if (zarQWorld_FindIntersection(&beam->start, &end, &hit, &surface, beam->owner, ZARQ_HIT_MASK, ZARQ_HIT_MODE) == 0)
        return;
    const D3DXVECTOR3 d = {hit.x - beam->start.x, hit.y - beam->start.y, hit.z - beam->start.z};
    beam->reach = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (surface.kind != ZARQSURF_ENTITY || surface.entity == nullptr || surface.entity == entity) return;
    zarQDamageInfo info{};
    info.damage = zarDamageToInt(static_cast<float>(damage) * beam->scale);
    info.point = hit;
    info.dir = beam->dir;
    info.signature = signature;
    zarQWorld_SendMessage(surface.entity, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), beam->owner);
}

// A sprite every two widths from the muzzle to where the beam last struck.
void zarFreezeClass::Draw(const beam_client* beam) const {
    if (shader == nullptr || beam_width <= 0.0f) return;
    const float step = 2.0f * beam_width;
    for (float along = 0.0f; along <= beam->reach; along += step) {
        const D3DXVECTOR3 at = {beam->start.x + beam->dir.x * along, beam->start.y + beam->dir.y * along,
                                beam->start.z + beam->dir.z * along};
        zarQShader_DrawSprite(shader, &at, beam_width, beam_color, 0.0f, 0, 1.0f);
    }
}

void zarFreezeClass::EndBeam(beam_client* beam) {
    if (beam->stream != nullptr) zarQSound_ReleaseStream(beam->stream);
    beam->stream = nullptr;
}

void zarFreezeClass::DestroyBeams() {
    // One per search: not every engine tolerates a removal while it walks its entities.
    for (;;) {
        beam_search search = {this, 0, true, nullptr};
        zarQWorld_EnumerateEntities(ZARQTYPE_WEAPON_CLIENT, FindOwnBeam, &search, 0);
        if (search.found == nullptr) return;
        zarQWorld_DestroyEntity(search.found);
    }
}

} // namespace

ZARQ_PLUGIN_EXPORT zarObjClass* CreateObjClass(void) { return new (__FILE__, __LINE__) zarFreezeClass; }
