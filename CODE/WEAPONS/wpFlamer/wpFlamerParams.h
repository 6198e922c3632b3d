// wpFlamerParams.h - the flamer's own parameters as one table.
//
// Data only, like zarWeaponParams.h (entry signature and column meanings
// there). The flamer registers these after the weapon base's, in this order.
#ifndef WP_FLAMER_PARAMS_H
#define WP_FLAMER_PARAMS_H

#include <cstdint>

#include <zarq/zarWeaponParams.h>

// clang-format off
#define WP_FLAMER_PARAMS(X) \
    X(shader_names[0], "shader1", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "flame sprite shader, slot 1; each particle is drawn with one loaded slot picked at random") \
    X(shader_names[1], "shader2", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "flame sprite shader, slot 2") \
    X(shader_names[2], "shader3", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "flame sprite shader, slot 3") \
    X(shader_names[3], "shader4", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "flame sprite shader, slot 4") \
    X(flame_sound, "flame_sound", PARAM_STRING, 64, "", shaders_and_sound, on_first_reference, \
      "sound that every flame stream plays as a 3-D sound stream") \
    X(smoke_shader, "smoke_shader", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "shader of smoke; without it no particle turns to smoke") \
    X(frozen_shader, "frozen_shader", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "shader of particles that struck something; without it they keep their flame shader") \
    X(size, "size", PARAM_FLOAT, 0, 10.0f, flame_look, at_once, \
      "full sprite size of a flame particle; also the margin of the stream's bounding box") \
    X(frozen_size, "frozen_size", PARAM_FLOAT, 0, 10.0f, frozen, at_once, \
      "sprite size of a frozen particle") \
    X(duration, "duration", PARAM_INT, 0, 2500, emission, at_once, \
      "lifetime of a flame particle, in ticks") \
    X(duration_var, "duration_var", PARAM_INT, 0, 20, emission, at_once, \
      "+/- percent on duration") \
    X(prestep_time, "prestep_time", PARAM_INT, 0, 500, flame_look, at_once, \
      "a flame particle is not drawn until its age exceeds this many ticks") \
    X(max_particles, "max_particles", PARAM_INT, 0, 1000, emission, on_first_reference, \
      "capacity of the particle pool that all streams of the class share; 0 or below: none") \
    X(viscosity, "viscosity", PARAM_FLOAT, 0, 0.0f, motion, at_once, \
      "damping of particle velocity over time") \
    X(ang_viscosity, "ang_viscosity", PARAM_FLOAT, 0, 0.0f, motion, at_once, \
      "damping of sprite rotation speed over time") \
    X(frozen_ang_coeff, "frozen_ang_coeff", PARAM_FLOAT, 0, 0.2f, frozen, at_once, \
      "factor on the rotation of frozen particles") \
    X(grow_time, "grow_time", PARAM_INT, 0, 1000, flame_look, at_once, \
      "ticks in which a flame sprite grows from grow_from percent to full size") \
    X(fade_time, "fade_time", PARAM_INT, 0, 500, flame_look, at_once, \
      "ticks before the end of its life over which a flame sprite fades out") \
    X(frozen_time, "frozen_time", PARAM_INT, 0, 500, frozen, at_once, \
      "remaining life in ticks of a particle that struck something, over which it fades") \
    X(grow_from, "grow_from", PARAM_INT, 0, 25, flame_look, at_once, \
      "starting sprite size, percent of size") \
    X(velocity_var, "velocity_var", PARAM_INT, 0, 25, emission, at_once, \
      "+/- percent on the launch speed") \
    X(size_var, "size_var", PARAM_INT, 0, 25, flame_look, at_once, \
      "+/- percent on the sprite size") \
    X(ang_speed, "ang_speed", PARAM_FLOAT, 0, 1.0f, motion, at_once, \
      "rotation speed of a flame sprite in degrees per time unit; the sense of rotation is random") \
    X(ang_speed_var, "ang_speed_var", PARAM_INT, 0, 25, motion, at_once, \
      "+/- percent on ang_speed") \
    X(spread, "spread", PARAM_FLOAT, 0, 0.0f, emission, at_once, \
      "half-angle in degrees of the cone about the firing direction in which particles leave; 0: none") \
    X(color, "color", PARAM_COLOR, 0, 0xFFFFFFFFu, flame_look, at_once, \
      "colour of flame sprites") \
    X(smoke_color, "smoke_color", PARAM_COLOR, 0, 0xFFFFFFFFu, smoke, at_once, \
      "colour of smoke sprites") \
    X(frozen_color, "frozen_color", PARAM_COLOR, 0, 0xFFFFFFFFu, frozen, at_once, \
      "colour of frozen particles, fading out over frozen_time") \
    X(count, "count", PARAM_INT, 0, 1, emission, at_once, \
      "particles emitted per Fire; also one expiring particle in count turns to smoke") \
    X(start_range, "start_range", PARAM_FLOAT, 0, 25.0f, emission, at_once, \
      "greatest distance ahead of the muzzle at which a particle starts") \
    X(start_range_min, "start_range_min", PARAM_FLOAT, 0, 0.0f, emission, at_once, \
      "least distance ahead of the muzzle at which a particle starts") \
    X(smoke_velocity, "smoke_velocity", PARAM_FLOAT, 0, 20.0f, smoke, at_once, \
      "upward speed added to a particle's velocity when it turns to smoke") \
    X(smoke_velocity_var, "smoke_velocity_var", PARAM_INT, 0, 25, smoke, at_once, \
      "+/- percent on smoke_velocity") \
    X(smoke_duration, "smoke_duration", PARAM_INT, 0, 500, smoke, at_once, \
      "lifetime of smoke, in ticks") \
    X(smoke_duration_var, "smoke_duration_var", PARAM_INT, 0, 25, smoke, at_once, \
      "+/- percent on smoke_duration") \
    X(smoke_size, "smoke_size", PARAM_FLOAT, 0, 20.0f, smoke, at_once, \
      "sprite size of smoke") \
    X(smoke_size_var, "smoke_size_var", PARAM_INT, 0, 25, smoke, at_once, \
      "+/- percent on the smoke sprite size") \
    X(smoke_ang_speed, "smoke_ang_speed", PARAM_FLOAT, 0, 1.0f, smoke, at_once, \
      "rotation speed of smoke sprites") \
    X(smoke_ang_speed_var, "smoke_ang_speed_var", PARAM_INT, 0, 25, smoke, at_once, \
      "+/- percent on smoke_ang_speed") \
    X(smoke_lift, "smoke_lift", PARAM_FLOAT, 0, 5.0f, smoke, at_once, \
      "height added to a particle's position when it turns to smoke") \
    X(smoke_grow, "smoke_grow", PARAM_INT, 0, 100, smoke, at_once, \
      "ticks over which smoke fades in") \
    X(smoke_fade, "smoke_fade", PARAM_INT, 0, 300, smoke, at_once, \
      "ticks before the end of its life over which smoke fades out") \
    X(smoke_inherit, "smoke_inherit", PARAM_FLOAT, 0, 0.25f, smoke, at_once, \
      "fraction of the particle's velocity that its smoke keeps") \
    X(master_rate, "master_rate", PARAM_INT, 0, 10, emission, at_once, \
      "within one Fire, particles 0, master_rate, 2 x master_rate ... lead and test their path for collisions; the rest follow and freeze with them") \
    X(dlight_size, "dlight_size", PARAM_FLOAT, 0, 0.0f, lights, at_once, \
      "size of the dynamic light that some particles carry") \
    X(dlight_color, "dlight_color", PARAM_COLOR, 0, 0xFFFFFFFFu, lights, at_once, \
      "colour of that light") \
    X(dlight_rate, "dlight_rate", PARAM_INT, 0, 100, lights, at_once, \
      "a particle carries a light when its emission number modulo 256 is a multiple of this")
// clang-format on

// Number of the flamer's own parameters, and of all its records with the
// weapon base's.
constexpr int32_t WP_FLAMER_PARAM_COUNT = 0 WP_FLAMER_PARAMS(ZAR_PARAM_COUNT_ONE);
constexpr int32_t WP_FLAMER_ALL_PARAM_COUNT = ZAR_WEAPON_PARAM_COUNT + WP_FLAMER_PARAM_COUNT;

// Flame shader slots: one per shaderN entry above.
constexpr int32_t WP_FLAMER_SHADER_SLOTS = 4;

namespace wp_flamer_params_detail {
// "shader" followed by one digit.
constexpr bool IsShaderSlotName(const char* name) {
    const char prefix[] = "shader";
    for (int i = 0; i < 6; ++i)
        if (name[i] != prefix[i]) return false;
    return name[6] >= '1' && name[6] <= '9' && name[7] == '\0';
}
#define WP_FLAMER_PARAMS_SLOT_ONE(member, name, ...) +(IsShaderSlotName(name) ? 1 : 0)
constexpr int32_t kSlotEntries = 0 WP_FLAMER_PARAMS(WP_FLAMER_PARAMS_SLOT_ONE);
#undef WP_FLAMER_PARAMS_SLOT_ONE
} // namespace wp_flamer_params_detail
static_assert(wp_flamer_params_detail::kSlotEntries == WP_FLAMER_SHADER_SLOTS,
              "one shaderN parameter per flame shader slot");

#endif // WP_FLAMER_PARAMS_H
