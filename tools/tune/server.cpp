// server.cpp - checks, routes and JSON of flamer-tune's requests.
#include "tune/server.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "tune/backups.h"
#include "tune/reply.h"
#include "tune/routes.h"
#include "tune/second_view.h"
#include "tune_page_html.h"
#include "scene/param_catalog.h"

namespace zarTune {

using json = nlohmann::json;

namespace {

// A kind missing from this switch still reaches the page as "other", and ParamJson sends the raw
// number beside it as kind_id, so a new kind degrades to a generic label rather than an error.
const char* KindName(int32_t kind) {
    switch (kind) {
    case PARAM_STRING: return "string";
    case PARAM_INT: return "int";
    case PARAM_FLOAT: return "float";
    case PARAM_COLOR: return "color";
    case PARAM_VEC2: return "vec2";
    case PARAM_VEC3: return "vec3";
    case PARAM_VEC4: return "vec4";
    case PARAM_VEC5: return "vec5";
    case PARAM_IVEC2: return "ivec2";
    case PARAM_IVEC3: return "ivec3";
    case PARAM_IVEC4: return "ivec4";
    case PARAM_IVEC5: return "ivec5";
    case PARAM_CUSTOM: return "custom";
    default: return "other";
    }
}

// Equal texts in time independent of where they first differ.
bool SameSecret(const std::string& a, const std::string& b) {
    // An empty first text never matches, even against another empty one. When MakeToken fails and
    // its empty result is used as the configured token, every /api request is therefore refused
    // instead of every one passing.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    // Each differing byte leaves bits set in diff and the loop has no early exit, so its length
    // depends only on the size of the text.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The lookup is exact and the map holds lower-case names, so callers must pass lower case. A
// missing header and an empty one both come back as empty text; HasHeader tells them apart where
// that matters.
std::string Header(const Request& request, const std::string& name) {
    const auto it = request.headers.find(name);
    return it != request.headers.end() ? it->second : std::string();
}

bool HasHeader(const Request& request, const std::string& name) {
    return request.headers.find(name) != request.headers.end();
}

// Splits "host:port" or "[v6]:port"; false without a port.
bool SplitHostPort(const std::string& text, std::string* host, std::string* port) {
    // The brackets are dropped here: "[::1]:8642" has its ']' at index 4 and the ':' at 5, giving
    // host "::1" and port "8642". HostAllowed can then compare the host with the configured
    // address, which is written without brackets.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        *host = text.substr(1, close - 1);
        *port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        // More than one colon means an IPv6 address without brackets, where the port can't be told
        // from the last group, so "::1" is refused here.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        *host = text.substr(0, colon);
        *port = text.substr(colon + 1);
    }
    return !host->empty() && !port->empty();
}

bool IsIpLiteral(const std::string& host) {
    // Sixteen bytes hold an IPv6 address, the larger of the two results. The parsed value is
    // discarded; only inet_pton's return of 1, meaning a valid literal, counts, and a host name
    // such as "localhost" gives 0 for both families.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

json ParamJson(const ParamInfo& p) {
    // The keys are always present: a parameter without a design or valid range gets null there,
    // from the empty json(), so a reader must test for null before taking min or max.
    return json{{"name", p.name},
                {"kind", KindName(p.kind)},
                {"kind_id", p.kind},
                {"value", p.value},
                {"default", p.default_value},
                {"group", p.group},
                {"applies", p.on_reload ? "reload" : "now"},
                {"when", p.when},
                {"pending", p.reload_pending},
                {"help", p.help},
                {"design", p.meta.has_design ? json{{"min", p.meta.design_min}, {"max", p.meta.design_max}} : json()},
                {"valid", p.meta.has_valid ? json{{"min", p.meta.valid_min}, {"max", p.meta.valid_max}} : json()},
                {"flag", p.meta.flag},
                {"unit_bytes", p.meta.unit_bytes},
                {"text_size", p.meta.text_size},
                {"saved", p.saved},
                {"problem", p.problem}};
}

// Figures that don't exist yet are sent as null rather than zero: particles without a flame
// stream, and stream_yaw until a stream has been seen. The width is widened before the
// multiplication because a product such as 65536 * 65536 doesn't fit in 32 bits.
json StatsJson(const SimStats& s, uint32_t width, uint32_t height) {
    json targets = json::array();
    for (const TargetStats& t : s.targets) targets.push_back({{"name", t.name}, {"hits", t.hits}, {"damage", t.damage}});
    return json{{"frame", s.frame},         {"scene_frame", s.scene_frame}, {"rendered", s.rendered},
                {"particles", s.flame_stream ? json(s.particles) : json(nullptr)}, {"sprites", s.sprites},         {"lights", s.lights},
                {"targets", targets},       {"sim_ms", s.sim_ms},           {"render_ms", s.render_ms},
                {"fps", s.fps},             {"paused", s.paused},           {"firing", s.firing},
                {"seed", s.seed},           {"generation", s.generation},   {"watched", s.watched},
                {"loading", s.loading},     {"loading_s", s.loading_s},     {"loading_what", s.loading_what},
                {"loading_estimate_s", s.loading_estimate_s},
                {"queued", s.queued},   {"sweep", s.sweep}, {"aim_yaw", s.aim_yaw}, {"aim_pitch", s.aim_pitch},
                {"stream_yaw", s.stream_seen ? json(s.stream_yaw) : json(nullptr)},
                {"saves", s.saves},
                {"slow", s.slow}, {"steps_per_second", s.steps_per_second}, {"burst_left", s.burst_left},
                {"camera", {{"yaw", s.orbit.yaw}, {"pitch", s.orbit.pitch}, {"zoom", s.orbit.zoom}}},
                {"budget", {{"sprite_pixels", s.sprite_pixels}, {"view_pixels", static_cast<uint64_t>(width) * height},
                            {"light_budget", kLightBudget}}},
                {"last_save", {{"ok", s.last_save_ok}, {"error", s.last_save_error}, {"backup", s.last_save_backup}}}};
}

Response OutcomeResponse(const zarTune::Outcome& o, const char* state_name) {
    // Queued is tested before ok, since a command still waiting has no result to report and gets
    // the 202 form.
    if (o.queued) return Queued(json{{"ok", true}});
    // The two kinds of failure are told apart by the exact error text, so this literal must stay
    // identical to the one the simulation reports. A match gives 503, a passing condition; any
    // other text gives 409.
    if (!o.ok) return Error(o.error == "the simulation is not taking commands now" ? 503 : 409, o.error);
    json j{{"ok", true}};
    if (state_name != nullptr) j[state_name] = o.state;
    return Json(200, j);
}

Response FrameResponse(const std::shared_ptr<const Frame>& frame, bool png) {
    if (!frame) return Error(503, "no frame yet");
    Response r;
    r.content_type = png ? "image/png" : "image/jpeg";
    // The JPEG is already stored in the frame and is only copied, while a PNG is encoded anew for
    // each request. An empty result from either becomes a 500 instead of an empty picture.
    const std::vector<uint8_t> bytes = png ? zarHost::EncodePng(frame->image) : frame->jpeg;
    if (bytes.empty()) return Error(500, "the frame could not be encoded");
    r.body.assign(bytes.begin(), bytes.end());
    r.headers.push_back({"Cache-Control", "no-store"});
    r.headers.push_back({"X-Zarq-Frame", std::to_string(frame->seq)});
    r.headers.push_back({"X-Zarq-Generation", std::to_string(frame->generation)});
    return r;
}

} // namespace

// sim is held by reference and must outlive the service. The probe cache and the second view are
// behind shared pointers, so copies of a service share them, and the const Handle can still pass
// them to handlers that change them.
TuneService::TuneService(TuneSim& sim, ServiceConfig config)
    : sim_(sim), config_(std::move(config)), probe_(std::make_shared<ProbeCache>()),
      second_(std::make_shared<SecondView>()) {}

bool TuneService::HostAllowed(const std::string& host_header) const {
    std::string host, port;
    if (!SplitHostPort(host_header, &host, &port)) return false;
    // The port is compared as text, so "08642" doesn't match 8642. A missing Host header arrives
    // as empty text and has already failed the split above.
    if (port != std::to_string(config_.port)) return false;
    if (host == config_.address) return true;
    const bool loopback = config_.address == "127.0.0.1" || config_.address == "::1";
    // The name "localhost" is accepted only while listening on a loopback address. When listening
    // on every address it is refused, because the last test takes nothing but IP literals.
    if (loopback && host == "localhost") return true;
    // Every address: only IP literals, which no DNS answer can rebind.
    const bool any = config_.address == "0.0.0.0" || config_.address == "::";
    return any && IsIpLiteral(host);
}

Response TuneService::Handle(const Request& request) const {
    if (!HostAllowed(Header(request, "host"))) return Error(403, "the Host is not this server's address and port");
    // Presence is tested separately so that a request without Origin passes, while one that is
    // present but empty, or the text "null", is compared and refused.
    if (HasHeader(request, "origin") && Header(request, "origin") != "http://" + Header(request, "host"))
        return Error(403, "cross-site requests are refused");
    // The trailing slash in the prefix keeps a path such as "/apix" from counting as an API path.
    // The page and its icon are outside this test and need no token.
    const bool api = request.path == "/api" || request.path.rfind("/api/", 0) == 0;
    if (api) {
        const auto q = request.query.find("token");
        // A token in the query wins over the header even when it is empty or wrong; the header is
        // read only if the query has no token at all.
        const std::string token = q != request.query.end() ? q->second : Header(request, "x-zarq-token");
        if (!SameSecret(token, config_.token)) return Error(403, "missing or wrong token");
    }
    if (request.body.size() > kMaxBody) return Error(413, "the body is larger than 64 KB");
    try {
        // The context lends references and a raw pointer to what this service owns, so a handler
        // must not keep them beyond the service's life.
        return RouteRequest(RouteContext{sim_, config_, *probe_, second_.get()}, request);
    } catch (const std::exception& e) {
        return Error(500, std::string("internal error: ") + e.what());
    } catch (...) {
        return Error(500, "internal error");
    }
}

Response PageRoute(const RouteContext&, const Request&, const std::string&) {
    Response r;
    r.content_type = "text/html; charset=utf-8";
    r.body = PageHtml();
    r.headers.push_back({"Cache-Control", "no-store"});
    // The API accepts its token in a URL, and this header keeps the page's own URL out of the
    // Referer of anything it requests.
    r.headers.push_back({"Referrer-Policy", "no-referrer"});
    r.headers.push_back({"X-Frame-Options", "DENY"});
    r.headers.push_back({"X-Content-Type-Options", "nosniff"});
    // Everything not listed is blocked: scripts and styles must be inline in the page, and its
    // requests can go only to this server. A page change that loads a separate script file or
    // contacts another host needs this policy changed too.
    r.headers.push_back({"Content-Security-Policy",
                         "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                         "img-src 'self' blob: data:; connect-src 'self'; frame-ancestors 'none'"});
    return r;
}

// The page carries its icon inline; a browser that asks anyway gets no content, not a 404.
Response FaviconRoute(const RouteContext&, const Request&, const std::string&) {
    Response r;
    r.status = 204;
    r.headers.push_back({"Cache-Control", "max-age=86400"});
    return r;
}

Response ListParamsRoute(const RouteContext& context, const Request&, const std::string&) {
    // The change number is read first: the list is at least that new, so a
    // page never takes an older list for a newer one.
    const uint64_t generation = context.sim.Stats().generation;
    json params = json::array();
    for (const ParamInfo& p : context.sim.Params()) params.push_back(ParamJson(p));
    return Json(200, json{{"params", params}, {"groups", context.sim.Catalog().Groups()}, {"generation", generation}});
}

Response SetParamRoute(const RouteContext& context, const Request& request, const std::string& name) {
    json body;
    Response refusal;
    if (!ParseBody(request, false, &body, &refusal)) return refusal;
    const auto value = body.find("value");
    // The value must be JSON text even for numeric parameters, since SetParam takes text:
    // {"value":"3"} is accepted and {"value":3} gets a 400.
    if (value == body.end() || !value->is_string()) return Error(400, "the body needs \"value\" as a string");
    const SetResult r = context.sim.SetParam(name, value->get<std::string>());
    switch (r.status) {
    case SetResult::Ok: return Json(200, json{{"name", r.name}, {"value", r.value}, {"generation", r.generation}});
    case SetResult::Queued: return Queued(json{{"name", r.name}, {"value", r.value}, {"generation", r.generation}});
    case SetResult::UnknownName:
    case SetResult::Refused: return Error(400, r.error);
    // Only an unavailable simulation leaves the switch, for the 503 below. An unknown name is
    // answered with 400, like a refused value.
    case SetResult::Unavailable: break;
    }
    return Error(503, r.error);
}

Response ReloadRoute(const RouteContext& context, const Request&, const std::string&) {
    const Outcome o = context.sim.Reload();
    Response r = OutcomeResponse(o, nullptr);
    // Only a reload that has already run can list its unresolved names. A queued or failed one
    // returns the plain answer.
    if (!o.ok || o.queued) return r;
    // The names that did not resolve, beside their fields on the page.
    json unresolved = json::array();
    for (const NameProblem& n : o.unresolved)
        unresolved.push_back({{"name", n.param}, {"value", n.value}, {"problem", n.problem}});
    return Json(200, json{{"ok", true}, {"unresolved", unresolved}});
}

Response FireRoute(const RouteContext& context, const Request& request, const std::string&) {
    json body;
    Response refusal;
    if (!ParseBody(request, false, &body, &refusal)) return refusal;
    const auto on = body.find("on");
    if (on == body.end() || !on->is_boolean()) return Error(400, "the body needs \"on\" as true or false");
    return OutcomeResponse(context.sim.SetFiring(on->get<bool>()), "firing");
}

Response PauseRoute(const RouteContext& context, const Request& request, const std::string&) {
    json body;
    Response refusal;
    if (!ParseBody(request, true, &body, &refusal)) return refusal;
    const auto on = body.find("on");
    if (on != body.end() && !on->is_boolean()) return Error(400, "\"on\" must be true or false");
    // The three-way argument is 1 to pause, 0 to resume and -1 to toggle when "on" is absent. An
    // explicit null counts as present and was refused above.
    return OutcomeResponse(context.sim.SetPaused(on == body.end() ? -1 : on->get<bool>() ? 1 : 0), "paused");
}

Response StepRoute(const RouteContext& context, const Request&, const std::string&) {
    return OutcomeResponse(context.sim.Step(), "paused");
}

Response ResetRoute(const RouteContext& context, const Request& request, const std::string&) {
    json body;
    Response refusal;
    if (!ParseBody(request, true, &body, &refusal)) return refusal;
    // Without a "seed" in the body, the current one is reused, so a plain reset starts again from
    // the same seed.
    uint32_t seed = context.sim.Stats().seed;
    const auto s = body.find("seed");
    if (s != body.end()) {
        // The type test must come first, because reading text as a number would throw and end as a
        // 500. A fraction such as 3.0 is refused, as is 4294967296, which would wrap to 0 in the
        // cast below.
        if (!s->is_number_integer() || s->get<int64_t>() < 0 || s->get<int64_t>() > 0xFFFFFFFFll)
            return Error(400, "\"seed\" must be a whole number from 0 to 4294967295");
        seed = static_cast<uint32_t>(s->get<int64_t>());
    }
    zarTune::Outcome o = context.sim.Reset(seed);
    Response r = OutcomeResponse(o, nullptr);
    if (o.ok) r = Json(200, json{{"ok", true}, {"seed", seed}});
    return r;
}

Response SaveRoute(const RouteContext& context, const Request&, const std::string&) {
    const SaveResult r = context.sim.Save();
    if (r.queued) return Queued(json{{"saved", context.sim.Options().settings_path}});
    if (!r.ok) return Error(500, r.error);
    return Json(200, json{{"saved", context.sim.Options().settings_path}, {"backup", r.backup}});
}

Response ListBackupsRoute(const RouteContext& context, const Request&, const std::string&) {
    json list = json::array();
    for (const BackupInfo& b : ListBackups(context.sim.Options().settings_path))
        list.push_back({{"name", b.name}, {"time", b.time_text}, {"bytes", b.bytes}});
    return Json(200, json{{"settings", context.sim.Options().settings_path}, {"backups", list}});
}

Response BackupRoute(const RouteContext& context, const Request& request, const std::string& rest) {
    const bool get = request.method == "GET", post = request.method == "POST";
    // The action is what follows the last slash: "x/diff" gives name "x" and action "diff".
    // Without a slash the action stays empty and ends in the 404. The method is checked here
    // because one handler serves a GET action and a POST one.
    const size_t slash = rest.rfind('/');
    const std::string name = slash == std::string::npos ? rest : rest.substr(0, slash);
    const std::string action = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (action != "diff" && action != "restore") return Error(404, "no such resource");
    if ((action == "diff" && !get) || (action == "restore" && !post))
        return Error(405, action == "diff" ? "use GET" : "use POST");
    BackupInfo backup;
    // The name from the request is only looked up; the diff and restore below work on the path
    // that the lookup filled in.
    if (!FindBackup(context.sim.Options().settings_path, name, &backup)) return Error(404, "no backup named \"" + name + "\"");
    if (action == "diff") {
        const DiffResult d = context.sim.Diff(backup.path);
        // A diff that didn't run in time has no entries to send, so it is a 503 to be asked again,
        // whereas a queued restore is answered as accepted.
        if (d.queued) return Error(503, d.error);
        if (!d.ok) return Error(422, backup.name + ": " + d.error);
        json diff = json::array();
        for (const DiffEntry& e : d.entries)
            diff.push_back({{"name", e.name}, {"backup", e.backup_value}, {"current", e.current_value}});
        return Json(200, json{{"name", backup.name}, {"time", backup.time_text}, {"diff", diff}});
    }
    const RestoreResult r = context.sim.Restore(backup.path);
    if (r.queued) return Queued(json{{"restored", backup.name}});
    if (!r.ok) return Error(422, r.error);
    return Json(200, json{{"restored", backup.name}, {"changed", r.changed}, {"generation", r.generation}});
}

Response FrameImageRoute(const RouteContext& context, const Request& request, const std::string&) {
    return FrameResponse(context.sim.LatestFrame(), request.path == "/api/frame.png");
}

Response StreamRoute(const RouteContext&, const Request&, const std::string&) {
    Response r;
    // Only the head is made here. The boundary must be the one StreamPart writes before each
    // picture, or the browser can't separate them.
    r.content_type = std::string("multipart/x-mixed-replace; boundary=") + TuneService::kBoundary;
    r.headers.push_back({"Cache-Control", "no-store"});
    r.stream = true;
    return r;
}

Response AudioRoute(const RouteContext&, const Request&, const std::string&) {
    Response r;
    r.content_type = kAudioContentType;
    r.headers.push_back({"Cache-Control", "no-store"});
    r.headers.push_back({"X-Zarq-Audio-Format", kAudioFormat});
    // The page's clock against this one, to tell how late each chunk plays.
    r.headers.push_back({"X-Zarq-Clock", std::to_string(AudioClockMs())});
    r.stream = r.audio = true;
    return r;
}

Response StatsRoute(const RouteContext& context, const Request&, const std::string&) {
    return Json(200, StatsJson(context.sim.Stats(), context.sim.Options().width, context.sim.Options().height));
}

std::string TuneService::StreamPart(const Frame& frame, bool png) {
    const std::vector<uint8_t> png_bytes = png ? zarHost::EncodePng(frame.image) : std::vector<uint8_t>();
    // Binding a reference avoids copying the stored JPEG; png_bytes is a named local so that the
    // encoded picture lives until it has been appended.
    const std::vector<uint8_t>& bytes = png ? png_bytes : frame.jpeg;
    std::string part = std::string("--") + kBoundary + "\r\nContent-Type: " + (png ? "image/png" : "image/jpeg") +
                       "\r\nContent-Length: " + std::to_string(bytes.size()) +
                       "\r\nX-Zarq-Frame: " + std::to_string(frame.seq) +
                       "\r\nX-Zarq-Generation: " + std::to_string(frame.generation) + "\r\n\r\n";
    part.append(bytes.begin(), bytes.end());
    // This line break ends the part, so the next part's boundary starts on a line of its own. It
    // isn't counted in Content-Length.
    part += "\r\n";
    return part;
}

std::string MakeToken() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from got until all 16 are filled. Any other error gives an empty token, never a
    // partly filled one.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string();
        }
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // The high half of the byte goes first, so 0xA7 becomes "a7" and 16 bytes become 32
        // digits.
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

const std::string& PageHtml() {
    // The text is built once, on the first call, and C++ makes that initialisation safe between
    // threads. The returned reference stays valid while the program runs.
    static const std::string page(kTunePageHtml);
    return page;
}

} // namespace zarTune
