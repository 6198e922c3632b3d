// flamerRender.cpp - draws a flame stream's particles as sprites.
//
// Growth and fading are computed from age and lifetime alone
// (flamer_sprites.h); the pass reads the particles and changes nothing.
#include "flamer_sprites.h"
#include "wpFlamer.h"

void zarFlamerClass::RenderParticles(flamer_client* client) {
    const flamer_sprite_step sprites(*this);
    // Chain order, oldest first. The step is inlined into the walk, so that
    // what it reads of the class stays in registers across the engine's calls.
    StreamWalk(client, particle_pool,
               [&](const flamer_particle* p) __attribute__((always_inline)) { sprites.Draw(*p); });
    zarQShader_SetTime(-1.0f);
}
