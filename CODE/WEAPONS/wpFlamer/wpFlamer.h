// wpFlamer.h - the flamethrower's weapon object class.
//
// Part of the host interface: the flamer overrides operations of its bases in
// their slots and adds one operation, DestroyParticles, at the end. The
// library's only visible symbol is CreateObjClass.
#ifndef WP_FLAMER_H
#define WP_FLAMER_H

#include <zarq/zarWeaponClass.h>
#include "flamer_records.h"
#include "wpFlamerParams.h"
#include <zarq/zarBlockPool.h>

// Creates the flamer class in tracked memory; null when none is had.
ZARQ_PLUGIN_EXPORT zarObjClass* CreateObjClass(void);

class zarFlamerClass : public zarWeaponClass {
public:
    zarFlamerClass();
    zarFlamerClass(const zarFlamerClass&) = delete;            // would share records and resources
    zarFlamerClass& operator=(const zarFlamerClass&) = delete;

    // Frees memory only; resources go with the last Release.
    ~zarFlamerClass() override;
    // The first reference loads shaders, particle pool and flame sound.
    void AddRef() override;
    // The last reference destroys remaining streams, then frees the resources.
    void Release() override;
    int32_t Create() override;
    // Reloads a flame, smoke or frozen shader whose name changed.
    void ParamChanged(zarParam* param) override;
    // Finds or creates the owner's stream, emits count particles into it.
    zarQEntityRef* Fire(float* const matrix, uint32_t owner, float scale) override;

    // Gives every particle of the stream back to the pool, oldest first.
    virtual void DestroyParticles(flamer_client* client);

    // Handles one message for a stream; always 0.
    int32_t FlamerClientProc(zarQEntityRef* entity, flamer_client* client, uint32_t message, intptr_t param1,
                             uint32_t param2);

    char shader_names[WP_FLAMER_SHADER_SLOTS][32];
    char smoke_shader[32];
    char frozen_shader[32];
    zarQShader* shader_handle[WP_FLAMER_SHADER_SLOTS];
    zarQShader* smoke_shader_handle;
    zarQShader* frozen_shader_handle;
    float size;
    float frozen_size;
    int32_t count;
    int32_t grow_from;
    int32_t duration;
    int32_t prestep_time;
    int32_t grow_time;
    int32_t fade_time;
    int32_t frozen_time;
    int32_t duration_var;
    int32_t max_particles;
    float viscosity;
    float ang_viscosity;
    float frozen_ang_coeff;
    int32_t velocity_var;
    int32_t size_var;
    int32_t ang_speed_var;
    float ang_speed;
    float spread;
    uint32_t color;
    uint32_t smoke_color;
    uint32_t frozen_color;
    float start_range;
    float start_range_min;
    float smoke_velocity;
    int32_t smoke_velocity_var;
    int32_t smoke_duration;
    int32_t smoke_duration_var;
    int32_t smoke_size_var;
    float smoke_size;
    float smoke_ang_speed;
    int32_t smoke_ang_speed_var;
    float smoke_lift;
    int32_t smoke_grow;
    int32_t smoke_fade;
    float smoke_inherit;
    int32_t master_rate;
    zarBlockPool* particle_pool;
    int32_t shader_count;
    float dlight_size;
    uint32_t dlight_color;
    int32_t dlight_rate;
    char flame_sound[64];
    int32_t sound_handle;

private:
    friend struct FlamerTestAccess; // white-box tests of the private steps

    // Recounts the loaded flame shaders.
    void CountShaders();
    // Slot of the n-th loaded flame shader (0-based); 0 when n is out of range.
    int32_t GetShader(int32_t n);
    // Loads one shader slot from its name when the name is non-empty.
    void LoadShader(const char* shader_name, zarQShader** slot);
    // Refits the stream entity's box around its leading and frozen particles.
    void ProcessBox(flamer_client* client, zarQEntityRef* entity);
    // Emits one particle with the given index within its Fire call; 0 when the
    // pool is empty.
    int32_t ProcessFire(flamer_client* client, zarQEntityRef* entity, float* const matrix, float damage_scale,
                        int32_t index);
    // Tilts direction by a random angle up to spread about axis, then rolls it.
    void DeformDirection(D3DXVECTOR3& direction, const D3DXVECTOR3& axis);
    // Advances every particle of the stream by one frame.
    void UpdateParticles(flamer_client* client, zarQEntityRef* entity);
    // Draws every visible particle of the stream as a sprite.
    void RenderParticles(flamer_client* client);
    // Destroys every stream entity of this class still in the world.
    void DestroyStreams();
};

// How a host of the library tells this class's stream entities from others.
// The entity procedure of every flame stream: forwards to its class.
int32_t FlamerEntityProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t param1, uint32_t param2);
// The entity's stream record when it is a flame stream of flamer, else null.
flamer_client* StreamOf(zarQEntityRef* entity, const zarFlamerClass* flamer);

#endif // WP_FLAMER_H
