// param_texts.h - a class's parameter records as text, and what changed between two readings.
#ifndef ZAR_SCENE_PARAM_TEXTS_H
#define ZAR_SCENE_PARAM_TEXTS_H

#include <string>
#include <utility>
#include <vector>

#include <zarq/host/zarQParamCatalog.h>
#include <zarq/zarQHost.h>

namespace zarScene {

// Every record of the class as (name, value text), in list order (the loader's).
using zarHost::ParamTexts;
// The records of now whose text differs from before, as "name value".
std::vector<std::string> ChangedParams(const std::vector<std::pair<std::string, std::string>>& before,
                                       const std::vector<std::pair<std::string, std::string>>& now);

} // namespace zarScene

#endif // ZAR_SCENE_PARAM_TEXTS_H
