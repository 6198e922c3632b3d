// burning_smoke.shader - written by flamer-make-shaders; change the generator, not this file.
// A hit target's own smoke (the renderer draws it, not the flamer).
picture smoke.png
blend alpha
tile 64
variants 1
phases 1
tint 0xC0585250
