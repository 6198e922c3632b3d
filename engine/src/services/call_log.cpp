// call_log.cpp - the call recorder's switches and the log as the host reads it.
#include "engine_state.h"

using namespace zarEngine;

namespace zarHost {

void SetRecording(bool on) { S().recording = on; }
void SetCallLog(bool on) { S().call_log_on = on; }

const std::vector<std::string>& CallLog() {
    CallRecords& log = S().call_log;
    for (size_t i = log.resolved.size(); i < log.names.size(); ++i) log.resolved.emplace_back(log.names[i]);
    return log.resolved;
}

} // namespace zarHost
