// flame2.shader - written by flamer-make-shaders; change the generator, not this file.
// Flame: turbulent additive fire, white-yellow while young, cooling to orange and red.
picture flame.png
blend additive
tile 64
variants 4
phases 8
tint 0xFFFFB060
white_hot 0.7 // of the alpha: how much escapes the tint
