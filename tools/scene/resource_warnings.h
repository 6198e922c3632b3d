// resource_warnings.h - what a class asked the engine for and did not get, said
// once on stderr by every tool in the same words. The plug-in stays silent
// about a name the engine cannot serve; the host says it.
#ifndef ZAR_SCENE_RESOURCE_WARNINGS_H
#define ZAR_SCENE_RESOURCE_WARNINGS_H

#include <cstddef>
#include <string>
#include <vector>

#include <zarq/zarQHost.h>

namespace zarScene {

class Scene;

// One line per sound the class registered, since the first_event-th of
// zarHost::SoundEvents(), that the engine could not load from its sound
// folders, naming the record that holds it and the engine's reason:
// "beam_sound names "x", a sound the engine cannot load (no x.wav, .flac or
// .ogg in DIR): nothing is heard of it". None when no sound folder is set
// (every sound silent by choice).
std::vector<std::string> UnknownSoundWarnings(zarObjClass* cls, size_t first_event);

// Every such line of a scene that has begun: unknown shaders, sounds that
// cannot be loaded, shader pictures that cannot be read.
std::vector<std::string> ResourceWarnings(const Scene& scene);

// "program: warning: line" on stderr, one line each.
void PrintWarnings(const char* program, const std::vector<std::string>& lines);

} // namespace zarScene

#endif // ZAR_SCENE_RESOURCE_WARNINGS_H
