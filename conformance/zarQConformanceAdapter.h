/*
 * zarQConformanceAdapter.h - what an engine gives zarq-conformance beside the
 * services of zarQEngine.h.
 *
 * The conformance program runs the contract's cases against whichever library
 * provides the engine services. The contract says how a plug-in and an engine
 * talk; it does not say how a host makes a world, steps a frame or reads back
 * what the plug-in caused. Those few things come from this adapter, which an
 * engine team writes once, in a few dozen lines, on top of its own host API.
 *
 * How the program binds to an engine: it is named on the command line,
 *
 *     zarq-conformance path/to/libmyengine_conformance.so
 *
 * a shared library that exports zarqConformance_GetAdapter and provides every
 * service of zarQEngine.h, itself or through the libraries it links. The
 * program opens it RTLD_NOW | RTLD_GLOBAL and then looks each service up in
 * the process's global scope, which is where a plug-in's undefined imports
 * are bound. So one installed program checks any engine, no part of the suite
 * is compiled against the engine, and a service the engine keeps out of the
 * global scope (hidden, or in a library opened locally) fails exactly as it
 * would fail a plug-in. (One executable per engine, linking a library of
 * the cases, would have each engine team build the suite and would bind the
 * services at link time, which is not how a plug-in meets them.) Services
 * are global symbols, so one process holds one engine; each case runs in a
 * process of its own, forked after the library is open, so that a crash or
 * a hang fails that case alone.
 *
 * Plain C so that any engine can provide it.
 */
#ifndef ZARQ_CONFORMANCE_ADAPTER_H
#define ZARQ_CONFORMANCE_ADAPTER_H

#include <stddef.h>
#include <stdint.h>

#include <zarq/zarQEngine.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised when a member is added or changes meaning; the program refuses an
 * adapter of another version. */
#define ZARQ_CONFORMANCE_ADAPTER_VERSION 1u

/* The name of the entry point, for dlsym. */
#define ZARQ_CONFORMANCE_ENTRY "zarqConformance_GetAdapter"

typedef struct zarqConformanceAdapter {
    uint32_t version;        /* ZARQ_CONFORMANCE_ADAPTER_VERSION */
    const char* engine_name; /* shown in the report's first line */

    /* Names the cases may use. shader_name: a shader that zarQShader_CreateShader
     * finds after every reset. sound_name: a sound that zarQSound_RegisterSound
     * registers (nonzero id) after every reset, whether or not a sound device
     * is there. */
    const char* shader_name;
    const char* sound_name;

    /* ---- the world's lifetime and frames ---- */

    /* A fresh world: no entities, world geometry, lights, streams, sounds,
     * shaders or variables, nothing tracked, no message sent to anything
     * dropped. Called first in every case; the first call may create the
     * engine. */
    void (*reset)(void);
    /* What zarTimer_GetDeltaTicks and zarTimer_GetDeltaTime report for every
     * frame stepped from now on (channel 0). */
    void (*set_frame_step)(uint32_t ticks, float dt);
    /* One frame of the engine's own loop, as its host runs it (the update
     * and render passes; drawing and mixing as the engine likes). The cases
     * check the messages it delivers against the contract's order. */
    void (*step_frame)(void);

    /* ---- what queries meet ---- */

    /* Static world geometry: the solid axis-aligned box min..max (an engine
     * of triangles builds its twelve). */
    void (*add_world_box)(const D3DXVECTOR3* box_min, const D3DXVECTOR3* box_max);
    /* A solid target entity of that type word, its box pos +- extent, which
     * queries with that owner id pass through (owner 0: none). The engine's
     * own procedure handles its messages and counts the damage it is sent. */
    zarQEntityRef* (*spawn_target)(uint32_t type, const D3DXVECTOR3* pos, const D3DXVECTOR3* extent, uint32_t owner);
    /* ZARQMSG_DAMAGE messages the target received and the sum of their
     * damage fields; 0 and 0 for an entity that is not a target. */
    uint32_t (*damage_received)(const zarQEntityRef* target, int64_t* total);

    /* ---- what the host reads back ---- */

    /* Entities alive, lights and targets included. */
    size_t (*live_entities)(void);
    /* Omni lights alive. */
    size_t (*live_lights)(void);
    /* Sound streams queried and not yet released. */
    size_t (*live_streams)(void);
    /* Sprites taken since the reset or the start of the last frame's render
     * pass, whichever came later. */
    size_t (*sprites_taken)(void);
    /* Blocks reported to zarMemLeak_Alloc and not yet to zarMemLeak_Free. */
    size_t (*tracker_outstanding)(void);

    /* ---- optional: null when the host cannot; the cases that need one
     * are not run, and the report's first line names them ---- */

    /* 1 when the live stream plays, 0 when it does not yet, with its last
     * position in *pos; -1 for a handle that is not a live stream. */
    int32_t (*stream_state)(const zarQSoundStream* stream, D3DXVECTOR3* pos);
    /* The host sets a named variable, as it sets "n_LocalOnly". */
    void (*set_var)(const char* name, int32_t value);
} zarqConformanceAdapter;

/* The engine's adapter; the program calls it once, before any case. Each
 * adapter library defines it, visible in its dynamic symbol table. */
__attribute__((visibility("default"))) const zarqConformanceAdapter* zarqConformance_GetAdapter(void);
typedef const zarqConformanceAdapter* (*zarqConformanceGetAdapterFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* ZARQ_CONFORMANCE_ADAPTER_H */
