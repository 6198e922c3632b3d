// call_log.h - the call recorder's state: whether calls are recorded and the
// names of the engine functions called, in order; written by LogCall
// (engine_state.h) and call_log.cpp alone.
#ifndef ZAR_ENGINE_CALL_LOG_H
#define ZAR_ENGINE_CALL_LOG_H

#include <string>
#include <vector>

namespace zarEngine {

// Names are kept as the string literals they are and made strings only when
// the log is read, so recording a call costs one store.
struct CallRecords {
    std::vector<const char*> names;        // string literals of the engine's functions
    std::vector<std::string> resolved;     // names[0, resolved.size()) as strings
};

struct CallLogState {
    bool recording = true;
    bool call_log_on = true; // the call log alone may be off while the other records run
    CallRecords call_log;
};

} // namespace zarEngine

#endif // ZAR_ENGINE_CALL_LOG_H
