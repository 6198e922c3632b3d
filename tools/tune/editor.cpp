// editor.cpp - the handlers of the editor's tools.
#include "tune/editor.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "tune/aim.h"
#include "tune/jpeg.h"
#include "tune/presets.h"
#include "tune/probe.h"
#include "tune/reply.h"

namespace zarTune {

using json = nlohmann::json;

namespace {

// A probe of the default values takes well under a second; a machine under load gets room.
constexpr std::chrono::milliseconds kProbeTimeout{15000};

// Returns false when the field is absent, is not a JSON number or is not finite, so a caller gets
// one yes or no for them. find() on a body that is not an object gives end(), which also ends up
// as false.
bool Number(const json& body, const char* name, double* out) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_number()) return false;
    *out = it->get<double>();
    return std::isfinite(*out);
}

// The sim's error text is what picks the status: this exact sentence means 503, other failures are
// 409. SavePreset compares with the same sentence, so rewording it means changing both places and
// whatever sets it.
Response Unavailable(const Outcome& o) {
    return Error(o.error == "the simulation did not answer" ? 503 : 409, o.error);
}

// Splits "name" or "name/load".
void SplitPresetPath(std::string rest, std::string* name, bool* load) {
    // The size test is strict, so a bare "/load" stays a name instead of becoming a load of an
    // empty one. "hot/load" has 8 characters against the suffix's 5, so it is cut to the first 3,
    // "hot".
    const std::string load_suffix = "/load";
    *load = rest.size() > load_suffix.size() &&
            rest.compare(rest.size() - load_suffix.size(), load_suffix.size(), load_suffix) == 0;
    if (*load) rest.resize(rest.size() - load_suffix.size());
    *name = rest;
}

// Resolves the name through FindPreset and hands Restore the path found there. An unknown name is
// 404; a preset that Restore turns down is 422 with its reason.
Response LoadPreset(const RouteContext& context, const std::string& name) {
    PresetInfo preset;
    if (!FindPreset(context.sim.Options().settings_path, name, &preset))
        return Error(404, "no preset named \"" + name + "\"");
    const RestoreResult r = context.sim.Restore(preset.path);
    if (!r.ok) return Error(422, r.error);
    // The generation comes from the restore's own result, not from a later Stats() call that could
    // already include another change.
    return Json(200, json{{"loaded", preset.name}, {"changed", r.changed}, {"generation", r.generation}});
}

// Saves the sim's current values under the name. The request body carries only the permission to
// replace a preset, never values.
Response SavePreset(const RouteContext& context, const Request& request, const std::string& name) {
    const std::string& settings = context.sim.Options().settings_path;
    json body;
    Response refusal;
    // ParseBody gets true here and in BurstRoute, the two routes whose body editor.h shows in
    // brackets as optional; the others pass false.
    if (!ParseBody(request, true, &body, &refusal)) return refusal;
    const auto overwrite = body.find("overwrite");
    // A wrong type is refused rather than read as false, and this check also lets get<bool>()
    // below run without throwing.
    if (overwrite != body.end() && !overwrite->is_boolean()) return Error(400, "\"overwrite\" must be true or false");
    PresetInfo existing;
    // A missing "overwrite" counts as false. So an existing name gives 409 both for an empty body
    // and for {"overwrite":false}, and only true goes on to SaveAs.
    if (FindPreset(settings, name, &existing) && !(overwrite != body.end() && overwrite->get<bool>()))
        return Error(409, "a preset named \"" + name + "\" exists; save with overwrite to replace it");
    const SaveResult r = context.sim.SaveAs(PresetPath(settings, name));
    // Apart from the sim not answering, a failed save is 500 here, not the 409 that Unavailable
    // would give, because 409 on this route already means that the name is taken.
    if (!r.ok) return Error(r.error == "the simulation did not answer" ? 503 : 500, r.error);
    return Json(200, json{{"saved", name}, {"folder", PresetFolder(settings)}});
}

} // namespace

// Takes either a point in the picture or two angles and turns both into one Aim before the sim is
// called. The point wins when both pairs are present; with only one of "x" and "y" the code falls
// through to the angles.
Response AimRoute(const RouteContext& context, const Request& request, const std::string&) {
    json body;
    Response refusal;
    if (!ParseBody(request, false, &body, &refusal)) return refusal;
    double yaw = 0, pitch = 0, x = 0, y = 0;
    Aim aim;
    if (Number(body, "x", &x) && Number(body, "y", &y)) {
        // The point is a fraction of the picture, not pixels. Both borders are allowed, and a
        // value outside is refused rather than clamped.
        if (x < 0 || x > 1 || y < 0 || y > 1) return Error(400, "\"x\" and \"y\" lie in 0..1");
        const SimOptions& o = context.sim.Options();
        // The picture's size goes in with the point because the fraction alone does not tell the
        // picture's proportions.
        aim = AimAtPicturePoint(static_cast<float>(x), static_cast<float>(y), o.width, o.height);
    } else if (Number(body, "yaw", &yaw) && Number(body, "pitch", &pitch)) {
        aim.yaw = static_cast<float>(yaw);
        aim.pitch = static_cast<float>(pitch);
    } else {
        return Error(400, "the body needs \"x\" and \"y\" (0..1) or \"yaw\" and \"pitch\" (degrees)");
    }
    const Outcome o = context.sim.SetAim(aim.yaw, aim.pitch);
    if (!o.ok) return Unavailable(o);
    // The reply reads the aim and the sweep back from the sim after SetAim instead of repeating
    // the request, so the page shows what the sim reports.
    const SimStats s = context.sim.Stats();
    return Json(200, json{{"ok", true}, {"yaw", s.aim_yaw}, {"pitch", s.aim_pitch}, {"sweep", s.sweep}});
}

Response SweepRoute(const RouteContext& context, const Request& request, const std::string&) {
    json body;
    Response refusal;
    if (!ParseBody(request, false, &body, &refusal)) return refusal;
    const auto on = body.find("on");
    // Numbers and strings are refused: 1 or "true" does not switch the sweep on, and get<bool>()
    // below would throw on them.
    if (on == body.end() || !on->is_boolean()) return Error(400, "the body needs \"on\" as true or false");
    const Outcome o = context.sim.SetSweep(on->get<bool>());
    if (!o.ok) return Unavailable(o);
    return Json(200, json{{"ok", true}, {"sweep", o.state}});
}

Response SpeedRoute(const RouteContext& context, const Request& request, const std::string&) {
    json body;
    Response refusal;
    if (!ParseBody(request, false, &body, &refusal)) return refusal;
    const auto slow = body.find("slow");
    // The type is tested before the values because JSON numbers compare across types: 2.0 would
    // equal 2, yet it is refused here as not an integer. A missing field stops at the first test,
    // before slow is dereferenced.
    const bool valid = slow != body.end() && slow->is_number_integer() &&
                       (*slow == 1 || *slow == 2 || *slow == 4 || *slow == 8);
    if (!valid) return Error(400, "\"slow\" is 1, 2, 4 or 8: each step as long, taken that many times less often");
    const Outcome o = context.sim.SetSlow(slow->get<int32_t>());
    if (!o.ok) return Unavailable(o);
    return Json(200, json{{"ok", true}, {"slow", slow->get<int32_t>()}});
}

Response BurstRoute(const RouteContext& context, const Request& request, const std::string&) {
    json body;
    Response refusal;
    if (!ParseBody(request, true, &body, &refusal)) return refusal;
    // Used when the body is absent or has no "frames"; a "frames" that is present but wrong is an
    // error and does not fall back to this.
    int32_t frames = 20;
    const auto n = body.find("frames");
    if (n != body.end()) {
        // The range is checked on the JSON value, before it is narrowed to int32_t, so a huge
        // number is refused instead of wrapping into 1..600.
        if (!n->is_number_integer() || *n < 1 || *n > 600) return Error(400, "\"frames\" is a whole number from 1 to 600");
        frames = n->get<int32_t>();
    }
    const Outcome o = context.sim.Burst(frames);
    if (!o.ok) return Unavailable(o);
    return Json(200, json{{"ok", true}, {"frames", frames}});
}

Response CameraRoute(const RouteContext& context, const Request& request, const std::string&) {
    json body;
    Response refusal;
    if (!ParseBody(request, false, &body, &refusal)) return refusal;
    // A default Orbit is what a reset sends; the branch below overwrites its three fields when the
    // request is not a reset.
    Orbit orbit;
    const auto reset = body.find("reset");
    // Only a literal true resets. {"reset":false} or {"reset":1} still needs yaw, pitch and zoom,
    // which have to come together: there is no partial change.
    if (reset == body.end() || *reset != true) {
        double yaw = 0, pitch = 0, zoom = 1;
        if (!Number(body, "yaw", &yaw) || !Number(body, "pitch", &pitch) || !Number(body, "zoom", &zoom))
            return Error(400, "the body needs \"yaw\", \"pitch\" (degrees) and \"zoom\", or \"reset\": true");
        orbit.yaw = static_cast<float>(yaw);
        orbit.pitch = static_cast<float>(pitch);
        orbit.zoom = static_cast<float>(zoom);
    }
    const Outcome o = context.sim.SetOrbit(orbit);
    if (!o.ok) return Unavailable(o);
    // The request's orbit went to the sim as it came, so the same clamp is applied here to tell
    // the page the values held. With the limits in editor.h, a pitch of 80 is answered as 50.
    const Orbit held = ClampOrbit(orbit);
    return Json(200, json{{"ok", true}, {"yaw", held.yaw}, {"pitch", held.pitch}, {"zoom", held.zoom}});
}

Response LifetimeRoute(const RouteContext& context, const Request&, const std::string&) {
    if (context.config.probe_program.empty()) return Error(503, "this server has no probe program");
    // Taken before the parameters are read. If a change slips in between, the samples carry the
    // number from before it, not one newer than the values they were made from.
    const uint64_t generation = context.sim.Stats().generation;
    std::vector<std::pair<std::string, std::string>> values;
    std::string key;
    for (const ParamInfo& p : context.sim.Params()) {
        values.emplace_back(p.name, p.value);
        // The two control characters keep name and value apart, and one parameter from the next.
        // Without them "ab" with value "c" and "a" with value "bc" would build the same key and
        // share samples.
        key += p.name;
        key += '\x1f';
        key += p.value;
        key += '\x1e';
    }
    if (values.empty()) return Error(503, "no parameters yet");
    ProbeCache& cache = context.probe;
    // Held while the probe runs, which can take up to kProbeTimeout. A second request for the same
    // values waits, then finds the key set and takes the stored samples instead of starting
    // another probe.
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.key != key) {
        const ProbeResult r = RunProbe(context.config.probe_program, context.sim.Options().plugin_path, values, kProbeTimeout);
        // A failed run returns before the cache is touched: the earlier key and samples stay
        // together, and the next request for these values runs the probe again.
        if (!r.ok) return Error(500, "lifetime probe: " + r.error);
        cache.key = key;
        cache.samples = r.json;
    }
    // With exceptions off, unreadable text gives a discarded value, which is not an object and so
    // ends in the 500 below.
    json samples = json::parse(cache.samples, nullptr, false);
    if (!samples.is_object()) return Error(500, "lifetime probe: unreadable samples");
    // Added to the parsed copy, not to the cache: going back to earlier values can match the
    // stored key under a different generation.
    samples["generation"] = generation;
    return Json(200, samples);
}

Response ListPresetsRoute(const RouteContext& context, const Request&, const std::string&) {
    const std::string& settings = context.sim.Options().settings_path;
    // Started as an array so that a folder without presets is answered as [] and not as null.
    json list = json::array();
    for (const PresetInfo& p : ListPresets(settings)) list.push_back({{"name", p.name}, {"time", p.time_text}, {"bytes", p.bytes}});
    return Json(200, json{{"folder", PresetFolder(settings)}, {"presets", list}});
}

// Reached through PresetRoute, which has already checked the name. It compares the preset's file
// with the current values and changes neither.
Response PresetDiff(const RouteContext& context, const std::string& name) {
    PresetInfo preset;
    if (!FindPreset(context.sim.Options().settings_path, name, &preset))
        return Error(404, "no preset named \"" + name + "\"");
    const DiffResult d = context.sim.Diff(preset.path);
    // Tested before ok so that a queued comparison is answered as 503, worth trying again, and not
    // as 422, which blames the preset.
    if (d.queued) return Error(503, d.error);
    if (!d.ok) return Error(422, preset.name + ": " + d.error);
    json diff = json::array();
    for (const DiffEntry& e : d.entries) diff.push_back({{"name", e.name}, {"preset", e.backup_value}, {"current", e.current_value}});
    return Json(200, json{{"name", preset.name}, {"time", preset.time_text}, {"diff", diff}});
}

// Serves the three preset paths by what follows the name: "/diff" is a GET, "/load" and the bare
// name are POSTs. "hot/diff" gives the name "hot"; a bare "/diff" is not longer than the suffix
// and is treated as a name.
Response PresetRoute(const RouteContext& context, const Request& request, const std::string& rest) {
    const std::string diff_suffix = "/diff";
    const bool diff = rest.size() > diff_suffix.size() &&
                      rest.compare(rest.size() - diff_suffix.size(), diff_suffix.size(), diff_suffix) == 0;
    if (request.method != (diff ? "GET" : "POST")) return Error(405, diff ? "use GET" : "use POST");
    std::string name;
    bool load = false;
    if (diff)
        name = rest.substr(0, rest.size() - diff_suffix.size());
    else
        SplitPresetPath(rest, &name, &load);
    std::string why;
    // Runs on the name with its suffix removed and before the three handlers, which look up or
    // build file paths from it and do not check it again.
    if (!ValidPresetName(name, &why)) return Error(400, why);
    if (diff) return PresetDiff(context, name);
    return load ? LoadPreset(context, name) : SavePreset(context, request, name);
}

// A whole number of at most digits digits, or false.
bool WholeNumber(const std::string& t, size_t digits, uint64_t* out) {
    // Callers pass at most 18 digits, and the largest such number fits in 64 bits, so stoull
    // cannot overflow and throw. The digit test also refuses "-1", which stoull would accept and
    // wrap to a huge value.
    if (t.empty() || t.size() > digits || t.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::stoull(t);
    return true;
}

Response RecordRoute(const RouteContext& context, const Request& request, const std::string&) {
    const FrameRecorder& recorder = context.sim.Recorder();
    const auto seconds_q = request.query.find("seconds");
    const auto from_q = request.query.find("from"), to_q = request.query.find("to");
    Recording rec;
    // Either bound alone selects this branch, and then both are required; "seconds" is ignored.
    if (from_q != request.query.end() || to_q != request.query.end()) {
        // The range chosen on the page: kept frames from..to (tune/record.h).
        uint64_t from = 0, to = 0;
        if (from_q == request.query.end() || to_q == request.query.end() || !WholeNumber(from_q->second, 18, &from) ||
            !WholeNumber(to_q->second, 18, &to) || from > to)
            return Error(400, "\"from\" and \"to\" are frame numbers of the recording, from <= to");
        rec = recorder.EncodeRange(from, to);
        if (rec.frames == 0) return Error(409, "those frames are no longer kept");
    } else {
        uint64_t seconds = 4;
        if (seconds_q != request.query.end() &&
            (!WholeNumber(seconds_q->second, 2, &seconds) || seconds < 1 || seconds > FrameRecorder::kSeconds))
            return Error(400, "\"seconds\" is a whole number from 1 to " + std::to_string(FrameRecorder::kSeconds));
        const RecordSpan span = recorder.Span();
        const uint64_t want = seconds * FrameRecorder::kFramesPerSecond;
        // Both ends of the span are included, hence the 1. With frames 100 to 459 the count is
        // 360; if 120 are wanted, encoding starts at 100 + 240 = 340 and ends at 459. When fewer
        // are kept than wanted, it starts at the first.
        const uint64_t count = span.last + 1 - span.first;
        rec = recorder.EncodeRange(span.first + (count > want ? count - want : 0), span.last);
        if (rec.frames == 0) return Error(409, "nothing recorded yet: no frame was drawn");
    }
    // Frames were found, since both branches answer 409 for none, so an empty result here means
    // that the encoding failed.
    if (rec.webp.empty()) return Error(500, "the recording could not be encoded");
    Response r;
    r.content_type = "image/webp";
    r.body.assign(rec.webp.begin(), rec.webp.end());
    r.headers.push_back({"Cache-Control", "no-store"});
    r.headers.push_back({"Content-Disposition", "attachment; filename=\"flamer-tune.webp\""});
    r.headers.push_back({"X-Zarq-Frames", std::to_string(rec.frames)});
    // A still scene (paused, nothing moving) is one picture, and says so.
    r.headers.push_back({"X-Zarq-Distinct", std::to_string(rec.distinct)});
    r.headers.push_back({"X-Zarq-Still", rec.Still() ? "1" : "0"});
    // Names the frames from the encoded recording itself, which tells a "seconds" request where
    // its clip begins and ends.
    r.headers.push_back({"X-Zarq-Range", std::to_string(rec.first) + "-" + std::to_string(rec.last)});
    return r;
}

Response RecordSpanRoute(const RouteContext& context, const Request&, const std::string&) {
    const RecordSpan span = context.sim.Recorder().Span();
    return Json(200, json{{"first", span.first}, {"last", span.last}, {"frames_per_second", FrameRecorder::kFramesPerSecond},
                          {"seconds", FrameRecorder::kSeconds}});
}

Response RecordFrameRoute(const RouteContext& context, const Request& request, const std::string&) {
    const auto q = request.query.find("n");
    uint64_t number = 0;
    if (q == request.query.end() || !WholeNumber(q->second, 18, &number))
        return Error(400, "\"n\" is the number of a kept frame (GET /api/record gives the range)");
    // The shared pointer keeps the picture alive through the encoding even if the recorder drops
    // the frame meanwhile.
    const std::shared_ptr<const zarHost::Image> image = context.sim.Recorder().FrameAt(number);
    if (!image) return Error(404, "frame " + std::to_string(number) + " is no longer kept");
    const std::vector<uint8_t> jpeg = EncodeJpeg(*image, 85);
    if (jpeg.empty()) return Error(500, "the frame could not be encoded");
    Response r;
    r.content_type = "image/jpeg";
    r.body.assign(jpeg.begin(), jpeg.end());
    r.headers.push_back({"Cache-Control", "no-store"});
    r.headers.push_back({"X-Zarq-Frame", std::to_string(number)});
    return r;
}

} // namespace zarTune
