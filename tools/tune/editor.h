// editor.h - the editor's tools of flamer-tune: aim, sweep, the lifetime
// probe, presets and the recording of the live view. Their handlers are
// declared with the others in tune/routes.h and listed in its table.
//
// Routes (JSON bodies; errors are {"error": "..."}), after TuneService's checks:
//   POST /api/aim     {"yaw":deg,"pitch":deg} | {"x":0..1,"y":0..1}  aims (the point of the
//                     live view under x, y), turns the sweep off; {"ok","yaw","pitch","sweep"}
//   POST /api/sweep   {"on":bool}                  {"ok","sweep"}
//   POST /api/speed   {"slow":1|2|4|8}             slow motion: the same step, fewer steps a second
//   POST /api/burst   [{"frames":1..600}]          the trigger held that long (20) on top of Fire
//   POST /api/camera  {"yaw","pitch","zoom"} | {"reset":true}  orbits and zooms the camera
//                     (held to -180..180, -30..50 degrees, 0.25..4); {"ok","yaw","pitch","zoom"}
//   GET  /api/lifetime                             the probe's samples (tune/probe.h) of the
//                                                  current values, with "generation"
//   GET  /api/presets                              {"folder","presets":[{"name","time","bytes"}]}
//   POST /api/presets/{name}   [{"overwrite":bool}]  saves the current values; 409 when the
//                                                  name is taken and overwrite is not true
//   POST /api/presets/{name}/load                  every value of the preset or none
//   GET  /api/presets/{name}/diff                  {"name","time","diff":[{"name","preset","current"}]}
//   GET  /api/record.webp[?seconds=N]              the last N (1..6, default 4) seconds of
//        /api/record.webp?from=A&to=B              the live view, or kept frames A..B, as an animated
//                                                  WebP; X-Zarq-Frames, X-Zarq-Distinct, X-Zarq-Range,
//                                                  X-Zarq-Still: 1 when every frame is the same picture
//   GET  /api/record                               {"first","last","frames_per_second","seconds"}: the
//                                                  numbers of the kept frames (tune/record.h)
//   GET  /api/record/frame.jpg?n=N                 kept frame N (half size), to scrub back through
#ifndef TUNE_EDITOR_H
#define TUNE_EDITOR_H

#include "tune/routes.h"

#endif // TUNE_EDITOR_H
