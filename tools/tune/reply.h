// reply.h - the JSON answers every route of flamer-tune gives.
#ifndef TUNE_REPLY_H
#define TUNE_REPLY_H

#include <string>

#include <nlohmann/json.hpp>

#include "tune/server.h"

namespace zarTune {

// A JSON answer, never cached. Texts from a settings file need not be UTF-8:
// they are shown (replaced), not refused.
Response Json(int status, const nlohmann::json& j);
// {"error": message}; a 503 carries Retry-After.
Response Error(int status, const std::string& message);
// Taken, not yet run: the simulation is busy (building a large pool). 202.
Response Queued(nlohmann::json j);
// A body that must be a JSON object; an empty body is an empty object when
// empty_ok. False with *refusal set (400) otherwise.
bool ParseBody(const Request& request, bool empty_ok, nlohmann::json* out, Response* refusal);

} // namespace zarTune

#endif // TUNE_REPLY_H
