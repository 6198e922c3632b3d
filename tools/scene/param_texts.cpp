// param_texts.cpp - what changed between two readings of a class's records.
#include "scene/param_texts.h"

#include <algorithm>

namespace zarScene {

// Matches records by name, not by position, and keeps the order of now. A record that is new in
// now counts as changed; one found only in before is not reported. Equality is of the text, so "1"
// and "1.0" differ.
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
