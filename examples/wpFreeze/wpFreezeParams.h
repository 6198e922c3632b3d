// wpFreezeParams.h - the freeze ray's own parameters: one table in a group of
// its own, in the format of the weapon base's zarWeaponParams.h (columns
// explained there). The build turns it into wp_freeze.params.json, whose
// groups are the base's and "beam".
#ifndef WP_FREEZE_PARAMS_H
#define WP_FREEZE_PARAMS_H

#include <zarq/zarWeaponParams.h>

ZAR_PARAM_GROUP(beam, "beam")

// clang-format off
#define WP_FREEZE_PARAMS(X) \
    X(beam_length, "beam_length", PARAM_FLOAT, 0, 300.0f, beam, at_once, \
      "how far the beam reaches from the muzzle, in world units", \
      0, 1000, 0, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(beam_width, "beam_width", PARAM_FLOAT, 0, 3.0f, beam, at_once, \
      "half width of the beam's sprites", \
      0, 20, 0, ZAR_PARAM_FLOAT_HIGHEST, 0) \
    X(beam_color, "beam_color", PARAM_COLOR, 0, 0xC080D0FFu, beam, at_once, \
      "colour of the beam's sprites", \
      0, 0, 0, 0, 0) \
    X(freeze_interval, "freeze_interval", PARAM_INT, 0, 100, beam, at_once, \
      "ticks between two hits on what the beam strikes", \
      10, 1000, 1, ZAR_PARAM_INT_HIGHEST, 0) \
    X(beam_linger, "beam_linger", PARAM_INT, 0, 150, beam, at_once, \
      "ticks the beam stays after the last shot", \
      0, 2000, 0, ZAR_PARAM_INT_HIGHEST, 0) \
    X(beam_shader, "beam_shader", PARAM_STRING, 32, "frost", beam, on_first_reference, \
      "shader of the beam's sprites", \
      0, 0, 0, 0, 0) \
    X(beam_sound, "beam_sound", PARAM_STRING, 64, "", beam, on_first_reference, \
      "sound the beam plays while it lasts, as a 3-D stream", \
      0, 0, 0, 0, 0)
// clang-format on

#endif // WP_FREEZE_PARAMS_H
