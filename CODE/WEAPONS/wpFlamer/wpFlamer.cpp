// wpFlamer.cpp - the flamer class: its parameters, the resources all of its
// streams share, and the library's factory export.
#include "wpFlamer.h"

#include "flamer_internal.h"
#include "wpFlamerParams.h"
#include <zarq/zarParamTable.h>

#include <cstdio>
#include <new>

int32_t local_only_var = 0;

namespace {

// Value of max_particles as a pool capacity: a count of zero or below means
// no elements, never a huge unsigned number.
uint32_t PoolCapacity(int32_t max_particles) {
    return max_particles > 0 ? static_cast<uint32_t>(max_particles) : 0u;
}

// A slot that ParamChanged filled while the class held no reference would be
// overwritten by the load and its shader lost.
void DropStaleShader(zarQShader** slot) {
    if (*slot != nullptr) zarQShader_DestroyShader(slot);
}

// Frees the particle pool and unregisters the flame sound, whichever is held.
// The pool's streams must be gone first: their particles live in it.
void FreePoolAndSound(zarFlamerClass& flamer) {
    if (flamer.particle_pool != nullptr) {
        delete flamer.particle_pool;
        flamer.particle_pool = nullptr;
    }
    if (flamer.sound_handle != 0) {
        zarQSound_UnregisterSound(flamer.sound_handle);
        flamer.sound_handle = 0;
    }
}

// Enumeration record of DestroyStreams: the class whose streams are wanted
// and the first one found.
struct stream_sweep {
    const zarFlamerClass* flamer;
    zarQEntityRef* found;
};

int32_t FindOwnStreamCallback(zarQEntityRef* entity, void* context) {
    stream_sweep* const sweep = static_cast<stream_sweep*>(context);
    if (StreamOf(entity, sweep->flamer) == nullptr) return 1;
    sweep->found = entity;
    return 0;
}

} // namespace

zarFlamerClass::zarFlamerClass() {
    for (int32_t i = 0; i < WP_FLAMER_SHADER_SLOTS; ++i) shader_handle[i] = nullptr;
    smoke_shader_handle = nullptr;
    frozen_shader_handle = nullptr;
    particle_pool = nullptr;
    sound_handle = 0;
    shader_count = 0;

    WP_FLAMER_PARAMS(ZAR_PARAM_SET_DEFAULT)
    // The registration order is the order of the unsorted parameter list.
    WP_FLAMER_PARAMS(ZAR_PARAM_REGISTER)

    local_only_var = zarQObj_AllocVar("n_LocalOnly", 0);
}

#define WP_FLAMER_CHECK_FIELD(member, name, kind, capacity, ...) \
    ZAR_PARAM_CHECK_FIELD(zarFlamerClass, member, name, kind, capacity)
WP_FLAMER_PARAMS(WP_FLAMER_CHECK_FIELD)
#undef WP_FLAMER_CHECK_FIELD

// The records go with the module part; engine resources only with Release.
zarFlamerClass::~zarFlamerClass() = default;

void zarFlamerClass::LoadShader(const char* shader_name, zarQShader** slot) {
    if (shader_name[0] != '\0') zarQShader_CreateShader(shader_name, 0, DEFAULT_TYPE, slot, 0);
}

void zarFlamerClass::AddRef() {
    if (ref_count == 0) zarConsole_Print("\n  Creating object: '%s'", GetName());
    ref_count += 1;
    if (ref_count > 1) return;

    // After a Release too many the count reaches 0 and then 1 again, and
    // both load: what the earlier load left goes first, as the last Release
    // frees it, or its pool, its streams' particles and its sound would leak.
    if (particle_pool != nullptr) DestroyStreams();
    FreePoolAndSound(*this);

    for (int32_t i = 0; i < WP_FLAMER_SHADER_SLOTS; ++i) {
        DropStaleShader(&shader_handle[i]);
        LoadShader(shader_names[i], &shader_handle[i]);
    }
    DropStaleShader(&smoke_shader_handle);
    LoadShader(smoke_shader, &smoke_shader_handle);
    DropStaleShader(&frozen_shader_handle);
    LoadShader(frozen_shader, &frozen_shader_handle);

    // When tracked memory has no room for the pool (the tracker reports it),
    // particle_pool stays null and Fire returns null without creating anything
    // until the resources are loaded again.
    particle_pool = new (WP_FLAMER_SOURCE, __LINE__)
        zarBlockPool(PoolCapacity(max_particles), static_cast<uint32_t>(sizeof(flamer_particle)));

    CountShaders();
    if (flame_sound[0] != '\0') sound_handle = zarQSound_RegisterSound(flame_sound, ZARQSOUND_CLASS);
}

void zarFlamerClass::DestroyStreams() {
    // One stream per search: a stream is destroyed only after the engine's
    // enumeration has finished, since not every host tolerates a removal
    // while it walks its entities.
    for (;;) {
        stream_sweep sweep = {this, nullptr};
        zarQWorld_EnumerateEntities(ZARQTYPE_WEAPON_CLIENT, FindOwnStreamCallback, &sweep, 0);
        if (sweep.found == nullptr) return;
        zarQWorld_DestroyEntity(sweep.found);
    }
}

void zarFlamerClass::Release() {
    ref_count -= 1;
    if (ref_count > 0) return;

    // Streams left burning would point into the pool freed below; each gives
    // its particles back and ends its sound on its destroy message.
    DestroyStreams();

    for (int32_t i = 0; i < WP_FLAMER_SHADER_SLOTS; ++i) zarQShader_DestroyShader(&shader_handle[i]);
    zarQShader_DestroyShader(&smoke_shader_handle);
    zarQShader_DestroyShader(&frozen_shader_handle);
    FreePoolAndSound(*this);
    CountShaders();
}

int32_t zarFlamerClass::Create() { return zarWeaponClass::Create(); }

void zarFlamerClass::ParamChanged(zarParam* param) {
    if (param == nullptr) return;
    for (int32_t i = 1; i <= WP_FLAMER_SHADER_SLOTS; ++i) {
        char slot_name[24]; // room for any int, so no build warns of truncation
        std::snprintf(slot_name, sizeof slot_name, "shader%d", static_cast<int>(i));
        if (zarCompareNames(slot_name, param->name) == 0) {
            zarQShader_DestroyShader(&shader_handle[i - 1]);
            LoadShader(shader_names[i - 1], &shader_handle[i - 1]);
            CountShaders();
            return;
        }
    }
    if (zarCompareNames("smoke_shader", param->name) == 0) {
        zarQShader_DestroyShader(&smoke_shader_handle);
        LoadShader(smoke_shader, &smoke_shader_handle);
    } else if (zarCompareNames("frozen_shader", param->name) == 0) {
        zarQShader_DestroyShader(&frozen_shader_handle);
        LoadShader(frozen_shader, &frozen_shader_handle);
    }
    // Every other member is read where it is used; max_particles and
    // flame_sound wait for the next load.
}

void zarFlamerClass::CountShaders() {
    int32_t loaded = 0;
    for (int32_t i = 0; i < WP_FLAMER_SHADER_SLOTS; ++i) {
        if (shader_handle[i] != nullptr) loaded += 1;
    }
    shader_count = loaded;
}

int32_t zarFlamerClass::GetShader(int32_t n) {
    if (n < 0 || n >= shader_count) return 0;
    int32_t seen = 0;
    for (int32_t i = 0; i < WP_FLAMER_SHADER_SLOTS; ++i) {
        if (shader_handle[i] == nullptr) continue;
        seen += 1;
        if (seen == n + 1) return i;
    }
    return 0;
}

zarObjClass* CreateObjClass(void) { return new (WP_FLAMER_SOURCE, __LINE__) zarFlamerClass; }
