// fuzz_http - bytes as requests to flamer-tune's handlers, without a socket:
// TuneService over a running TuneSim with the built wp_flamer.so.
//
// Input: byte 0 picks the method and which of Host, Origin and token are
// right; byte 1 picks a route the rest of the path is appended to; then
// newline-separated fields: path suffix, query ("k=v&k=v"), one extra header
// ("name: value"), and the body (everything after the third newline).
// The whole input is also read as a request's head off the wire (tune/wire.h).
// Whatever the bytes: no crash or sanitizer report, a status from 100 to 599,
// JSON bodies that parse, 403 for an /api request without the token, a frame
// stream only from /api/stream and a sound stream only from /api/audio, no
// parameter value changed by a request that was refused, and a parameter
// write that succeeds changes its own value alone to the text it answers with.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>


#include <nlohmann/json.hpp>

#include "scratch_folder.h"
#include "tune/server.h"
#include "tune/sim.h"
#include "tune/wire.h"

namespace {

const char kToken[] = "00112233445566778899aabbccddeeff";
const char kHost[] = "127.0.0.1:8642";

const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", ""};
const char* const kRoutes[] = {"/",           "/index.html",   "/api/params",  "/api/params/",
                               "/api/reload", "/api/fire",     "/api/pause",   "/api/step",
                               "/api/reset",  "/api/save",     "/api/backups", "/api/backups/",
                               "/api/frame.png", "/api/frame.jpg", "/api/stream", "/api/stats",
                               "/api",        "",              "/api/params/count", "/api/params/shader1",
                               "/api/audio"};

std::string g_folder;
zarTune::TuneSim* g_sim = nullptr;
zarTune::TuneService* g_service = nullptr;

[[noreturn]] void Broken(const char* what, const zarTune::Request& r, const zarTune::Response& out) {
    std::fprintf(stderr, "fuzz_http: %s\n  %s %s -> %d %s\n  %.300s\n", what, r.method.c_str(), r.path.c_str(),
                 out.status, out.content_type.c_str(), out.body.c_str());
    std::abort();
}

// The next field up to a newline (consumed) or the end.
std::string Field(const std::string& bytes, size_t* pos) {
    if (*pos >= bytes.size()) return std::string();
    const size_t end = bytes.find('\n', *pos);
    const std::string field = bytes.substr(*pos, end == std::string::npos ? std::string::npos : end - *pos);
    *pos = end == std::string::npos ? bytes.size() : end + 1;
    return field;
}

void Shutdown() {
    delete g_service;
    g_service = nullptr;
    if (g_sim != nullptr) g_sim->Stop();
    delete g_sim;
    g_sim = nullptr;
    zarTest::RemoveScratchFolder(g_folder);
}

std::map<std::string, std::string> Values() {
    std::map<std::string, std::string> values;
    for (const zarTune::ParamInfo& p : g_sim->Params()) values[p.name] = p.value;
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = zarTest::MakeScratchFolder("fuzz_http");
    if (g_folder.empty()) {
        std::fprintf(stderr, "fuzz_http: no scratch folder\n");
        std::abort();
    }
    zarTune::SimOptions options;
    options.plugin_path = WP_FLAMER_SO;
    options.settings_path = g_folder + "/flamer.txt";
    options.start_settings_path = TUNE_START_SETTINGS;
    options.width = 64;
    options.height = 36;
    options.frame_ms = 1;
    g_sim = new zarTune::TuneSim;
    std::string error;
    if (!g_sim->Open(options, &error)) {
        std::fprintf(stderr, "fuzz_http: %s\n", error.c_str());
        std::abort();
    }
    g_sim->Start();
    zarTune::ServiceConfig config;
    config.token = kToken;
    config.address = "127.0.0.1";
    config.port = 8642;
    g_service = new zarTune::TuneService(*g_sim, config);
    std::atexit(Shutdown);
    return 0;
}

// The bytes as they would come off the wire: a head is read or refused with
// a status the front answers, and a head read has a path and a body in bounds.
void CheckWire(const std::string& wire) {
    const size_t end = zarTune::HeadEnd(wire);
    if (end == 0) return;
    const zarTune::WireHead head = zarTune::ParseHead(wire, end, zarTune::TuneService::kMaxBody);
    const int s = head.status;
    const bool known = s == 0 || s == 400 || s == 411 || s == 413 || s == 505;
    const bool sound = s != 0 || (!head.request.path.empty() && head.request.path[0] == '/' &&
                                  head.body_bytes <= zarTune::TuneService::kMaxBody);
    if (!known || !sound || (s != 0 && head.error.empty())) {
        std::fprintf(stderr, "fuzz_http: head read as %d (%s)\n", s, head.error.c_str());
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckWire(std::string(reinterpret_cast<const char*>(data), size));
    if (size < 2) return 0;
    const uint8_t control = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    size_t pos = 0;

    zarTune::Request r;
    r.method = kMethods[control & 7u];
    const bool host_ok = (control & 0x08u) == 0;
    const bool token_ok = (control & 0x10u) == 0;
    const bool origin = (control & 0x20u) != 0;
    const bool token_in_query = (control & 0x40u) != 0;
    r.path = std::string(kRoutes[data[1] % (sizeof kRoutes / sizeof kRoutes[0])]) + Field(bytes, &pos);

    // Query: k=v pairs split at '&'.
    const std::string query = Field(bytes, &pos);
    for (size_t at = 0; at <= query.size();) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        const size_t eq = pair.find('=');
        if (!pair.empty()) r.query[pair.substr(0, eq)] = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        at = end + 1;
    }
    r.headers["host"] = host_ok ? kHost : "evil.example:8642";
    if (origin) r.headers["origin"] = std::string("http://") + r.headers["host"];
    if (token_ok) {
        if (token_in_query)
            r.query["token"] = kToken;
        else
            r.headers["x-zarq-token"] = kToken;
    }
    // One extra header; a name in lower case, as the carrier hands them over.
    const std::string header = Field(bytes, &pos);
    const size_t colon = header.find(':');
    if (colon != std::string::npos) {
        std::string name = header.substr(0, colon);
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        r.headers[name] = header.substr(colon + 1 < header.size() && header[colon + 1] == ' ' ? colon + 2 : colon + 1);
    }
    if (pos < bytes.size()) r.body = bytes.substr(pos);

    const std::map<std::string, std::string> before = Values();
    const zarTune::Response out = g_service->Handle(r);
    const std::map<std::string, std::string> after = Values();

    if (out.status < 100 || out.status > 599) Broken("status out of range", r, out);
    if (out.content_type.rfind("application/json", 0) == 0 && !nlohmann::json::accept(out.body))
        Broken("a JSON response that does not parse", r, out);
    const bool api = r.path == "/api" || r.path.rfind("/api/", 0) == 0;
    const auto given = r.query.find("token");
    const std::string token =
        given != r.query.end() ? given->second : (r.headers.count("x-zarq-token") ? r.headers["x-zarq-token"] : "");
    const bool bad_host = r.headers["host"] == "evil.example:8642";
    if ((bad_host || (api && token != kToken)) && out.status != 403) Broken("a refused request got through", r, out);
    const bool stream_route = r.path == "/api/stream" || r.path == "/api/audio";
    if (out.stream && (!stream_route || out.status != 200)) Broken("a stream from another route", r, out);
    if (out.audio != (out.stream && r.path == "/api/audio")) Broken("sound chunks from another route", r, out);
    if (out.status >= 400 && after != before) Broken("a refused request changed parameter values", r, out);
    if (out.status == 200 && r.method == "POST" && r.path.rfind("/api/params/", 0) == 0) {
        const nlohmann::json answer = nlohmann::json::parse(out.body, nullptr, false);
        if (!answer.is_object() || !answer.contains("name") || !answer["name"].is_string() ||
            !answer.contains("value") || !answer["value"].is_string())
            Broken("a parameter write answered without its name and value", r, out);
        const std::string name = answer["name"].get<std::string>();
        std::map<std::string, std::string> expected = before;
        if (expected.count(name) == 0) Broken("a parameter write answered with a name no record has", r, out);
        expected[name] = answer["value"].get<std::string>();
        if (after != expected) Broken("a parameter write changed other values or not its own", r, out);
    }
    return 0;
}
