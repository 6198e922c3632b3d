// call_log.h - the call recorder's state: whether calls are recorded and the
// names of the engine functions called, in order.
#ifndef ZAR_ENGINE_CALL_LOG_H
#define ZAR_ENGINE_CALL_LOG_H

#include <string>
#include <vector>

namespace zarEngine {

struct CallLogState {
    bool recording = true;
    std::vector<std::string> call_log;
};

} // namespace zarEngine

#endif // ZAR_ENGINE_CALL_LOG_H
