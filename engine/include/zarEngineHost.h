// zarEngineHost.h - the reference engine's host API.
//
// The engine services of zarQEngine.h are what a plug-in sees; this is what a
// host program (the demo, the test fixtures, the benchmarks) uses to build a
// world, drive frames and read back everything that happened. One engine per
// process: Reset gives a fresh, headless world.
#ifndef ZAR_ENGINE_HOST_H
#define ZAR_ENGINE_HOST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zarq/host/zarQLoader.h>
#include <zarq/zarQHost.h>

#define ZAR_HOST_API __attribute__((visibility("default")))

namespace zarHost {

// ---- records of what happened ----------------------------------------------

struct ConsoleLine {
    std::string text; // exactly as formatted, line breaks included
    bool urgent;
};

// A message that reached a host entity (one made by SpawnEntity).
struct ReceivedMessage {
    zarQEntityRef* target;
    uint32_t message;
    intptr_t param1;
    uint32_t param2;
    bool has_damage;       // ZARQMSG_DAMAGE with a non-null record
    zarQDamageInfo damage; // copy of the record, valid when has_damage
};

struct SpriteDraw {
    zarQShader* shader;
    std::string shader_name; // empty for a null or unknown shader
    D3DXVECTOR3 pos;
    float size;
    uint32_t color;
    float rotation;
    uint8_t arg6;
    float arg7;
    float time; // the shader time in force when the sprite was drawn
};

struct ExplodeCall {
    int32_t material;
    D3DXVECTOR3 point, vec1, vec2;
    zarQSurfaceInfo* surface;
    uint32_t owner;
    int32_t damage;
    float impulse, rot_impulse;
    int32_t signature;
    uint8_t flags;
};

struct FireWeaponEvent {
    uint32_t class_id;
    uint32_t owner;
    float scale;
    float matrix[16];
};

struct IntersectionCall {
    D3DXVECTOR3 start, end;
    uint32_t owner, mask;
    int32_t mode;
    int32_t hit;             // the result
    zarQSurfaceInfo surface; // as filled
};

struct PickCall {
    D3DXVECTOR3 box_min, box_max;
    int32_t capacity, filter, mode;
    int32_t result;
};

struct TrackerEvent {
    enum Kind { Alloc, AllocFailed, Free } kind;
    void* block;     // Alloc, Free
    uint32_t bytes;  // AllocFailed
    std::string file;
    int32_t line;
};

struct SoundEvent {
    enum Kind { Register, Unregister, QueryStream, SetPosition, Play, ReleaseStream } kind;
    int32_t sound;           // Register (result), Unregister, QueryStream
    zarQSoundStream* stream; // QueryStream (result), SetPosition, Play, ReleaseStream
    D3DXVECTOR3 pos;         // SetPosition
    std::string name;        // Register
    int32_t arg;             // Register: sound class; QueryStream: mode
};

struct ShaderEvent {
    enum Kind { Create, Destroy } kind;
    std::string name;    // Create: the name asked for; Destroy: the shader's name
    zarQShader** slot;
    zarQShader* handle;  // Create: what the slot received; Destroy: what it held
    int32_t arg2, type, arg5;
};

struct LightCall {
    D3DXVECTOR3 pos;
    float radius;
    uint32_t color;
    int32_t mode;
    zarQEntityRef* light; // the light after the call
};

struct LightInfo {
    zarQEntityRef* entity;
    D3DXVECTOR3 pos;
    float radius;
    uint32_t color;
    uint32_t updates; // calls that kept this light alive
};

// ---- world lifetime ----------------------------------------------------------

// A fresh headless world: every entity, shader, sound, stream, light, variable
// and record is dropped without sending messages; random seed set; frame step
// back to 16 ticks / 0.016; recording on. Tracker records are cleared too.
ZAR_HOST_API void Reset(uint32_t seed = 1);
// Destroys every live entity through zarQWorld_DestroyEntity (messages sent).
ZAR_HOST_API void DestroyAllEntities();
// Turns every record below on or off (off for benchmarks: nothing is kept).
ZAR_HOST_API void SetRecording(bool on);
// Off: engine calls are not appended to CallLog, recording or not (on after Reset).
ZAR_HOST_API void SetCallLog(bool on);

// ---- frames ------------------------------------------------------------------

// What the timer reports for every frame from now on.
ZAR_HOST_API void SetFrameStep(uint32_t ticks, float dt);
// One frame: ZARQMSG_UPDATE to every entity alive at its start (skipping the
// ones destroyed meanwhile), then the draw list is cleared and ZARQMSG_RENDER
// goes to every entity still alive.
ZAR_HOST_API void RunFrame();
// Frames run so far.
ZAR_HOST_API uint64_t FrameCount();

// ---- entities and geometry -------------------------------------------------

// A solid host entity of the given type and box; it records every message it
// receives. owner: entities of that owner id are ignored by its own queries.
// Its record may be written directly at any time (pos, extent). Queries made
// outside a frame see a write at once; queries made inside an entity's
// procedure see every write made before that procedure was entered (or before
// the last message it sent, or entity it spawned or destroyed, returned), and
// not one it makes itself in between.
ZAR_HOST_API zarQEntityRef* SpawnEntity(uint32_t type, D3DXVECTOR3 pos, D3DXVECTOR3 extent, uint32_t owner = 0);
// A host entity whose type word's first data word is first_word, with a
// data block of data_size bytes; not solid. For foreign look-alikes.
ZAR_HOST_API zarQEntityRef* SpawnDataEntity(uint32_t type, uint32_t data_size, uint32_t first_word);
// A static axis-aligned box of world geometry.
ZAR_HOST_API void AddWorldBox(D3DXVECTOR3 box_min, D3DXVECTOR3 box_max);
// On: segment queries test every solid and world box in turn instead of
// walking the trees (same answers, for comparison). Reset turns it off.
ZAR_HOST_API void SetLinearQueries(bool on);
ZAR_HOST_API bool IsAlive(const zarQEntityRef* entity);
// Live entities whose type word equals type, in creation order.
ZAR_HOST_API std::vector<zarQEntityRef*> Entities(uint32_t type);
ZAR_HOST_API size_t LiveEntityCount();
// ZARQMSG_DESTROY messages delivered so far to entity (also after it died).
ZAR_HOST_API uint32_t DestroyMessagesTo(const zarQEntityRef* entity);

// Messages received by host entities, in order.
ZAR_HOST_API const std::vector<ReceivedMessage>& Messages();
ZAR_HOST_API std::vector<ReceivedMessage> MessagesTo(const zarQEntityRef* entity);

ZAR_HOST_API const std::vector<ExplodeCall>& Explosions();
ZAR_HOST_API const std::vector<int32_t>& PrecachedMaterials();
ZAR_HOST_API const std::vector<FireWeaponEvent>& FireWeaponEvents();
ZAR_HOST_API const std::vector<IntersectionCall>& Intersections();
ZAR_HOST_API const std::vector<PickCall>& Picks();
// When set, PickEntities lists these entities (in this order, cut to the
// capacity) instead of searching the world; empty restores the search.
ZAR_HOST_API void ScriptPick(const std::vector<zarQEntityRef*>& entities);

// ---- kernel ------------------------------------------------------------------

ZAR_HOST_API const std::vector<ConsoleLine>& ConsoleLines();
// Every console text so far, joined.
ZAR_HOST_API std::string ConsoleText();
// Echo console lines to standard output as they are printed.
ZAR_HOST_API void SetConsoleEcho(bool on);

ZAR_HOST_API void SeedRandom(uint32_t seed);
// Values handed out, in order, before the generator is used again.
ZAR_HOST_API void ScriptRandom(const std::vector<uint32_t>& values);
// Calls of zarRandom_Rand so far.
ZAR_HOST_API uint64_t RandomDraws();

// ---- named variables -------------------------------------------------------

ZAR_HOST_API void SetVar(const char* name, int32_t value);
ZAR_HOST_API int32_t GetVar(const char* name);

// ---- shaders -----------------------------------------------------------------

// Makes a sprite shader of that name known; unknown names leave slots null.
ZAR_HOST_API void RegisterShader(const char* name, uint32_t tint = 0xFFFFFFFFu);
ZAR_HOST_API size_t LiveShaderCount();
// Name of a live shader handle; empty for null or unknown.
ZAR_HOST_API std::string ShaderName(const zarQShader* shader);
ZAR_HOST_API uint32_t ShaderTint(const zarQShader* shader);
ZAR_HOST_API const std::vector<ShaderEvent>& ShaderEvents();
// Sprites drawn since the last clear (RunFrame clears before rendering).
ZAR_HOST_API const std::vector<SpriteDraw>& DrawList();
ZAR_HOST_API void ClearDrawList();
// Every zarQShader_SetTime argument, in order.
ZAR_HOST_API const std::vector<float>& ShaderTimes();

// ---- sounds ------------------------------------------------------------------

// Off: RegisterSound gives 0.
ZAR_HOST_API void SetSoundsAvailable(bool on);
// Off: QueryStream gives null.
ZAR_HOST_API void SetStreamsAvailable(bool on);
ZAR_HOST_API size_t RegisteredSoundCount();
ZAR_HOST_API size_t LiveStreamCount();
ZAR_HOST_API bool StreamPlaying(const zarQSoundStream* stream);
ZAR_HOST_API D3DXVECTOR3 StreamPosition(const zarQSoundStream* stream);
ZAR_HOST_API const std::vector<SoundEvent>& SoundEvents();

// ---- sound output ------------------------------------------------------------
// Registered sounds are read from the sound folder and mixed for a listener
// into blocks of 48 kHz stereo float frames (left, right interleaved). The
// host drives the mixer with the frame loop: MixFrame after each RunFrame.

constexpr uint32_t kMixRate = 48000;
// Fade on start and on release, in frames (10 ms): no clicks.
constexpr uint32_t kMixFadeFrames = 480;
// Inverse-distance law, clamped: full level up to the reference distance,
// gain reference / distance beyond it, no quieter than at the maximum.
constexpr float kMixReferenceDistance = 100.0f;
constexpr float kMixMaximumDistance = 4000.0f;

// Where the listener is and where it looks; the stereo image is taken in
// this frame (left-handed: right = up x forward).
struct Listener {
    D3DXVECTOR3 pos;
    D3DXVECTOR3 forward;
    D3DXVECTOR3 up;
};

// Where RegisterSound looks for NAME.wav, NAME.flac or NAME.ogg. Empty (the
// start-up value): no file is read and every sound is silent, without a
// console line. Kept by Reset; applies to sounds registered from then on.
ZAR_HOST_API void SetSoundFolder(const std::string& folder);
ZAR_HOST_API std::string SoundFolder();
// True when the registered sound has samples to play (a file was read).
ZAR_HOST_API bool SoundLoaded(int32_t sound);
// The mixer's settings; Reset puts them back (listener at the origin looking
// along +z, every bus at 1, the distances above).
ZAR_HOST_API void SetListener(const Listener& listener);
ZAR_HOST_API void SetBusVolume(int32_t sound_class, float volume);
ZAR_HOST_API void SetSoundDistances(float reference, float maximum);
// Appends a block of `frames` stereo frames to out.
ZAR_HOST_API void MixBlock(uint32_t frames, std::vector<float>* out);
// Appends the block of one frame step (its dt at 48 kHz, the fraction carried
// over; a step longer than 0.25 s gives 0.25 s, none for a step of 0 or less).
ZAR_HOST_API void MixFrame(std::vector<float>* out);
// Voices still sounding (a released stream's voice until its fade ends), and
// those heard in the last block mixed.
ZAR_HOST_API size_t MixerVoices();
ZAR_HOST_API size_t StreamsHeard();

// ---- lights ------------------------------------------------------------------

ZAR_HOST_API size_t LiveLightCount();
ZAR_HOST_API std::vector<LightInfo> Lights();
ZAR_HOST_API const std::vector<LightCall>& LightCalls();

// ---- allocation tracker ----------------------------------------------------

ZAR_HOST_API const std::vector<TrackerEvent>& TrackerEvents();
// Blocks reported allocated and not yet reported freed.
ZAR_HOST_API size_t TrackerOutstanding();
// One line per outstanding block: address, file and line; empty when none.
ZAR_HOST_API std::string LeakReport();

// ---- engine call log -------------------------------------------------------

// Names of the engine functions called, in order (e.g. "zarQSound_PlayStream").
ZAR_HOST_API const std::vector<std::string>& CallLog();

// ---- plug-ins ----------------------------------------------------------------
// Plugin, LoadPlugin, CreatePluginClass and UnloadPlugin are the loader's
// (<zarq/host/zarQLoader.h>, included above), which this engine links.

} // namespace zarHost

// ---- version -----------------------------------------------------------------

// The engine's version and the plug-in binary interface its loader takes.
struct zarEngineVersion {
    uint32_t major, minor, patch; // ZARQ_VERSION_MAJOR/MINOR/PATCH of the engine's build
    uint32_t abi;                 // ZARQ_ABI_VERSION: plug-ins with version node ZARQ_ABI_<abi>
};
// Plain C, so that a host can ask before anything else (and so keeps the
// engine linked): compare with the ZARQ_VERSION_* and ZARQ_ABI_VERSION the host
// was compiled with.
extern "C" ZAR_HOST_API zarEngineVersion zarEngine_GetVersion(void);

#endif // ZAR_ENGINE_HOST_H
