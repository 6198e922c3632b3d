/*
 * zarQEngine.h - every engine service the plug-in and its framework call.
 *
 * Each import is declared once, typed, with the contract the plug-in relies on
 * beside it. The plug-in never contains these functions: they stay undefined
 * dynamic symbols until a host that provides them (the reference engine, or a
 * real one) loads the plug-in. Plain C so that any host can provide them.
 *
 * This is the contract between engine and plug-in and belongs to neither side:
 * an engine implements it, a plug-in calls it, and both are held to what the
 * comments say, return values included.
 */
#ifndef ZARQ_ENGINE_H
#define ZARQ_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZARQ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define ZARQ_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Engine services are found in the global symbol scope of the host process. */
#if defined(ZARQ_ENGINE_BUILD)
#define ZARQ_API __attribute__((visibility("default")))
#else
#define ZARQ_API
#endif

#define ZARQ_POINTER_64 (UINTPTR_MAX > 0xFFFFFFFFu)

/* ---- shared records ------------------------------------------------------ */

typedef struct D3DXVECTOR3 {
    float x, y, z;
} D3DXVECTOR3;

typedef struct zarQEntityRef zarQEntityRef;

/* Entity procedure: one message for one entity; param1 carries addresses
 * (a zarQDamageInfo for ZARQMSG_DAMAGE), so it is pointer-sized. */
typedef int32_t (*zarQEntityProc)(zarQEntityRef* entity, void* data, uint32_t message,
                                  intptr_t param1, uint32_t param2);

/* Enumeration callback: return 1 for the next entity, 0 to stop. */
typedef int32_t (*zarQEnumProc)(zarQEntityRef* entity, void* context);

/* The part of an engine entity that the plug-in reads and writes. Engines may
 * keep private data after it; the plug-in only ever touches these fields. */
struct zarQEntityRef {
    uint32_t type;       /* type word; flame streams are ZARQTYPE_WEAPON_CLIENT */
    uint32_t flags;      /* engine flag bits */
    D3DXVECTOR3 pos;     /* position; centre of the entity's box */
    D3DXVECTOR3 extent;  /* half extents of the box around pos */
    zarQEntityProc proc; /* receives every message sent to the entity */
};

ZARQ_STATIC_ASSERT(offsetof(zarQEntityRef, type) == 0, "zarQEntityRef.type");
ZARQ_STATIC_ASSERT(offsetof(zarQEntityRef, flags) == 4, "zarQEntityRef.flags");
ZARQ_STATIC_ASSERT(offsetof(zarQEntityRef, pos) == 8, "zarQEntityRef.pos");
ZARQ_STATIC_ASSERT(offsetof(zarQEntityRef, extent) == 20, "zarQEntityRef.extent");
ZARQ_STATIC_ASSERT(offsetof(zarQEntityRef, proc) == 32, "zarQEntityRef.proc");
ZARQ_STATIC_ASSERT(sizeof(D3DXVECTOR3) == 12, "D3DXVECTOR3");

/* What a collision query struck. 32 bytes on both widths; the plug-in reads
 * only kind and entity, the rest belongs to the engine. */
typedef struct zarQSurfaceInfo {
    int32_t kind;          /* ZARQSURF_ENTITY when an entity was hit */
    int32_t material;      /* engine's surface material, -1 when none */
    float fraction;        /* where along the segment the hit lies, 0..1 */
    zarQEntityRef* entity; /* entity hit, or null */
#if ZARQ_POINTER_64
    uint8_t reserved[8];
#else
    uint8_t reserved[16];
#endif
} zarQSurfaceInfo;

ZARQ_STATIC_ASSERT(sizeof(zarQSurfaceInfo) == 32, "zarQSurfaceInfo size");
ZARQ_STATIC_ASSERT(offsetof(zarQSurfaceInfo, kind) == 0, "zarQSurfaceInfo.kind");
#if ZARQ_POINTER_64
ZARQ_STATIC_ASSERT(offsetof(zarQSurfaceInfo, entity) == 16, "zarQSurfaceInfo.entity");
#else
ZARQ_STATIC_ASSERT(offsetof(zarQSurfaceInfo, entity) == 12, "zarQSurfaceInfo.entity");
#endif

/* Damage carried by ZARQMSG_DAMAGE; lives on the sender's stack. */
typedef struct zarQDamageInfo {
    int32_t damage;
    float impulse;
    float rot_impulse;
    D3DXVECTOR3 point;  /* where the damage comes from */
    D3DXVECTOR3 dir;    /* push direction, not of unit length in general */
    uint16_t flags;     /* ZARQDMG_SPLASH, ZARQDMG_FLAME */
    uint16_t padding;
    int32_t reserved;   /* always 0 */
    int32_t signature;
} zarQDamageInfo;

ZARQ_STATIC_ASSERT(sizeof(zarQDamageInfo) == 48, "zarQDamageInfo size");
ZARQ_STATIC_ASSERT(offsetof(zarQDamageInfo, damage) == 0, "zarQDamageInfo.damage");
ZARQ_STATIC_ASSERT(offsetof(zarQDamageInfo, impulse) == 4, "zarQDamageInfo.impulse");
ZARQ_STATIC_ASSERT(offsetof(zarQDamageInfo, rot_impulse) == 8, "zarQDamageInfo.rot_impulse");
ZARQ_STATIC_ASSERT(offsetof(zarQDamageInfo, point) == 12, "zarQDamageInfo.point");
ZARQ_STATIC_ASSERT(offsetof(zarQDamageInfo, dir) == 24, "zarQDamageInfo.dir");
ZARQ_STATIC_ASSERT(offsetof(zarQDamageInfo, flags) == 36, "zarQDamageInfo.flags");
ZARQ_STATIC_ASSERT(offsetof(zarQDamageInfo, reserved) == 40, "zarQDamageInfo.reserved");
ZARQ_STATIC_ASSERT(offsetof(zarQDamageInfo, signature) == 44, "zarQDamageInfo.signature");

/* Opaque engine handles, used only through pointers. */
typedef struct zarQShader zarQShader;
typedef struct zarQSoundStream zarQSoundStream;

/* ---- constants ------------------------------------------------------------ */

/* Entity messages. */
#define ZARQMSG_UPDATE   1u  /* advance one frame */
#define ZARQMSG_RENDER   2u  /* draw */
#define ZARQMSG_DAMAGE   3u  /* param1: address of a zarQDamageInfo, param2: attacker's owner id */
#define ZARQMSG_DESTROY  4u  /* the entity is about to be released; the last message it gets */
#define ZARQMSG_UPDATE2  26u /* a second update, handled by flame streams like ZARQMSG_UPDATE */

/* Entity type words. */
#define ZARQTYPE_WEAPON_CLIENT 0x80000000u /* flame streams and other weapon clients */
#define ZARQTYPE_BURNABLE_A    0x00020000u /* first type that flame burns */
#define ZARQTYPE_BURNABLE_B    0x00040000u /* second type that flame burns */
#define ZARQTYPE_LIGHT         0x00000100u /* dynamic lights of the reference engine */

/* Entity creation kind and flags used by flame streams. */
#define ZARQENTITY_KIND_CLIENT 0x10000u
#define ZARQFLAG_STREAM        0x60u
#define ZARQFLAG_NO_SLOWDOWN   0x40000000u

/* Surface kinds. */
#define ZARQSURF_NONE   0
#define ZARQSURF_WORLD  1
#define ZARQSURF_ENTITY 4

/* Damage flags. */
#define ZARQDMG_SPLASH 0x0001u
#define ZARQDMG_FLAME  0x0020u

/* Argument values fixed by the plug-in's calls. PICK_FILTER and DEFAULT_TYPE
 * are constants, not macros, so that a host's own macro of either name neither
 * clashes nor warns: the header sets such a macro aside while it declares them
 * and gives it back afterwards. */
#pragma push_macro("PICK_FILTER")
#pragma push_macro("DEFAULT_TYPE")
#undef PICK_FILTER
#undef DEFAULT_TYPE
#ifdef __cplusplus
constexpr int32_t PICK_FILTER = 1;  /* pick solid entities */
constexpr int32_t DEFAULT_TYPE = 4; /* sprite shader type */
#else
enum { PICK_FILTER = 1, DEFAULT_TYPE = 4 };
#endif
#pragma pop_macro("DEFAULT_TYPE")
#pragma pop_macro("PICK_FILTER")
#define ZARQ_PICK_MODE   4
#define ZARQSOUND_CLASS  15 /* sound class of weapon sounds */
#define ZARQ_HIT_MASK    0xFFFFFFFFu
#define ZARQ_HIT_MODE    1
#define ZARQ_LIGHT_MODE  1

/* ---- qvWorld: entities, messages, collision, explosions ------------------ */

/* A new entity with a zero-filled data block of data_size bytes, or null. No
 * message reaches it before its proc is set. */
ZARQ_API zarQEntityRef* zarQWorld_CreateEntity(uint32_t kind, uint32_t data_size, uint32_t flags);
/* The entity's data block, the one its procedure receives; null for null. */
ZARQ_API void* zarQWorld_GetEntityData(zarQEntityRef* entity);
/* Offers each live entity whose type word equals type until proc returns 0. */
ZARQ_API void zarQWorld_EnumerateEntities(uint32_t type, zarQEnumProc proc, void* context, uint32_t flags);
/* Null does nothing. The entity gets ZARQMSG_DESTROY exactly once, then no
 * message; it may destroy itself during its own ZARQMSG_UPDATE. */
ZARQ_API void zarQWorld_DestroyEntity(zarQEntityRef* entity);
/* The target handles the message before this returns; 0 for a dead target. */
ZARQ_API int32_t zarQWorld_SendMessage(zarQEntityRef* target, uint32_t message, intptr_t param1, uint32_t param2);
/* Segment test against the world and solid entities not of owner; nonzero on a
 * hit with out and surface filled. */
ZARQ_API int32_t zarQWorld_FindIntersection(const D3DXVECTOR3* start, const D3DXVECTOR3* end, D3DXVECTOR3* out,
                                            zarQSurfaceInfo* surface, uint32_t owner, uint32_t mask, int32_t mode);
/* Writes at most capacity solid entities whose boxes meet the box; their count. */
ZARQ_API int32_t zarQWorld_PickEntities(const D3DXVECTOR3* box_min, const D3DXVECTOR3* box_max, zarQEntityRef** out,
                                        int32_t capacity, int32_t filter, int32_t mode);
/* The entity's axis-aligned world box: pos - extent, pos + extent. */
ZARQ_API void zarQWorld_GetEntityBox(zarQEntityRef* entity, D3DXVECTOR3* box_min, D3DXVECTOR3* box_max);
/* The whole explosion except the splash pass; recorded for the host. Nonzero
 * when the engine took it; the plug-in ignores the result. */
ZARQ_API int32_t zarQWorld_Explode(int32_t material, const D3DXVECTOR3* point, const D3DXVECTOR3* vec1,
                                   const D3DXVECTOR3* vec2, zarQSurfaceInfo* surface, uint32_t owner, int32_t damage,
                                   float impulse, float rot_impulse, int32_t signature, uint8_t flags);
/* Loads what the weapon material needs; recorded for the host. */
ZARQ_API void zarQWorld_PrecacheMatWeapon(int32_t material);
/* Announces a shot (16-float muzzle matrix); recorded for the host. */
ZARQ_API void zarQWorld_CreateFireWeaponEvent(uint32_t class_id, uint32_t owner, float scale, const float* matrix);

/* ---- qvKernel: console, random numbers, frame timer ---------------------- */

/* Formats like printf and shows the text on the console; the number of
 * characters shown, 0 for a null or unformattable text. */
ZARQ_API int32_t zarConsole_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* The same, as an urgent message. */
ZARQ_API int32_t zarConsole_UrgentPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* A value from 0 to 32767. */
ZARQ_API uint32_t zarRandom_Rand(void);
/* Length of the last frame of the channel in whole ticks. */
ZARQ_API uint32_t zarTimer_GetDeltaTicks(int32_t channel);
/* Length of the last frame of the channel as a float step. */
ZARQ_API float zarTimer_GetDeltaTime(int32_t channel);

/* ---- qvObj: named engine variables --------------------------------------- */

/* Id of the variable of that name, created with value if new. */
ZARQ_API int32_t zarQObj_AllocVar(const char* name, int32_t value);
/* The variable's current value; 0 for an unknown id. */
ZARQ_API int32_t zarQObj_GetVar(int32_t id);

/* ---- qvEffect: dynamic lights -------------------------------------------- */

/* Keeps one omni light at pos: creates it into *light when *light is null,
 * otherwise moves the light *light names. Never leaves a light no reference
 * names. Returns the light. */
ZARQ_API zarQEntityRef* zarQEffect_OmniLight2(const D3DXVECTOR3* pos, float radius, uint32_t color, int32_t mode,
                                              D3DXVECTOR3* anchor, zarQEntityRef** light);

/* ---- qvSound2: sounds and positioned streams ----------------------------- */

/* Id of the sound, 0 for none. */
ZARQ_API int32_t zarQSound_RegisterSound(const char* name, int32_t sound_class);
/* Releases a registered sound. */
ZARQ_API void zarQSound_UnregisterSound(int32_t sound);
/* A new stream instance of the sound, or null. */
ZARQ_API zarQSoundStream* zarQSound_QueryStream(int32_t sound, int32_t mode);
/* The stream sounds from pos (3 floats). */
ZARQ_API void zarQSound_SetStreamPosition(zarQSoundStream* stream, const D3DXVECTOR3* pos);
/* Playback starts. */
ZARQ_API void zarQSound_PlayStream(zarQSoundStream* stream);
/* The stream ends; its handle is no longer valid. */
ZARQ_API void zarQSound_ReleaseStream(zarQSoundStream* stream);

/* ---- qvsh: sprite shaders ------------------------------------------------ */

/* Fills *slot with the named shader's handle; leaves it null when none.
 * Nonzero when a handle was stored, 0 otherwise (null slot included).
 * The plug-in passes 0 in flags and in options; the reference engine keeps
 * both as given, in its record of the call. */
ZARQ_API int32_t zarQShader_CreateShader(const char* name, int32_t flags, int32_t type, zarQShader** slot,
                                         int32_t options);
/* Releases the shader in *slot and nulls the slot; a null slot is accepted.
 * Nonzero when a shader was released, 0 when there was none to release. */
ZARQ_API int32_t zarQShader_DestroyShader(zarQShader** slot);
/* Animation time of the sprites drawn next; -1 ends a pass. */
ZARQ_API void zarQShader_SetTime(float time);
/* Draws one sprite; rotation in degrees. Nonzero when the sprite was taken,
 * 0 for a null position; the plug-in ignores the result. The plug-in passes
 * the byte 0 in blend_flags and 1.0 in scale; the reference engine keeps both
 * as given, in the sprite's record. */
ZARQ_API int32_t zarQShader_DrawSprite(zarQShader* shader, const D3DXVECTOR3* pos, float size, uint32_t color,
                                       float rotation, uint8_t blend_flags, float scale);

/* ---- qvMemLeak: allocation bookkeeping ----------------------------------- */

/* A block was obtained by the code at file:line. */
ZARQ_API void zarMemLeak_Alloc(void* block, const char* file, int32_t line);
/* A request of bytes by the code at file:line failed. */
ZARQ_API void zarMemLeak_AllocFailed(uint32_t bytes, const char* file, int32_t line);
/* The block is about to be released. */
ZARQ_API void zarMemLeak_Free(void* block);

/* ---- the order of dispatch: what every engine keeps ---------------------
 *
 * The plug-in's streams depend on the order in which the engine delivers
 * messages, so an engine keeps the reference engine's order:
 *
 *  - A frame sends ZARQMSG_UPDATE to every entity alive when the frame
 *    starts, in creation order; an entity destroyed by an earlier one's
 *    update gets none, one created during the pass gets none this frame.
 *    Then every entity alive after the updates (those created during them
 *    included) gets ZARQMSG_RENDER, again in creation order; the frame's
 *    sprites are those drawn during this pass.
 *  - zarQWorld_EnumerateEntities offers entities in creation order as it
 *    stood when the call began; entities created by a callback are not
 *    offered, those destroyed by an earlier callback are skipped.
 *  - zarQWorld_SendMessage delivers at once, inside the caller's call, also
 *    from within another entity's procedure.
 *  - zarQWorld_DestroyEntity sends ZARQMSG_DESTROY at once, exactly once; from
 *    then on the entity is not alive (no message, not enumerated, not hit),
 *    but its memory stays valid until the outermost dispatch (frame,
 *    enumeration or message) running at that moment has returned.
 *  - Frame timer: zarTimer_GetDeltaTicks and _GetDeltaTime give the same
 *    step for the whole frame, the step the host advances the world by.
 */

#ifdef __cplusplus
}
#endif

#endif /* ZARQ_ENGINE_H */
