// variables.h - the named engine variables' state.
#ifndef ZAR_ENGINE_VARIABLES_H
#define ZAR_ENGINE_VARIABLES_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarEngine {

struct VariablesState {
    // Named variables: id i lives at values[i - 1].
    std::unordered_map<std::string, int32_t> var_ids;
    std::vector<int32_t> var_values;
};

} // namespace zarEngine

#endif // ZAR_ENGINE_VARIABLES_H
