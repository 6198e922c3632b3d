// zarIrrlicht.h - the Irrlicht integration's host API.
//
// libzarq_irrlicht provides every engine service of zarQEngine.h on top of an
// IrrlichtDevice; a weapon plug-in loaded into the process binds its imports
// to it. This header is what the host program uses: attach a device, hand
// over the level and the solid targets as scene nodes, step frames, and read
// back the counts that tell whether everything balanced. One engine per
// process: the services are global symbols.
#ifndef ZAR_IRRLICHT_H
#define ZAR_IRRLICHT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <irrlicht.h>

#include <zarq/zarQEngine.h>

#define ZAR_IRR_API __attribute__((visibility("default")))

namespace zarIrr {

// ---- lifetime and frames ---------------------------------------------------

// Binds the services to the device: the sprite node and the light pool join
// its scene, the console goes to its logger. seed starts the random numbers.
// Starts from a fresh state (as Detach leaves it), so it comes before the
// plug-in is loaded: the plug-in's first allocations are tracked.
ZAR_IRR_API void Attach(irr::IrrlichtDevice* device, uint32_t seed = 1);
// Drops every entity (no messages), shader, sound, light node and record,
// closes the sound device; the device itself is the host's.
ZAR_IRR_API void Detach();
// What the timer reports for the frames from now on (16 ticks / 0.016 at first).
ZAR_IRR_API void SetFrameStep(uint32_t ticks, float dt);
// One frame, in the reference engine's order: ZARQMSG_UPDATE to every entity
// alive at its start, in creation order (skipping the ones destroyed
// meanwhile), then the sprite batch is cleared and ZARQMSG_RENDER goes to
// every entity alive then; then the light pool and the listener follow the
// active camera. Drawing is the host's (the scene manager's drawAll).
ZAR_IRR_API void StepFrame();
ZAR_IRR_API uint64_t FrameCount();
// Destroys every live entity through zarQWorld_DestroyEntity (messages sent).
ZAR_IRR_API void DestroyAllEntities();

// ---- level and targets -------------------------------------------------------

// Level geometry: segment queries test the node's triangles and report ZARQSURF_WORLD.
ZAR_IRR_API void AddLevelNode(irr::scene::IMeshSceneNode* node);
// A solid entity of the type, carried by the node: its box is the node's
// transformed bounding box, queries test the node's triangles, and it counts
// the damage sent to it. owner: queries of that owner pass through it.
ZAR_IRR_API zarQEntityRef* AddSolidNode(uint32_t type, irr::scene::IMeshSceneNode* node, uint32_t owner = 0);
ZAR_IRR_API int64_t DamageReceived(const zarQEntityRef* entity);
ZAR_IRR_API uint32_t DamageMessagesReceived(const zarQEntityRef* entity);
// Segment queries so far that ended on the entity.
ZAR_IRR_API uint32_t QueriesStoppedBy(const zarQEntityRef* entity);

// ---- counts ------------------------------------------------------------------

ZAR_IRR_API bool IsAlive(const zarQEntityRef* entity);
ZAR_IRR_API size_t LiveEntityCount();
// Live entities whose type word equals type, in creation order.
ZAR_IRR_API std::vector<zarQEntityRef*> Entities(uint32_t type);
ZAR_IRR_API uint64_t IntersectionQueries();
ZAR_IRR_API uint64_t DamageMessages();
// Explosions, precaches and fire events the plug-in announced.
ZAR_IRR_API uint64_t ExplosionCount();
ZAR_IRR_API uint64_t FireEventCount();

// ---- kernel ------------------------------------------------------------------

// Console lines go to the device's logger always, and to stderr while on (on at first).
ZAR_IRR_API void SetConsoleEcho(bool on);
// Every console text so far, joined.
ZAR_IRR_API const std::string& ConsoleText();

// ---- shaders and sprites -------------------------------------------------------

enum class Blend : uint8_t { Additive, Alpha };

// How a shader's sprites look: an RGBA atlas of variants (rows) by phases
// (columns), each tile `tile` pixels a side, and a tint that multiplies every
// sprite's colour. A null picture draws soft discs.
struct ShaderLook {
    std::string picture; // PNG file, empty for the soft disc
    Blend blend = Blend::Additive;
    uint32_t tile = 64;
    uint32_t variants = 1;
    uint32_t phases = 1;
    uint32_t tint = 0xFFFFFFFFu;
    // Additive only: the share of a texel's alpha that burns towards white
    // whatever the tint (drawn as a second, untinted pass).
    float white_hot = 0.0f;
};
// Makes a shader name known with its look; unknown names leave slots null.
ZAR_IRR_API void RegisterShader(const char* name, const ShaderLook& look);
// Reads <folder>/<name>.shader: "key value" lines, "//" comments; picture
// (beside the file), blend additive|alpha, tile, variants, phases, tint
// 0xAARRGGBB, white_hot 0..1; other keys are ignored. false with "path: reason" in *error.
ZAR_IRR_API bool ReadShaderFile(const std::string& path, ShaderLook* look, std::string* error);
ZAR_IRR_API size_t LiveShaderCount();
// Sprites taken by the last render pass, and quads the sprite node drew last.
ZAR_IRR_API size_t SpriteCount();
ZAR_IRR_API size_t QuadsDrawn();

// ---- lights ------------------------------------------------------------------

ZAR_IRR_API size_t LiveLightCount();
// Light nodes in the pool (the driver's limit, at most 8) and those lit last frame.
ZAR_IRR_API size_t LightPoolSize();
ZAR_IRR_API size_t LightsShown();

// ---- sound -------------------------------------------------------------------

enum class SoundOutput : uint8_t {
    None,     // no device: silence
    Device,   // the default OpenAL device
    Loopback, // ALC_SOFT_loopback, 48 kHz stereo float, rendered by RenderSound
};
constexpr uint32_t kLoopbackRate = 48000;
// Opens the output (None: silence, true); a missing device or extension
// gives silence and one console line, and returns false; sounds and streams
// still work as handles. Before the plug-in is loaded: opening again drops
// every sound and stream.
ZAR_IRR_API bool OpenSound(SoundOutput output);
// Where RegisterSound looks for NAME.wav, NAME.flac or NAME.ogg.
ZAR_IRR_API void SetSoundFolder(const std::string& folder);
// Attenuation: inverse distance clamped, full level up to reference.
ZAR_IRR_API void SetSoundDistances(float reference, float maximum);
// Loopback only: appends `frames` stereo frames (left, right interleaved).
ZAR_IRR_API void RenderSound(uint32_t frames, std::vector<float>* out);
ZAR_IRR_API size_t RegisteredSoundCount();
ZAR_IRR_API size_t LiveStreamCount();
ZAR_IRR_API uint64_t StreamsCreated();
ZAR_IRR_API uint64_t StreamsReleased();

// ---- allocation tracker ----------------------------------------------------

ZAR_IRR_API size_t TrackerOutstanding();
// One line per outstanding block: address, file and line, oldest first.
ZAR_IRR_API std::string LeakReport();

} // namespace zarIrr

#endif // ZAR_IRRLICHT_H
