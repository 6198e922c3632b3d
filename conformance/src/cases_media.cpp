// cases_media.cpp - omni lights, sound streams and sprite shaders.
#include <cstring>

#include "actors.h"

namespace zarConformance {

namespace {

constexpr uint32_t kLightColour = 0xFFFF8020u;

// The reference works both ways: while it is null the call makes a light and stores it there, and
// once it is filled the call moves that light. The position is taken by value, so callers can pass
// a braced list.
zarQEntityRef* Light(Case& c, D3DXVECTOR3 pos, zarQEntityRef** light) {
    D3DXVECTOR3 anchor = pos;
    return c.svc.zarQEffect_OmniLight2(&pos, 60.0f, kLightColour, ZARQ_LIGHT_MODE, &anchor, light);
}

// Follows one light from creation through many moves to destruction, counting the live lights at
// each stage.
void LightCreateMove(Case& c) {
    zarQEntityRef* light = nullptr;
    zarQEntityRef* const made = Light(c, {1, 2, 3}, &light);
    if (!c.Expect(light != nullptr && made == light, "the first call stored %p and returned %p, one light",
                  static_cast<void*>(light), static_cast<void*>(made)))
        return;
    c.Expect(c.engine.live_lights() == 1, "one light made: %zu alive", c.engine.live_lights());
    zarQEntityRef* const first = light;
    // Moves x from 1 to 50. An engine that made a light per call would end with 51 alive.
    for (int i = 0; i < 50; ++i) Light(c, {1.0f + float(i), 2, 3}, &light);
    // Comparing with the first handle catches an engine that destroys and remakes the light, which
    // the count alone would not show.
    c.Expect(light == first, "moving the light replaced it in the reference");
    c.Expect(c.engine.live_lights() == 1, "fifty moves of one light: %zu alive", c.engine.live_lights());
    // A light is destroyed like any other entity, through the world and not through a call of its
    // own.
    c.svc.zarQWorld_DestroyEntity(light);
    c.Expect(c.engine.live_lights() == 0, "the light destroyed: %zu alive", c.engine.live_lights());
}

// The reference decides which light is meant. Colour, radius and mode are the same for both, so
// the engine cannot tell the calls apart by them.
void LightTwoReferences(Case& c) {
    zarQEntityRef* one = nullptr;
    zarQEntityRef* two = nullptr;
    Light(c, {0, 0, 0}, &one);
    Light(c, {10, 0, 0}, &two);
    c.Expect(one != nullptr && two != nullptr && one != two, "two references hold %p and %p, not two lights",
             static_cast<void*>(one), static_cast<void*>(two));
    // Moves the first light while the second exists: the count must stay at 2, neither merged into
    // one nor grown to three.
    Light(c, {0, 5, 0}, &one);
    c.Expect(c.engine.live_lights() == 2, "two references: %zu lights alive", c.engine.live_lights());
    c.svc.zarQWorld_DestroyEntity(one);
    c.Expect(c.engine.live_lights() == 1, "one of two destroyed: %zu alive", c.engine.live_lights());
    c.svc.zarQWorld_DestroyEntity(two);
    c.Expect(c.engine.live_lights() == 0, "both destroyed: %zu alive", c.engine.live_lights());
}

// The plug-in's way: the light follows an entity, updated every frame, and
// goes with it.
struct Carried {
    // The slot handed to the engine on every update; the first update finds it null and so creates
    // the light.
    zarQEntityRef* light = nullptr;
    // The light as it was after the first update, against which the later ones are compared.
    zarQEntityRef* first = nullptr;
    // Once set it stays set, so a replacement in any frame can still be seen after the last one.
    bool replaced = false;
};

// Moves its entity and takes the light along on every update, and destroys the light when the
// entity receives DESTROY.
void CarryLight(Actor& actor, uint32_t message) {
    auto* const carried = static_cast<Carried*>(actor.context);
    if (message == ZARQMSG_UPDATE) {
        actor.entity->pos.x += 1.0f;
        D3DXVECTOR3 anchor = actor.entity->pos;
        actor.svc->zarQEffect_OmniLight2(&actor.entity->pos, 60.0f, kLightColour, ZARQ_LIGHT_MODE, &anchor,
                                         &carried->light);
        // Set before the comparison in the next line, so the update that creates the light does
        // not count as a replacement.
        if (carried->first == nullptr) carried->first = carried->light;
        carried->replaced = carried->replaced || carried->light != carried->first;
    } else if (message == ZARQMSG_DESTROY) {
        // Runs inside the destruction of the carrier, so one DestroyEntity is nested in another.
        // The slot is emptied afterwards and keeps no dead handle.
        actor.svc->zarQWorld_DestroyEntity(carried->light);
        carried->light = nullptr;
    }
}

void LightInFrames(Case& c) {
    Carried carried;
    Actor a;
    a.tag = 1;
    a.react = CarryLight;
    a.context = &carried;
    if (Spawn(c, &a) == nullptr) return;
    for (int frame = 0; frame < 10; ++frame) {
        c.engine.step_frame();
        // Leaves at the first bad frame, so a light that multiplies gives one failure with its
        // frame number and not one for each frame that follows.
        if (!c.Expect(c.engine.live_lights() == 1, "frame %d of a carried light: %zu lights alive", frame + 1,
                      c.engine.live_lights()))
            return;
    }
    c.Expect(!carried.replaced, "the light was replaced while it was moved");
    // Only the carrier is destroyed here. The light goes because CarryLight handles the DESTROY
    // message before this call returns.
    c.svc.zarQWorld_DestroyEntity(a.entity);
    c.Expect(c.engine.live_lights() == 0, "the carrier destroyed with its light: %zu lights alive",
             c.engine.live_lights());
    // Ten frames with UPDATE and RENDER make 20 messages, and DESTROY as the last one makes 21.
    c.Expect(MessagesTo(1).size() == 21 && MessagesTo(1).back() == ZARQMSG_DESTROY,
             "the carrier received %zu messages, not 10 frames' and DESTROY", MessagesTo(1).size());
}

// Compares exactly, without a tolerance: a stream's position is only stored and read back, with no
// arithmetic in between that could round it.
bool Same(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Two streams of one sound, as two flame streams of one class hold them.
struct Streams {
    int32_t sound = 0;
    zarQSoundStream* one = nullptr;
    zarQSoundStream* two = nullptr;
};

// Registers the sound once and queries it twice, so the cases release two streams but unregister a
// single sound. It returns false when a later step would have nothing to work on.
bool QueryTwo(Case& c, Streams* s) {
    s->sound = c.svc.zarQSound_RegisterSound(c.engine.sound_name, ZARQSOUND_CLASS);
    if (!c.Expect(s->sound != 0, "zarQSound_RegisterSound(\"%s\") gave 0", c.engine.sound_name)) return false;
    s->one = c.svc.zarQSound_QueryStream(s->sound, 0);
    s->two = c.svc.zarQSound_QueryStream(s->sound, 0);
    // The two must be separate objects even though they play the same sound, because each gets its
    // own position and is released on its own.
    return c.Expect(s->one != nullptr && s->two != nullptr && s->one != s->two,
                    "two streams of one sound are %p and %p", static_cast<void*>(s->one), static_cast<void*>(s->two));
}

// Checks how many streams are alive. What a stream is doing is left to StreamState, so this case
// needs no way to look inside one.
void StreamLife(Case& c) {
    Streams s;
    if (!QueryTwo(c, &s)) return;
    c.Expect(c.engine.live_streams() == 2, "two streams queried: %zu alive", c.engine.live_streams());
    const D3DXVECTOR3 muzzle = {10, 20, 30}, moved = {-4, 0.5f, 8};
    c.svc.zarQSound_SetStreamPosition(s.one, &muzzle);
    c.svc.zarQSound_PlayStream(s.one);
    c.svc.zarQSound_SetStreamPosition(s.one, &moved);
    c.svc.zarQSound_ReleaseStream(s.one);
    c.Expect(c.engine.live_streams() == 1, "one of two streams released: %zu alive", c.engine.live_streams());
    zarQSoundStream* const three = c.svc.zarQSound_QueryStream(s.sound, 0);
    // Compared only with the stream still held. The engine may give the new stream the address of
    // the released one, so that would not be a failure.
    c.Expect(three != nullptr && three != s.two, "a stream queried after a release is %p beside %p",
             static_cast<void*>(three), static_cast<void*>(s.two));
    c.Expect(c.engine.live_streams() == 2, "a third stream queried: %zu alive", c.engine.live_streams());
    c.svc.zarQSound_ReleaseStream(s.two);
    // Only released if it was created. The streams go first and the sound they play is
    // unregistered last.
    if (three != nullptr) c.svc.zarQSound_ReleaseStream(three);
    c.Expect(c.engine.live_streams() == 0, "every stream released: %zu alive", c.engine.live_streams());
    c.svc.zarQSound_UnregisterSound(s.sound);
}

// Reads the engine's own view of a stream: stream_state gives 0 for one that is silent, 1 for one
// that plays and -1 for one that is gone, and writes the position to at.
void StreamState(Case& c) {
    Streams s;
    if (!QueryTwo(c, &s)) return;
    D3DXVECTOR3 at = {};
    const D3DXVECTOR3 muzzle = {10, 20, 30}, moved = {-4, 0.5f, 8};
    c.svc.zarQSound_SetStreamPosition(s.one, &muzzle);
    c.Expect(c.engine.stream_state(s.one, &at) == 0, "a stream plays before zarQSound_PlayStream");
    // The position is already checked before the stream starts, so it must be stored when it is
    // set and not only when the stream plays.
    c.Expect(Same(at, muzzle), "a stream placed at (10 20 30) is at (%g %g %g)", double(at.x), double(at.y),
             double(at.z));
    c.svc.zarQSound_PlayStream(s.one);
    c.Expect(c.engine.stream_state(s.one, &at) == 1, "a stream does not play after zarQSound_PlayStream");
    c.svc.zarQSound_SetStreamPosition(s.one, &moved);
    // State and position are checked together, since a move must neither stop the stream nor be
    // put off until it is started again.
    c.Expect(c.engine.stream_state(s.one, &at) == 1 && Same(at, moved),
             "a playing stream moved to (-4 0.5 8) is at (%g %g %g)", double(at.x), double(at.y), double(at.z));
    // The second stream was not started, so it must still be silent although it shares its sound
    // with a playing one.
    c.Expect(c.engine.stream_state(s.two, &at) == 0, "the other stream plays too");
    c.svc.zarQSound_ReleaseStream(s.one);
    c.Expect(c.engine.stream_state(s.one, &at) == -1, "a released stream is still live");
    c.svc.zarQSound_ReleaseStream(s.two);
    c.svc.zarQSound_UnregisterSound(s.sound);
}

// The slot starts out null, so after a failed creation that leaves it alone the caller gets null
// back. The engine's answer goes out through result.
zarQShader* Create(Case& c, const char* name, int32_t* result) {
    zarQShader* slot = nullptr;
    *result = c.svc.zarQShader_CreateShader(name, 0, DEFAULT_TYPE, &slot, 0);
    return slot;
}

void ShaderCreateDestroy(Case& c) {
    int32_t made = 0, also = 0;
    zarQShader* slot = Create(c, c.engine.shader_name, &made);
    // The same name again into a second slot. The check does not ask for two different pointers,
    // so an engine may share one shader between them.
    zarQShader* second = Create(c, c.engine.shader_name, &also);
    if (!c.Expect(made != 0 && slot != nullptr && also != 0 && second != nullptr,
                  "creating \"%s\" twice gave %d with %p, %d with %p", c.engine.shader_name, made,
                  static_cast<void*>(slot), also, static_cast<void*>(second)))
        return;
    // Takes the address of the slot and not the shader, because the call has to set the slot to
    // null as well.
    const int32_t released = c.svc.zarQShader_DestroyShader(&slot);
    c.Expect(released != 0 && slot == nullptr, "destroying gave %d and left the slot %p", released,
             static_cast<void*>(slot));
    // The slot is null by now, so this call finds nothing to destroy and has to say so with 0.
    const int32_t again = c.svc.zarQShader_DestroyShader(&slot);
    c.Expect(again == 0 && slot == nullptr, "destroying an emptied slot gave %d", again);
    c.Expect(c.svc.zarQShader_DestroyShader(nullptr) == 0, "destroying through a null slot did not give 0");
    // Must still succeed after the first was destroyed. An engine that shares the shader has to
    // keep it until the last slot lets go.
    const int32_t other = c.svc.zarQShader_DestroyShader(&second);
    c.Expect(other != 0 && second == nullptr, "destroying the second gave %d", other);
}

void ShaderUnknown(Case& c) {
    int32_t result = -1;
    zarQShader* const slot = Create(c, "zarq-conformance-no-such-shader", &result);
    c.Expect(result == 0 && slot == nullptr, "an unknown shader gave %d and left the slot %p", result,
             static_cast<void*>(slot));
    // The name is a known one, so the 0 can only come from the missing slot.
    const int32_t no_slot = c.svc.zarQShader_CreateShader(c.engine.shader_name, 0, DEFAULT_TYPE, nullptr, 0);
    c.Expect(no_slot == 0, "creating into a null slot gave %d", no_slot);
}

// Passed to DrawTwo as its context. The shader is only borrowed: the case that made it also
// destroys it.
struct Drawer {
    zarQShader* shader;
    int32_t taken;
};

// Two sprites in each render, times set as the plug-in sets them.
void DrawTwo(Actor& actor, uint32_t message) {
    if (message != ZARQMSG_RENDER) return;
    auto* const d = static_cast<Drawer*>(actor.context);
    for (int i = 0; i < 2; ++i) {
        // The two sprites get the times 0 and 0.25, so the time changes between two sprites of the
        // same render.
        actor.svc->zarQShader_SetTime(0.25f * float(i));
        const int32_t taken =
            actor.svc->zarQShader_DrawSprite(d->shader, &actor.entity->pos, 8.0f, 0xFFFFC080u, 30.0f, 0, 1.0f);
        // Any nonzero answer counts as one sprite taken, whatever its value.
        d->taken += taken != 0 ? 1 : 0;
    }
    // The time is a setting that stays until the next call, so it is put back after the last
    // sprite here just as in the case itself.
    actor.svc->zarQShader_SetTime(-1.0f);
}

void ShaderDraw(Case& c) {
    int32_t made = 0;
    zarQShader* shader = Create(c, c.engine.shader_name, &made);
    if (!c.Expect(shader != nullptr, "\"%s\" gave no shader", c.engine.shader_name)) return;
    const D3DXVECTOR3 pos = {1, 2, 3};
    int32_t taken = 0;
    c.svc.zarQShader_SetTime(0.5f);
    for (int i = 0; i < 3; ++i)
        taken += c.svc.zarQShader_DrawSprite(shader, &pos, 4.0f, 0x80FFFFFFu, 45.0f, 0, 1.0f) != 0 ? 1 : 0;
    // Everything but the position is valid, so a refusal can only be due to the null.
    const int32_t null_pos = c.svc.zarQShader_DrawSprite(shader, nullptr, 4.0f, 0x80FFFFFFu, 0.0f, 0, 1.0f);
    c.svc.zarQShader_SetTime(-1.0f);
    c.Expect(taken == 3, "%d of 3 sprites were taken", taken);
    c.Expect(null_pos == 0, "a sprite without a position gave %d", null_pos);
    // Four sprites were offered and one refused. The engine's own count has to be 3, so the
    // refused one must not be counted.
    c.Expect(c.engine.sprites_taken() == 3, "three sprites and one without a position: %zu taken",
             c.engine.sprites_taken());
    Drawer drawer = {shader, 0};
    Actor a;
    a.react = DrawTwo;
    a.context = &drawer;
    if (Spawn(c, &a) == nullptr) return;
    c.engine.step_frame();
    // The frame has a count of its own: 2 is wanted, while a total carried on from the sprites
    // above would give 5.
    c.Expect(drawer.taken == 2 && c.engine.sprites_taken() == 2, "a render drawing two sprites: %d taken, %zu counted",
             drawer.taken, c.engine.sprites_taken());
    // The entity goes before the shader, so no render can reach DrawTwo with a shader that is
    // already destroyed.
    c.svc.zarQWorld_DestroyEntity(a.entity);
    c.svc.zarQShader_DestroyShader(&shader);
}

} // namespace

// Appends the light, sound and shader cases. sound.stream_state names in its fourth field the
// engine member it calls to look inside a stream; sound.streams covers the lifetimes without it.
void AddMediaCases(std::vector<CaseDef>* out) {
    out->insert(out->end(), {
        {"light.create_move", "a reference gets one light, moved by later calls, gone with DestroyEntity",
         LightCreateMove},
        {"light.two_references", "two references, two lights, destroyed one by one", LightTwoReferences},
        {"light.in_frames", "a light carried by an entity's updates stays one light and goes with it", LightInFrames},
        {"sound.streams", "streams of a registered sound are distinct and live until released", StreamLife},
        {"sound.stream_state", "a stream sounds from where it was placed and plays once started", StreamState,
         "stream_state"},
        {"shader.create_destroy", "a known shader fills its slot; destroying nulls it, once", ShaderCreateDestroy},
        {"shader.unknown", "an unknown name or a null slot gives 0 and no handle", ShaderUnknown},
        {"shader.draw", "sprites are taken with a position, refused without; a render's own count", ShaderDraw},
    });
}

} // namespace zarConformance
