// flame_layers.h - the flame's four sounds, as the engine's sound service
// layers them for one stream: the roar loop, the ignition, the tail and the
// quiet burn. Levels are baked in, relative to the loop's, so the files alone
// say how loud each layer plays.
#ifndef ZAR_SOUND_FLAME_LAYERS_H
#define ZAR_SOUND_FLAME_LAYERS_H

#include "sound/synth.h"

namespace zarSynth {

constexpr uint32_t kLoopSeconds = 9;

// 9 s that loop without a seam: roar (60-800 Hz), gas jet (1.5-3 kHz),
// crackle pops, random flutter, rolled off above 8 kHz; peak -4.4 dBFS.
Signal FlameLoop();
// The ignition whump: a falling low thump and a burst of flame, 0.8 s.
Signal Ignition(double loop_rms);
// The tail: 2.5 s from the roar's level falling, darker and sputtering.
Signal Tail(double loop_rms);
// The quiet burn of flames stuck to what they hit, 4 s that loop, some 28 dB under the roar.
Signal Burn(double loop_rms);

} // namespace zarSynth

#endif // ZAR_SOUND_FLAME_LAYERS_H
