// frames.h - pictures read back from a render-target texture, written as PNG.
//
// Under Xvfb a screenshot of the front buffer comes back black, so the scene
// is drawn into a texture and the texture is read.
#ifndef ZAR_IRR_PROGRAM_FRAMES_H
#define ZAR_IRR_PROGRAM_FRAMES_H

#include <string>

#include <irrlicht.h>

namespace flamerIrr {

// Draws the scene into target (cleared to colour) and shows nothing.
void DrawInto(irr::video::IVideoDriver* driver, irr::scene::ISceneManager* smgr, irr::video::ITexture* target,
              irr::video::SColor colour);
// Writes the target's pixels to path (a .png name) through a temporary name;
// false with "path: reason" in *error.
bool WriteTargetPng(irr::video::IVideoDriver* driver, irr::video::ITexture* target, const std::string& path,
                    std::string* error);

} // namespace flamerIrr

#endif // ZAR_IRR_PROGRAM_FRAMES_H
