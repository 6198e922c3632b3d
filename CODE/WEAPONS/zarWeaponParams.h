// zarWeaponParams.h - the weapon base's parameters as one table.
//
// Data only: no framework header is needed to read it, so a host (a tuning
// page, a documentation generator) may include it as well as plug-in code.
// The table's order is the registration order, the order of the parameter
// list until it is sorted.
//
// Each entry is
//   X(member, "name", kind, text_capacity, default, group, applies, "what it does",
//     design_min, design_max, valid_min, valid_max, unit_bytes)
//   member         the class member bound to the record (an lvalue expression)
//   "name"         the record's name
//   kind           PARAM_STRING, PARAM_INT, PARAM_FLOAT or PARAM_COLOR
//   text_capacity  the field's size in bytes for strings, 0 for other kinds
//   default        the table's value (a string literal for strings); a class
//                  sets it in its constructor (ZAR_PARAM_SET_DEFAULT) and may
//                  set another after it, which tools read from the class
//   group          a zarParamGroup name (see below, or ZAR_PARAM_GROUP): the designer's grouping
//   applies        a zarParamApplies enumerator name: when a change takes effect
//   "what it does" one line for designers
//   design_min, design_max  the range a designer works in (a tuner's slider
//                  ends); a value outside it is unusual but taken
//   valid_min, valid_max    the values that make sense at all (a tuner refuses
//                  others); floats are also finite. The class itself takes any
//                  value of its kind. Both ranges are 0, 0 for strings and
//                  colours, which their kind alone bounds.
//   unit_bytes     memory one unit of the value costs (a pool's record), or 0
#ifndef ZAR_WEAPON_PARAMS_H
#define ZAR_WEAPON_PARAMS_H

#include <cstdint>

// Range ends of the tables: any int, and the largest finite float.
constexpr double ZAR_PARAM_INT_LOWEST = -2147483648.0;
constexpr double ZAR_PARAM_INT_HIGHEST = 2147483647.0;
constexpr double ZAR_PARAM_FLOAT_HIGHEST = 3.4028234663852886e38;

// Groups of parameters as a designer looks for them. A table's group column
// names one of these, or one its own header declares before the table with
// ZAR_PARAM_GROUP(name, "text"): zarParamGroup::<name> is the group's text.
namespace zarParamGroup {
constexpr char weapon[] = "weapon";
constexpr char emission[] = "emission";
constexpr char motion[] = "motion";
constexpr char flame_look[] = "flame look";
constexpr char frozen[] = "frozen";
constexpr char smoke[] = "smoke";
constexpr char lights[] = "lights";
constexpr char shaders_and_sound[] = "shaders and sound";
} // namespace zarParamGroup

// A group of a weapon's own, e.g. ZAR_PARAM_GROUP(beam, "beam"), at namespace
// scope before the table that names it.
#define ZAR_PARAM_GROUP(name, text)  \
    namespace zarParamGroup {         \
    constexpr char name[] = text;     \
    }

// The order in which description files and tools list the groups: these in
// this order where used, then a weapon's own in the order its table first names them.
constexpr const char* zarParamGroupOrder[] = {zarParamGroup::weapon,     zarParamGroup::emission, zarParamGroup::motion,
                                              zarParamGroup::flame_look, zarParamGroup::frozen,   zarParamGroup::smoke,
                                              zarParamGroup::lights,     zarParamGroup::shaders_and_sound};

// When a value written through a record takes effect.
enum class zarParamApplies : int32_t {
    at_once,            // read at each use
    on_shader_load,     // the shader is loaded again: ParamChanged for it, or the next first reference
    on_first_reference, // the resources are loaded again: the next reference taken from none
    on_new_stream,      // fixed when a flame stream is created: streams already burning keep theirs
};

// The text of a group as the table column names it (zarParamGroup::<name>).
constexpr const char* zarParamGroupText(const char* group) { return group; }

constexpr const char* zarParamAppliesText(const zarParamApplies applies) {
    switch (applies) {
    case zarParamApplies::at_once: return "at once";
    case zarParamApplies::on_shader_load: return "on the next shader load";
    case zarParamApplies::on_first_reference: return "on the next first reference";
    case zarParamApplies::on_new_stream: return "on the next new stream";
    }
    return "";
}

// clang-format off
#define ZAR_WEAPON_PARAMS(X) \
    X(damage, "damage", PARAM_INT, 0, 10, weapon, at_once, \
      "damage of one hit, times the scale the weapon fired with; an explosion deals it times that scale, rounded up, at least 1", \
      0, 200, ZAR_PARAM_INT_LOWEST, ZAR_PARAM_INT_HIGHEST, 0) \
    X(splash_radius, "splash_radius", PARAM_INT, 0, 0, weapon, at_once, \
      "radius of an explosion's splash in world units; 0: no splash", \
      0, 500, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(splash_damage, "splash_damage", PARAM_INT, 0, 0, weapon, at_once, \
      "splash damage at the centre of an explosion, falling linearly to 0 at splash_radius", \
      0, 500, ZAR_PARAM_INT_LOWEST, ZAR_PARAM_INT_HIGHEST, 0) \
    X(velocity, "velocity", PARAM_FLOAT, 0, 0.0f, emission, at_once, \
      "speed at which what the weapon fires leaves the muzzle, in world units per second", \
      0, 2000, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(mat_weapon, "mat_weapon", PARAM_INT, 0, 0, weapon, at_once, \
      "the weapon's material id, answered by GetMat and handed to explosions; only the first LoadEffects precaches it", \
      0, 64, ZAR_PARAM_INT_LOWEST, ZAR_PARAM_INT_HIGHEST, 0) \
    X(signature, "signature", PARAM_INT, 0, 0, weapon, at_once, \
      "carried in the damage records of the weapon's hits and handed to explosions", \
      0, 1000, ZAR_PARAM_INT_LOWEST, ZAR_PARAM_INT_HIGHEST, 0) \
    X(impulse, "impulse", PARAM_FLOAT, 0, 100.0f, weapon, at_once, \
      "push that goes with damage", \
      0, 1000, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(rot_impulse, "rot_impulse", PARAM_FLOAT, 0, 5.0f, weapon, at_once, \
      "rotational push that goes with damage", \
      0, 50, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(slowdown_enabled, "slowdown_enabled", PARAM_INT, 0, 1, weapon, on_new_stream, \
      "0: the entities the weapon creates from now on are not slowed down by the engine (the flamer's streams; a weapon without entities ignores it)", \
      0, 1, 0, 1, 0) \
    X(flame_weapon, "flame_weapon", PARAM_INT, 0, 0, weapon, at_once, \
      "nonzero marks the damage of explosions and splash as flame damage", \
      0, 1, 0, 1, 0)
// clang-format on

#define ZAR_PARAM_COUNT_ONE(...) +1
// Number of the weapon base's parameters.
constexpr int32_t ZAR_WEAPON_PARAM_COUNT = 0 ZAR_WEAPON_PARAMS(ZAR_PARAM_COUNT_ONE);

#endif // ZAR_WEAPON_PARAMS_H
