// reply.cpp - the JSON answers of flamer-tune's routes.
#include "tune/reply.h"

namespace zarTune {

using json = nlohmann::json;

Response Json(int status, const json& j) {
    Response r;
    r.status = status;
    r.content_type = "application/json";
    // With the library's default handler, dump throws on invalid UTF-8; replace writes a
    // substitute character instead.
    r.body = j.dump(-1, ' ', false, json::error_handler_t::replace);
    r.headers.push_back({"Cache-Control", "no-store"});
    return r;
}

Response Error(int status, const std::string& message) {
    Response r = Json(status, json{{"error", message}});
    if (status == 503) r.headers.push_back({"Retry-After", "1"});
    return r;
}

Response Queued(json j) {
    // j is the function's own copy, so the mark does not reach the caller's object. It must be an
    // object or null, since the library throws when other kinds are indexed by a name.
    j["queued"] = true;
    return Json(202, j);
}

bool ParseBody(const Request& request, bool empty_ok, json* out, Response* refusal) {
    if (request.body.empty() && empty_ok) {
        *out = json::object();
        return true;
    }
    *out = json::parse(request.body, nullptr, false);
    // The parser is told not to throw and returns a discarded value for bad text. Valid JSON such
    // as [1] or 5 is refused here too, so handlers can look up names at once.
    if (out->is_discarded() || !out->is_object()) {
        *refusal = Error(400, "the body is not a JSON object");
        return false;
    }
    return true;
}

} // namespace zarTune
