// wpFlamerParams.h - the flamer's own parameters as one table.
//
// Data only, like zarWeaponParams.h (entry signature and column meanings
// there). The flamer registers these after the weapon base's, in this order.
#ifndef WP_FLAMER_PARAMS_H
#define WP_FLAMER_PARAMS_H

#include <cstdint>

#include <zarq/zarWeaponParams.h>

// The most particles a pool may be given, and the bytes each one takes at most
// (its record on 64-bit targets): a million stay within 104 MB.
constexpr int32_t WP_FLAMER_MAX_PARTICLES = 1000000;
// An upper bound, not the size the pool works with: AddRef passes the real sizeof(flamer_particle)
// to zarBlockPool, and on 32-bit targets a record is only 80 bytes. The max_particles row carries
// this number as its last column, so the default of 1000 particles is stated as at most 104,000
// bytes. wpFlamer.cpp asserts that the record does not exceed it, and flamer_records.h repeats the
// limit as a literal 104 in its own 64-bit assertion, so a field that enlarges the record beyond
// this means changing both places.
constexpr int32_t WP_FLAMER_PARTICLE_BYTES = 104;

// clang-format off
#define WP_FLAMER_PARAMS(X) \
    X(shader_names[0], "shader1", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "flame sprite shader, slot 1; each particle is drawn with one loaded slot picked at random", \
      0, 0, 0, 0, 0) \
    X(shader_names[1], "shader2", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "flame sprite shader, slot 2", \
      0, 0, 0, 0, 0) \
    X(shader_names[2], "shader3", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "flame sprite shader, slot 3", \
      0, 0, 0, 0, 0) \
    X(shader_names[3], "shader4", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "flame sprite shader, slot 4", \
      0, 0, 0, 0, 0) \
    X(flame_sound, "flame_sound", PARAM_STRING, 64, "", shaders_and_sound, on_first_reference, \
      "sound that every flame stream plays as a 3-D sound stream", \
      0, 0, 0, 0, 0) \
    X(smoke_shader, "smoke_shader", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "shader of smoke; without it no particle turns to smoke", \
      0, 0, 0, 0, 0) \
    X(frozen_shader, "frozen_shader", PARAM_STRING, 32, "", shaders_and_sound, on_shader_load, \
      "shader of particles that struck something; without it they keep their flame shader", \
      0, 0, 0, 0, 0) \
    X(size, "size", PARAM_FLOAT, 0, 10.0f, flame_look, at_once, \
      "full sprite size of a flame particle; also the margin of the stream's bounding box", \
      0, 100, 0, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(frozen_size, "frozen_size", PARAM_FLOAT, 0, 10.0f, frozen, at_once, \
      "sprite size of a frozen particle", \
      0, 100, 0, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(duration, "duration", PARAM_INT, 0, 2500, emission, at_once, \
      "lifetime of a flame particle, in ticks", \
      100, 5000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(duration_var, "duration_var", PARAM_INT, 0, 20, emission, at_once, \
      "+/- percent on duration", \
      0, 100, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(prestep_time, "prestep_time", PARAM_INT, 0, 500, flame_look, at_once, \
      "a flame particle is not drawn until its age exceeds this many ticks", \
      0, 2000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(max_particles, "max_particles", PARAM_INT, 0, 1000, emission, on_first_reference, \
      "capacity of the particle pool that all streams of the class share; 0 or below: none", \
      0, 20000, 0, WP_FLAMER_MAX_PARTICLES, WP_FLAMER_PARTICLE_BYTES) \
    X(viscosity, "viscosity", PARAM_FLOAT, 0, 0.0f, motion, at_once, \
      "damping of particle velocity over time", \
      0, 5, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(ang_viscosity, "ang_viscosity", PARAM_FLOAT, 0, 0.0f, motion, at_once, \
      "damping of sprite rotation speed over time", \
      0, 5, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(frozen_ang_coeff, "frozen_ang_coeff", PARAM_FLOAT, 0, 0.2f, frozen, at_once, \
      "factor on the rotation of frozen particles", \
      0, 2, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(grow_time, "grow_time", PARAM_INT, 0, 1000, flame_look, at_once, \
      "ticks in which a flame sprite grows from grow_from percent to full size", \
      0, 5000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(fade_time, "fade_time", PARAM_INT, 0, 500, flame_look, at_once, \
      "ticks before the end of its life over which a flame sprite fades out", \
      0, 5000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(frozen_time, "frozen_time", PARAM_INT, 0, 500, frozen, at_once, \
      "remaining life in ticks of a particle that struck something, over which it fades", \
      0, 5000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(grow_from, "grow_from", PARAM_INT, 0, 25, flame_look, at_once, \
      "starting sprite size, percent of size", \
      0, 100, ZAR_PARAM_INT_LOWEST, ZAR_PARAM_INT_HIGHEST, 0) \
    X(velocity_var, "velocity_var", PARAM_INT, 0, 25, emission, at_once, \
      "+/- percent on the launch speed", \
      0, 100, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(size_var, "size_var", PARAM_INT, 0, 25, flame_look, at_once, \
      "+/- percent on the sprite size", \
      0, 100, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(ang_speed, "ang_speed", PARAM_FLOAT, 0, 1.0f, motion, at_once, \
      "rotation speed of a flame sprite in degrees per time unit; the sense of rotation is random", \
      0, 20, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(ang_speed_var, "ang_speed_var", PARAM_INT, 0, 25, motion, at_once, \
      "+/- percent on ang_speed", \
      0, 100, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(spread, "spread", PARAM_FLOAT, 0, 0.0f, emission, at_once, \
      "half-angle in degrees of the cone about the firing direction in which particles leave; 0: none", \
      0, 45, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(color, "color", PARAM_COLOR, 0, 0xFFFFFFFFu, flame_look, at_once, \
      "colour of flame sprites", \
      0, 0, 0, 0, 0) \
    X(smoke_color, "smoke_color", PARAM_COLOR, 0, 0xFFFFFFFFu, smoke, at_once, \
      "colour of smoke sprites", \
      0, 0, 0, 0, 0) \
    X(frozen_color, "frozen_color", PARAM_COLOR, 0, 0xFFFFFFFFu, frozen, at_once, \
      "colour of frozen particles, fading out over frozen_time", \
      0, 0, 0, 0, 0) \
    X(count, "count", PARAM_INT, 0, 1, emission, at_once, \
      "particles emitted per Fire; also one expiring particle in count turns to smoke", \
      0, 50, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(start_range, "start_range", PARAM_FLOAT, 0, 25.0f, emission, at_once, \
      "greatest distance ahead of the muzzle at which a particle starts", \
      0, 200, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(start_range_min, "start_range_min", PARAM_FLOAT, 0, 0.0f, emission, at_once, \
      "least distance ahead of the muzzle at which a particle starts", \
      0, 200, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(smoke_velocity, "smoke_velocity", PARAM_FLOAT, 0, 20.0f, smoke, at_once, \
      "upward speed added to a particle's velocity when it turns to smoke", \
      0, 200, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(smoke_velocity_var, "smoke_velocity_var", PARAM_INT, 0, 25, smoke, at_once, \
      "+/- percent on smoke_velocity", \
      0, 100, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(smoke_duration, "smoke_duration", PARAM_INT, 0, 500, smoke, at_once, \
      "lifetime of smoke, in ticks", \
      0, 5000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(smoke_duration_var, "smoke_duration_var", PARAM_INT, 0, 25, smoke, at_once, \
      "+/- percent on smoke_duration", \
      0, 100, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(smoke_size, "smoke_size", PARAM_FLOAT, 0, 20.0f, smoke, at_once, \
      "sprite size of smoke", \
      0, 200, 0, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(smoke_size_var, "smoke_size_var", PARAM_INT, 0, 25, smoke, at_once, \
      "+/- percent on the smoke sprite size", \
      0, 100, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(smoke_ang_speed, "smoke_ang_speed", PARAM_FLOAT, 0, 1.0f, smoke, at_once, \
      "rotation speed of smoke sprites", \
      0, 20, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(smoke_ang_speed_var, "smoke_ang_speed_var", PARAM_INT, 0, 25, smoke, at_once, \
      "+/- percent on smoke_ang_speed", \
      0, 100, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(smoke_lift, "smoke_lift", PARAM_FLOAT, 0, 5.0f, smoke, at_once, \
      "height added to a particle's position when it turns to smoke", \
      0, 100, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(smoke_grow, "smoke_grow", PARAM_INT, 0, 100, smoke, at_once, \
      "ticks over which smoke fades in", \
      0, 2000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(smoke_fade, "smoke_fade", PARAM_INT, 0, 300, smoke, at_once, \
      "ticks before the end of its life over which smoke fades out", \
      0, 2000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(smoke_inherit, "smoke_inherit", PARAM_FLOAT, 0, 0.25f, smoke, at_once, \
      "fraction of the particle's velocity that its smoke keeps", \
      0, 1, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(master_rate, "master_rate", PARAM_INT, 0, 10, emission, at_once, \
      "within one Fire, particles 0, master_rate, 2 x master_rate ... lead and test their path for collisions; the rest follow and freeze with them", \
      1, 50, ZAR_PARAM_INT_LOWEST, ZAR_PARAM_INT_HIGHEST, 0) \
    X(dlight_size, "dlight_size", PARAM_FLOAT, 0, 0.0f, lights, at_once, \
      "size of the dynamic light that some particles carry", \
      0, 500, 0, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(dlight_color, "dlight_color", PARAM_COLOR, 0, 0xFFFFFFFFu, lights, at_once, \
      "colour of that light", \
      0, 0, 0, 0, 0) \
    X(dlight_rate, "dlight_rate", PARAM_INT, 0, 100, lights, at_once, \
      "a particle carries a light when its emission number modulo 256 is a multiple of this", \
      1, 256, ZAR_PARAM_INT_LOWEST, ZAR_PARAM_INT_HIGHEST, 0)
// clang-format on

// Number of the flamer's own parameters, and of all its records with the
// weapon base's.
constexpr int32_t WP_FLAMER_PARAM_COUNT = 0 WP_FLAMER_PARAMS(ZAR_PARAM_COUNT_ONE);
// Both terms are derived from their tables, so adding or removing a row corrects the total without
// a number to edit by hand. The flamer's table contributes 47 at present. The base's share is
// added because the class derives from zarWeaponClass, whose parameters are registered ahead of
// these; an index into the combined unsorted list therefore reaches the flamer's first row,
// shader1, only after all of the base's.
constexpr int32_t WP_FLAMER_ALL_PARAM_COUNT = ZAR_WEAPON_PARAM_COUNT + WP_FLAMER_PARAM_COUNT;

// Flame shader slots: one per shaderN entry above.
constexpr int32_t WP_FLAMER_SHADER_SLOTS = 4;

namespace zarq::detail {
// "shader" followed by one digit.
constexpr bool IsShaderSlotName(const char* name) {
    // A local array that a constant expression may read, since the whole function has to run at
    // compile time for the assertion below. It holds seven characters, the six letters and the
    // terminator; the terminator is left out of the comparison because a digit must stand in that
    // place in the name.
    const char prefix[] = "shader";
    // Leaving at the first difference also keeps the reads inside the name: a shorter string has
    // its terminator where the prefix has a letter, so the loop stops there and never looks beyond
    // it. The name "size" fails at index 1, where i meets h, and "smoke_shader" fails at the same
    // index with m, so the smoke and frozen shader rows are not taken for flame slots. The name
    // must not be null.
    for (int i = 0; i < 6; ++i)
        if (name[i] != prefix[i]) return false;
    // Index 6 exists here because six letters have matched, so at worst it is the terminator, and
    // the && then stops before index 7 is read. "shader1" passes; "shader" and "shader0" fail on
    // the digit, and "shader12" fails because a 2 stands where the end should be. Numbering starts
    // at 1 to agree with ParamChanged, which builds its names from shader1 upwards. With a single
    // digit the test recognises nine slots at most, so a tenth would need a wider pattern here.
    return name[6] >= '1' && name[6] <= '9' && name[7] == '\0';
}
// Turns a row into one more term of a sum: it looks only at the name, and the variadic part
// swallows the remaining columns. The parentheses are needed because + binds tighter than ?:, so
// without them the terms would run into each other's conditions. IsShaderSlotName is written
// unqualified, so the macro has to be expanded inside this namespace, and it is undefined again
// right after its single use.
#define WP_FLAMER_PARAMS_SLOT_ONE(member, name, ...) +(IsShaderSlotName(name) ? 1 : 0)
// The leading 0 gives the first + something to follow. The first four rows add 1 each and the
// other 43 add 0, which makes 4. Rows are recognised by name alone, so their position in the table
// does not affect the result.
constexpr int32_t kSlotEntries = 0 WP_FLAMER_PARAMS(WP_FLAMER_PARAMS_SLOT_ONE);
#undef WP_FLAMER_PARAMS_SLOT_ONE
} // namespace zarq::detail
// WP_FLAMER_SHADER_SLOTS sizes shader_names and shader_handle and bounds the loops that load,
// reload, count and free them. A shader5 row added alone gives 5 against 4 and stops the build.
// Raising only the constant stops it too; otherwise AddRef would load from a name that no row had
// given a default. The pairing of name and member is not covered: ParamChanged takes shaderN to
// index N - 1, so shader3 must stay on shader_names[2].
static_assert(zarq::detail::kSlotEntries == WP_FLAMER_SHADER_SLOTS,
              "one shaderN parameter per flame shader slot");

#endif // WP_FLAMER_PARAMS_H
