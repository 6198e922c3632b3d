// wpRocketParams.h - the rocket's own parameters as one table, in the format
// of the weapon base's zarWeaponParams.h (columns explained there). The build
// turns it into wp_rocket.params.json beside the plug-in.
#ifndef WP_ROCKET_PARAMS_H
#define WP_ROCKET_PARAMS_H

#include <zarq/zarWeaponParams.h>

// clang-format off
#define WP_ROCKET_PARAMS(X) \
    X(fuse_time, "fuse_time", PARAM_INT, 0, 3000, weapon, at_once, \
      "ticks a rocket flies before it blows up", \
      0, 10000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(gravity, "gravity", PARAM_FLOAT, 0, 0.0f, motion, at_once, \
      "downward pull per step, units per step squared", \
      0, 50, -ZAR_PARAM_FLOAT_HIGHEST, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(rocket_size, "rocket_size", PARAM_FLOAT, 0, 2.0f, weapon, at_once, \
      "half extent of the rocket's box", \
      0, 20, 0, ZAR_PARAM_FLOAT_HIGHEST, 0)
// clang-format on

#endif // WP_ROCKET_PARAMS_H
