// flame2.shader - written by flamer-make-shaders; change the generator, not this file.
// Flame: turbulent additive fire, yellow-white while young, breaking up into curling orange and red tongues.
picture flame.png
blend additive
tile 64
variants 4
phases 8
tint 0xFFFFB060
white_hot 0.45 // of the alpha: how much escapes the tint
