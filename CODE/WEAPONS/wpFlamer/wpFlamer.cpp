// wpFlamer.cpp - the flamer class: its parameters, the resources all of its
// streams share, and the library's factory export.
#include "wpFlamer.h"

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
    for (int32_t i = 0; i < 4; ++i) {
        shader_names[i][0] = '\0';
        shader_handle[i] = nullptr;
    }
    smoke_shader[0] = '\0';
    frozen_shader[0] = '\0';
    flame_sound[0] = '\0';
    smoke_shader_handle = nullptr;
    frozen_shader_handle = nullptr;
    particle_pool = nullptr;
    sound_handle = 0;
    shader_count = 0;

    size = 10.0f;
    frozen_size = 10.0f;
    duration = 2500;
    duration_var = 20;
    prestep_time = 500;
    max_particles = 1000;
    viscosity = 0.0f;
    ang_viscosity = 0.0f;
    frozen_ang_coeff = 0.2f;
    grow_time = 1000;
    fade_time = 500;
    frozen_time = 500;
    grow_from = 25;
    velocity_var = 25;
    size_var = 25;
    ang_speed = 1.0f;
    ang_speed_var = 25;
    spread = 0.0f;
    color = 0xFFFFFFFFu;
    smoke_color = 0xFFFFFFFFu;
    frozen_color = 0xFFFFFFFFu;
    count = 1;
    start_range = 25.0f;
    start_range_min = 0.0f;
    smoke_velocity = 20.0f;
    smoke_velocity_var = 25;
    smoke_duration = 500;
    smoke_duration_var = 25;
    smoke_size = 20.0f;
    smoke_size_var = 25;
    smoke_ang_speed = 1.0f;
    smoke_ang_speed_var = 25;
    smoke_lift = 5.0f;
    smoke_grow = 100;
    smoke_fade = 300;
    smoke_inherit = 0.25f;
    master_rate = 10;
    dlight_size = 0.0f;
    dlight_color = 0xFFFFFFFFu;
    dlight_rate = 100;

    // The registration order is the order of the unsorted parameter list.
    for (int32_t i = 1; i <= 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "shader%d", static_cast<int>(i));
        AddParam(new (std::nothrow) zarParam(name, shader_names[i - 1], -1));
    }
    AddParam(new (std::nothrow) zarParam("flame_sound", flame_sound, -1));
    AddParam(new (std::nothrow) zarParam("smoke_shader", smoke_shader, -1));
    AddParam(new (std::nothrow) zarParam("frozen_shader", frozen_shader, -1));
    AddParam(NewFloatParam("size", &size, -1));
    AddParam(NewFloatParam("frozen_size", &frozen_size, -1));
    AddParam(NewIntParam("duration", &duration, -1));
    AddParam(NewIntParam("duration_var", &duration_var, -1));
    AddParam(NewIntParam("prestep_time", &prestep_time, -1));
    AddParam(NewIntParam("max_particles", &max_particles, -1));
    AddParam(NewFloatParam("viscosity", &viscosity, -1));
    AddParam(NewFloatParam("ang_viscosity", &ang_viscosity, -1));
    AddParam(NewFloatParam("frozen_ang_coeff", &frozen_ang_coeff, -1));
    AddParam(NewIntParam("grow_time", &grow_time, -1));
    AddParam(NewIntParam("fade_time", &fade_time, -1));
    AddParam(NewIntParam("frozen_time", &frozen_time, -1));
    AddParam(NewIntParam("grow_from", &grow_from, -1));
    AddParam(NewIntParam("velocity_var", &velocity_var, -1));
    AddParam(NewIntParam("size_var", &size_var, -1));
    AddParam(NewFloatParam("ang_speed", &ang_speed, -1));
    AddParam(NewIntParam("ang_speed_var", &ang_speed_var, -1));
    AddParam(NewFloatParam("spread", &spread, -1));
    AddParam(NewColorParam("color", &color, -1));
    AddParam(NewColorParam("smoke_color", &smoke_color, -1));
    AddParam(NewColorParam("frozen_color", &frozen_color, -1));
    AddParam(NewIntParam("count", &count, -1));
    AddParam(NewFloatParam("start_range", &start_range, -1));
    AddParam(NewFloatParam("start_range_min", &start_range_min, -1));
    AddParam(NewFloatParam("smoke_velocity", &smoke_velocity, -1));
    AddParam(NewIntParam("smoke_velocity_var", &smoke_velocity_var, -1));
    AddParam(NewIntParam("smoke_duration", &smoke_duration, -1));
    AddParam(NewIntParam("smoke_duration_var", &smoke_duration_var, -1));
    AddParam(NewFloatParam("smoke_size", &smoke_size, -1));
    AddParam(NewIntParam("smoke_size_var", &smoke_size_var, -1));
    AddParam(NewFloatParam("smoke_ang_speed", &smoke_ang_speed, -1));
    AddParam(NewIntParam("smoke_ang_speed_var", &smoke_ang_speed_var, -1));
    AddParam(NewFloatParam("smoke_lift", &smoke_lift, -1));
    AddParam(NewIntParam("smoke_grow", &smoke_grow, -1));
    AddParam(NewIntParam("smoke_fade", &smoke_fade, -1));
    AddParam(NewFloatParam("smoke_inherit", &smoke_inherit, -1));
    AddParam(NewIntParam("master_rate", &master_rate, -1));
    AddParam(NewFloatParam("dlight_size", &dlight_size, -1));
    AddParam(NewParam("dlight_color", PARAM_COLOR, &dlight_color, -1));
    AddParam(NewIntParam("dlight_rate", &dlight_rate, -1));

    local_only_var = zarQObj_AllocVar("n_LocalOnly", 0);
}

// The records go with the module part; engine resources only with Release.
zarFlamerClass::~zarFlamerClass() = default;

void zarFlamerClass::LoadShader(const char* name, zarQShader** slot) {
    if (name[0] != '\0') zarQShader_CreateShader(name, 0, DEFAULT_TYPE, slot, 0);
}

void zarFlamerClass::AddRef() {
    if (ref_count == 0) zarConsole_Print("\n  Creating object: '%s'", GetName());
    ref_count += 1;
    if (ref_count > 1) return;

    for (int32_t i = 0; i < 4; ++i) {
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

    for (int32_t i = 0; i < 4; ++i) zarQShader_DestroyShader(&shader_handle[i]);
    zarQShader_DestroyShader(&smoke_shader_handle);
    zarQShader_DestroyShader(&frozen_shader_handle);

    if (particle_pool != nullptr) {
        delete particle_pool;
        particle_pool = nullptr;
    }
    if (sound_handle != 0) {
        zarQSound_UnregisterSound(sound_handle);
        sound_handle = 0;
    }
    CountShaders();
}

int32_t zarFlamerClass::Create() { return zarWeaponClass::Create(); }

void zarFlamerClass::ParamChanged(zarParam* param) {
    if (param == nullptr) return;
    for (int32_t i = 1; i <= 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "shader%d", static_cast<int>(i));
        if (zarCompareNames(name, param->name) == 0) {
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
    for (int32_t i = 0; i < 4; ++i) {
        if (shader_handle[i] != nullptr) loaded += 1;
    }
    shader_count = loaded;
}

int32_t zarFlamerClass::GetShader(int32_t n) {
    if (n < 0 || n >= shader_count) return 0;
    int32_t seen = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (shader_handle[i] == nullptr) continue;
        seen += 1;
        if (seen == n + 1) return i;
    }
    return 0;
}

zarObjClass* CreateObjClass(void) { return new (WP_FLAMER_SOURCE, __LINE__) zarFlamerClass; }
