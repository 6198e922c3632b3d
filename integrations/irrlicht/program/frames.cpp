// frames.cpp - drawing into the render target and reading it back.
#include "frames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace flamerIrr {

// Draws a scene into a texture, then turns that texture's pixels into a PNG. The two steps are
// separate calls, and the drawing must come first because the writer saves whatever the target
// holds at that moment.
void DrawInto(irr::video::IVideoDriver* driver, irr::scene::ISceneManager* smgr, irr::video::ITexture* target,
              irr::video::SColor colour) {
    driver->beginScene(true, true, colour);
    driver->setRenderTarget(target, true, true, colour);
    smgr->drawAll();
    // Null makes the window's own buffer the target again, and the false flags leave it uncleared.
    driver->setRenderTarget(nullptr, false, false);
    driver->endScene();
}

bool WriteTargetPng(irr::video::IVideoDriver* driver, irr::video::ITexture* target, const std::string& path,
                    std::string* error) {
    void* pixels = target->lock(irr::video::ETLM_READ_ONLY);
    if (pixels == nullptr) {
        *error = path + ": the render target could not be read";
        return false;
    }
    // The first false makes the image copy the pixels, so the texture can be unlocked before the
    // file is written.
    irr::video::IImage* image =
        driver->createImageFromData(target->getColorFormat(), target->getSize(), pixels, false, false);
    target->unlock();
    // Irrlicht picks the writer by the name's extension.
    const std::string temporary = path.substr(0, path.size() - 4) + ".partial.png";
    const bool written = image != nullptr && driver->writeImageToFile(image, temporary.c_str());
    if (image != nullptr) image->drop();
    if (!written) {
        std::remove(temporary.c_str());
        *error = path + ": the PNG could not be written";
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace flamerIrr
