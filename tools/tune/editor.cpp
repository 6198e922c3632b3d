// editor.cpp - routes of the editor's tools.
#include "tune/editor.h"

#include <cmath>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "tune/aim.h"
#include "tune/presets.h"
#include "tune/probe.h"

namespace zarTune {

using json = nlohmann::json;

namespace {

// A probe of the default values takes well under a second; a machine under load gets room.
constexpr std::chrono::milliseconds kProbeTimeout{15000};

Response Json(int status, const json& j) {
    Response r;
    r.status = status;
    r.content_type = "application/json";
    // The replace handler swaps invalid UTF-8, which a file name may contain, for the replacement
    // character instead of throwing.
    r.body = j.dump(-1, ' ', false, json::error_handler_t::replace);
    r.headers.push_back({"Cache-Control", "no-store"});
    return r;
}

Response Error(int status, const std::string& message) { return Json(status, json{{"error", message}}); }

// On false the refusal is already filled in. Handle passes its own response there, so its routes
// simply return true afterwards.
bool Body(const Request& request, bool empty_ok, json* out, Response* refusal) {
    if (request.body.empty() && empty_ok) {
        *out = json::object();
        return true;
    }
    *out = json::parse(request.body, nullptr, false);
    // Parsing runs with exceptions off, so malformed text arrives here as a discarded value.
    // Arrays and bare numbers are refused as well, because the routes look up members by key.
    if (out->is_discarded() || !out->is_object()) {
        *refusal = Error(400, "the body is not a JSON object");
        return false;
    }
    return true;
}

// False covers a missing member, a wrong type such as the string "0.5", and a value that is not
// finite.
bool Number(const json& body, const char* name, double* out) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_number()) return false;
    *out = it->get<double>();
    return std::isfinite(*out);
}

// Sets the route's answer; true, for "this route answered".
bool Answer(Response* response, Response answer) {
    *response = std::move(answer);
    return true;
}

Response Unavailable(const Outcome& o) {
    // The status hangs on the exact wording of the message: if that text changes where it is
    // produced, a simulation that does not answer is reported as 409 instead of 503.
    return Error(o.error == "the simulation did not answer" ? 503 : 409, o.error);
}

} // namespace

// Key and samples change together under probe_mutex, so the samples belong to the parameter values
// spelled out in key. Handle is const but may still update them, as they sit behind a pointer.
struct EditorRoutes::Cache {
    std::mutex probe_mutex; // one probe at a time; the next asks the cache first
    std::string key;
    std::string samples;
};

EditorRoutes::EditorRoutes(TuneSim& sim, ServiceConfig config) : sim_(sim), config_(std::move(config)), cache_(new Cache()) {}
EditorRoutes::~EditorRoutes() = default;

// Tries the routes in turn. True means the response is filled, errors included. The path is
// matched before the method, so a known path with the wrong method gets 405 rather than falling
// through to false.
bool EditorRoutes::Handle(const Request& request, Response* response) const {
    const std::string& path = request.path;
    const bool get = request.method == "GET", post = request.method == "POST";
    json body;

    if (path == "/api/aim") {
        if (!post) return Answer(response, Error(405, "use POST"));
        if (!Body(request, false, &body, response)) return true;
        double yaw = 0, pitch = 0, x = 0, y = 0;
        Aim aim;
        // A picture point wins when the body holds both forms. With only one of "x" and "y"
        // present, the angles are tried next.
        if (Number(body, "x", &x) && Number(body, "y", &y)) {
            if (x < 0 || x > 1 || y < 0 || y > 1) return Answer(response, Error(400, "\"x\" and \"y\" lie in 0..1"));
            const SimOptions& o = sim_.Options();
            aim = AimAtPicturePoint(static_cast<float>(x), static_cast<float>(y), o.width, o.height);
        } else if (Number(body, "yaw", &yaw) && Number(body, "pitch", &pitch)) {
            aim.yaw = static_cast<float>(yaw);
            aim.pitch = static_cast<float>(pitch);
        } else {
            return Answer(response, Error(400, "the body needs \"x\" and \"y\" (0..1) or \"yaw\" and \"pitch\" (degrees)"));
        }
        const Outcome o = sim_.SetAim(aim.yaw, aim.pitch);
        if (!o.ok) return Answer(response, Unavailable(o));
        // The reply reports the aim from the simulation's stats, not the numbers that were sent.
        const SimStats s = sim_.Stats();
        return Answer(response, Json(200, json{{"ok", true}, {"yaw", s.aim_yaw}, {"pitch", s.aim_pitch}, {"sweep", s.sweep}}));
    }
    if (path == "/api/sweep") {
        if (!post) return Answer(response, Error(405, "use POST"));
        if (!Body(request, false, &body, response)) return true;
        const auto on = body.find("on");
        if (on == body.end() || !on->is_boolean()) return Answer(response, Error(400, "the body needs \"on\" as true or false"));
        const Outcome o = sim_.SetSweep(on->get<bool>());
        if (!o.ok) return Answer(response, Unavailable(o));
        return Answer(response, Json(200, json{{"ok", true}, {"sweep", o.state}}));
    }

    if (path == "/api/lifetime") {
        if (!get) return Answer(response, Error(405, "use GET"));
        if (config_.probe_program.empty()) return Answer(response, Error(503, "this server has no probe program"));
        // Read before the parameters: if a change lands in between, newer values go out under the
        // older generation, instead of older values passing as the newer one.
        const uint64_t generation = sim_.Stats().generation;
        std::vector<std::pair<std::string, std::string>> values;
        std::string key;
        for (const ParamInfo& p : sim_.Params()) {
            values.emplace_back(p.name, p.value);
            // The separators keep different sets apart: without them, name "ab" with value "c" and
            // name "a" with value "bc" would both add "abc".
            key += p.name;
            key += '\x1f';
            key += p.value;
            key += '\x1e';
        }
        if (values.empty()) return Answer(response, Error(503, "no parameters yet"));
        // Held across the probe itself, so a second request for the same values waits and then
        // finds the key matching instead of probing again.
        std::lock_guard<std::mutex> lock(cache_->probe_mutex);
        // Only the latest set is kept, so returning to earlier values probes again. The stored key
        // starts empty and a built key never is, so the first request always probes.
        if (cache_->key != key) {
            const ProbeResult r = RunProbe(config_.probe_program, sim_.Options().plugin_path, values, kProbeTimeout);
            // A failed probe leaves before the cache is touched, so the next request with these
            // values tries again.
            if (!r.ok) return Answer(response, Error(500, "lifetime probe: " + r.error));
            cache_->key = key;
            cache_->samples = r.json;
        }
        json samples = json::parse(cache_->samples, nullptr, false);
        if (!samples.is_object()) return Answer(response, Error(500, "lifetime probe: unreadable samples"));
        // Added to the parsed copy and not to the cache, because the same values can return under
        // a later generation.
        samples["generation"] = generation;
        return Answer(response, Json(200, samples));
    }

    const std::string& settings = sim_.Options().settings_path;
    if (path == "/api/presets") {
        if (!get) return Answer(response, Error(405, "use GET"));
        json list = json::array();
        for (const PresetInfo& p : ListPresets(settings))
            list.push_back({{"name", p.name}, {"time", p.time_text}, {"bytes", p.bytes}});
        return Answer(response, Json(200, json{{"folder", PresetFolder(settings)}, {"presets", list}}));
    }
    const std::string presets_prefix = "/api/presets/";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (path.rfind(presets_prefix, 0) == 0) {
        std::string name = path.substr(presets_prefix.size());
        bool load = false;
        const std::string load_suffix = "/load";
        // The strict comparison leaves at least one character of name: "fire/load" loads "fire",
        // while "load" alone is a preset to save under that name.
        if (name.size() > load_suffix.size() &&
            name.compare(name.size() - load_suffix.size(), load_suffix.size(), load_suffix) == 0) {
            name.resize(name.size() - load_suffix.size());
            load = true;
        }
        if (!post) return Answer(response, Error(405, "use POST"));
        std::string why;
        // Checked ahead of both branches. Saving needs it most, since it builds a path from the
        // name instead of taking one from the list.
        if (!ValidPresetName(name, &why)) return Answer(response, Error(400, why));
        if (load) {
            PresetInfo preset;
            if (!FindPreset(settings, name, &preset)) return Answer(response, Error(404, "no preset named \"" + name + "\""));
            const RestoreResult r = sim_.Restore(preset.path);
            if (!r.ok) return Answer(response, Error(422, r.error));
            return Answer(response, Json(200, json{{"loaded", preset.name}, {"changed", r.changed}, {"generation", r.generation}}));
        }
        // An empty body is allowed here and means a save without overwrite.
        if (!Body(request, true, &body, response)) return true;
        const auto overwrite = body.find("overwrite");
        if (overwrite != body.end() && !overwrite->is_boolean())
            return Answer(response, Error(400, "\"overwrite\" must be true or false"));
        PresetInfo existing;
        // A missing "overwrite" counts as false, and the test against end() must come before the
        // iterator is read.
        if (FindPreset(settings, name, &existing) && !(overwrite != body.end() && overwrite->get<bool>()))
            return Answer(response, Error(409, "a preset named \"" + name + "\" exists; save with overwrite to replace it"));
        const SaveResult r = sim_.SaveAs(PresetPath(settings, name));
        if (!r.ok) return Answer(response, Error(r.error == "the simulation did not answer" ? 503 : 500, r.error));
        return Answer(response, Json(200, json{{"saved", name}, {"folder", PresetFolder(settings)}}));
    }

    if (path == "/api/record.webp") {
        if (!get) return Answer(response, Error(405, "use GET"));
        int32_t seconds = 4;
        const auto q = request.query.find("seconds");
        if (q != request.query.end()) {
            const std::string& t = q->second;
            // The order matters: std::stoi throws on empty or non-numeric text, so it runs only
            // once the text is known to be one or two digits. "07" passes as 7.
            if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(t) < 1 || std::stoi(t) > FrameRecorder::kSeconds)
                return Answer(response, Error(400, "\"seconds\" is a whole number from 1 to " +
                                                  std::to_string(FrameRecorder::kSeconds)));
            seconds = std::stoi(t);
        }
        uint32_t frames = 0;
        const std::vector<uint8_t> webp = sim_.Recorder().EncodeLast(seconds, &frames);
        // The count must be tested first, as it tells two empty results apart: no frames means
        // nothing was recorded, while frames without bytes mean the encoding failed.
        if (frames == 0) return Answer(response, Error(409, "nothing recorded yet: no frame was drawn"));
        if (webp.empty()) return Answer(response, Error(500, "the recording could not be encoded"));
        Response r;
        r.content_type = "image/webp";
        r.body.assign(webp.begin(), webp.end());
        r.headers.push_back({"Cache-Control", "no-store"});
        r.headers.push_back({"Content-Disposition", "attachment; filename=\"flamer-tune.webp\""});
        r.headers.push_back({"X-Zarq-Frames", std::to_string(frames)});
        return Answer(response, r);
    }
    // No path matched and the response is untouched, so the caller can still answer the request.
    return false;
}

} // namespace zarTune
