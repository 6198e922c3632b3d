// server.h - the HTTP requests of flamer-tune, without any socket.
//
// TuneService answers one request at a time from any number of threads: the
// HTTP server (cpp-httplib in flamer_tune.cpp), the handler tests and the
// fuzzer all hand it the same plain Request and get a plain Response back.
// It never touches the engine or the plug-in: parameter writes and controls
// go to TuneSim as commands, reads come from TuneSim's snapshots.
//
// Stable interface (tests/fuzz/fuzz_http.cpp is written against it):
//   zarTune::Request  { method, path, query, headers, body }
//   zarTune::Response { status, content_type, body, headers, stream }
//   zarTune::TuneService(TuneSim&, ServiceConfig).Handle(const Request&) -> Response
// Handle never throws and never waits longer than SimOptions::command_wait_ms
// for the simulation: a command that has not run by then is answered 202
// {"queued": true, ...} and runs later, in order. A refusal needs no waiting:
// values are parsed before anything is queued.
//
// Every request is checked before it is routed, in this order:
//   Host    must be the served address and port ("127.0.0.1:8642", also
//           "localhost:8642" on the loopback; any IP literal with the port
//           when listening on every address): else 403 (DNS rebinding)
//   Origin  when present, must be "http://" + that Host: else 403 (cross-site)
//   token   every /api request carries it as ?token= or X-Zarq-Token: else 403
//   body    at most kMaxBody bytes: else 413
// Routes (JSON bodies; errors are {"error": "..."}):
//   GET  /                                the page
//   GET  /api/params                      every parameter: name, kind, value, default, saved (the
//                                         file's), group, applies ("now" | "reload"), pending, help, problem
//   POST /api/params/{name}   {"value":"text"}  200 {"name","value","generation"}; 400 nothing applied;
//                                         a value with applies "reload" waits (pending) for Reload
//   POST /api/reload                      last Release, then AddRef; {"ok","unresolved":[{"name","value",
//                                         "problem"}]}: the shader and sound names that did not resolve
//   POST /api/fire            {"on":bool}
//   POST /api/pause           [{"on":bool}]  toggles without a body
//   POST /api/step
//   POST /api/reset           [{"seed":N}]
//   POST /api/save                        Backup, then Save; 500 when the file cannot be written
//   GET  /api/backups                     {"settings", "backups":[{"name","time","bytes"}]}
//   GET  /api/backups/{name}/diff         {"name","diff":[{"name","backup","current"}]}
//   POST /api/backups/{name}/restore      all values or none
//   GET  /api/frame.png | /api/frame.jpg  the latest frame (X-Zarq-Frame, X-Zarq-Generation)
//   GET  /api/stream[?format=png]         multipart/x-mixed-replace: Response.stream is set and
//                                         the carrier sends StreamPart()s of WaitFrame()s
//   GET  /api/stats                       live figures (also sweep, aim_yaw, aim_pitch, stream_yaw), and loading (with loading_s, loading_what,
//                                         loading_estimate_s) while the class builds its pool; particles is
//                                         null for a class without the flamer's stream
//   GET  /api/audio                       the live view's sound: Response.stream and .audio are set and
//                                         the carrier sends TuneSim::Audio().Take()s (tune/audio.h)
// 503 answers carry Retry-After.
//   GET  /favicon.ico                     204 (the page carries its icon)
//   the editor's routes (aim, sweep, speed, burst, camera, lifetime, presets, record): tune/editor.h
//   the recovery file's (/api/recovery...): tune/recovery.h; slot B's (/api/b/...): tune/second_view.h
// Every route is in one table with its handler: tune/routes.cpp.
#ifndef TUNE_SERVER_H
#define TUNE_SERVER_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tune/sim.h"

namespace zarTune {

struct Request {
    std::string method;                         // "GET", "POST", ...
    std::string path;                           // percent-decoded, without the query
    std::map<std::string, std::string> query;   // decoded query parameters
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// A stream this server relays from another (tune/second_view.h): the
// socket, closed with the last copy of it, and the bytes read after its head.
struct RelaySource {
    int fd = -1;
    std::string first_bytes;
    RelaySource() = default;
    RelaySource(const RelaySource&) = delete;
    RelaySource& operator=(const RelaySource&) = delete;
    ~RelaySource();
};

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // besides Content-Type
    bool stream = false; // a frame stream: body is empty, parts follow
    bool audio = false;  // with stream: the parts are sound chunks (tune_audio.h), not frames
    std::shared_ptr<const RelaySource> relay; // with stream: the bytes to pass on, from another server
};

struct ServiceConfig {
    std::string token;         // required on every /api request
    std::string address;       // the address listened on, e.g. "127.0.0.1", "::1", "0.0.0.0"
    uint16_t port = 0;         // the port listened on
    std::string probe_program; // started with --probe for /api/lifetime (tune/probe.h); empty: none
};

struct ProbeCache;
class SecondView;

class TuneService {
public:
    static constexpr size_t kMaxBody = 64 * 1024;
    static constexpr const char* kBoundary = "zarqframe";

    TuneService(TuneSim& sim, ServiceConfig config);
    Response Handle(const Request& request) const;

    // One part of /api/stream for a frame, boundary line first.
    static std::string StreamPart(const Frame& frame, bool png);
    const ServiceConfig& Config() const { return config_; }

private:
    bool HostAllowed(const std::string& host) const;

    TuneSim& sim_;
    ServiceConfig config_;
    std::shared_ptr<ProbeCache> probe_; // the lifetime probe's last samples (tune/routes.h)
    std::shared_ptr<SecondView> second_; // slot B's simulation (tune/second_view.h)
};

// 32 lower-case hex digits from the kernel's random source; empty when it gives none.
std::string MakeToken();
// The page, as built from tools/tune/page/index.html.
const std::string& PageHtml();

} // namespace zarTune

#endif // TUNE_SERVER_H
