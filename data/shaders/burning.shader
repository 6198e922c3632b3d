// burning.shader - written by flamer-make-shaders; change the generator, not this file.
// A hit target's own small flames (the renderer draws them, not the flamer).
picture flame.png
blend additive
tile 64
variants 4
phases 8
tint 0xC0E05018
white_hot 0.2 // of the alpha: how much escapes the tint
