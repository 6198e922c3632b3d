// lights.h - the record of light calls; the lights themselves are entities.
#ifndef ZAR_ENGINE_LIGHTS_H
#define ZAR_ENGINE_LIGHTS_H

#include <vector>

#include <zarq/host/zarEngineHost.h>

namespace zarEngine {

struct LightsState {
    std::vector<zarHost::LightCall> light_calls;
};

} // namespace zarEngine

#endif // ZAR_ENGINE_LIGHTS_H
