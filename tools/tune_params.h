// tune_params.h - how the tuning page groups and explains the flamer's parameters.
#ifndef TUNE_PARAMS_H
#define TUNE_PARAMS_H

#include <string>
#include <vector>

namespace tune {

struct ParamMeta {
    std::string group;      // one of Groups()
    bool on_reload = false; // takes effect when the tuner reloads the class (not at once)
    std::string when;       // when a change takes effect, as the table says it
    std::string help;       // what it does, one line
};

// The groups in the order the page shows them.
const std::vector<std::string>& Groups();
// What is known of the named parameter (compared without regard to case);
// a name nobody described goes to the last group.
ParamMeta LookupParamMeta(const std::string& name);

} // namespace tune

#endif // TUNE_PARAMS_H
