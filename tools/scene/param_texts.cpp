// param_texts.cpp - reading every record of a class as text.
#include "scene/param_texts.h"

#include <algorithm>

namespace zarScene {

std::vector<std::pair<std::string, std::string>> ParamTexts(zarObjClass* cls) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (int32_t i = 0; i < cls->param_count; ++i) {
        const zarParam* p = cls->GetParam(i);
        if (p == nullptr) continue;
        char text[ZAR_PATH_SIZE];
        p->GetValueText(text);
        texts.emplace_back(p->name, text);
    }
    return texts;
}

std::vector<std::string> ChangedParams(const std::vector<std::pair<std::string, std::string>>& before,
                                       const std::vector<std::pair<std::string, std::string>>& now) {
    std::vector<std::string> changed;
    for (const auto& entry : now) {
        const auto old = std::find_if(before.begin(), before.end(),
                                      [&](const std::pair<std::string, std::string>& b) { return b.first == entry.first; });
        if (old == before.end() || old->second != entry.second) changed.push_back(entry.first + " " + entry.second);
    }
    return changed;
}

} // namespace zarScene
