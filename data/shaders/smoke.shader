// smoke.shader - written by flamer-make-shaders; change the generator, not this file.
// Smoke: grey puffs lit a little from above, blended over by their alpha.
picture smoke.png
blend alpha
tile 64
variants 1
phases 1
tint 0xC0A0A0A0
