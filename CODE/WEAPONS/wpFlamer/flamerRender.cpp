// flamerRender.cpp - draws a flame stream's particles as sprites.
//
// Growth and fading are computed from age and lifetime alone
// (flamer_sprites.h); the pass reads the particles and changes nothing.
#include "flamer_sprites.h"
#include "wpFlamer.h"

void zarFlamerClass::RenderParticles(flamer_client* client) {
    const flamer_sprite_step sprites(*this);
    // Chain order, oldest first.
    StreamWalk(client, particle_pool, [&](const flamer_particle* p) { sprites.Draw(*p); });
    zarQShader_SetTime(-1.0f);
}
