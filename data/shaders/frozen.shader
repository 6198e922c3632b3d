// frozen.shader - written by flamer-make-shaders; change the generator, not this file.
// Flame that struck something: glowing specks drifting apart as the shader time runs.
picture embers.png
blend additive
tile 64
variants 4
phases 8
tint 0xFFFF6020
white_hot 0.7 // of the alpha: how much escapes the tint
