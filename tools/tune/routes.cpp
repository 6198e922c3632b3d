// routes.cpp - the table of flamer-tune's routes.
#include "tune/routes.h"

#include <cstring>
#include <iterator>

#include "tune/reply.h"

namespace zarTune {

namespace {

// In the order they are tried: a path before the paths under it.
const RouteEntry kRoutes[] = {
    {"/", false, "GET", &PageRoute},
    {"/index.html", false, "GET", &PageRoute},
    {"/favicon.ico", false, "GET", &FaviconRoute},
    {"/api/params", false, "GET", &ListParamsRoute},
    {"/api/params/", true, "POST", &SetParamRoute},
    {"/api/reload", false, "POST", &ReloadRoute},
    {"/api/fire", false, "POST", &FireRoute},
    {"/api/pause", false, "POST", &PauseRoute},
    {"/api/step", false, "POST", &StepRoute},
    {"/api/reset", false, "POST", &ResetRoute},
    {"/api/save", false, "POST", &SaveRoute},
    {"/api/backups", false, "GET", &ListBackupsRoute},
    {"/api/backups/", true, nullptr, &BackupRoute},
    {"/api/frame.png", false, "GET", &FrameImageRoute},
    {"/api/frame.jpg", false, "GET", &FrameImageRoute},
    {"/api/stream", false, "GET", &StreamRoute},
    {"/api/audio", false, "GET", &AudioRoute},
    {"/api/stats", false, "GET", &StatsRoute},
    {"/api/recovery", false, "GET", &RecoveryRoute},
    {"/api/recovery/", true, "POST", &RecoveryActionRoute},
    {"/api/b/start", false, "POST", &SecondStartRoute},
    {"/api/b/stop", false, "POST", &SecondStopRoute},
    {"/api/b/stats", false, "GET", &SecondStatsRoute},
    {"/api/b/stream", false, "GET", &SecondStreamRoute},
    {"/api/b/", true, "POST", &SecondRelayRoute},
    {"/api/aim", false, "POST", &AimRoute},
    {"/api/sweep", false, "POST", &SweepRoute},
    {"/api/speed", false, "POST", &SpeedRoute},
    {"/api/burst", false, "POST", &BurstRoute},
    {"/api/camera", false, "POST", &CameraRoute},
    {"/api/lifetime", false, "GET", &LifetimeRoute},
    {"/api/presets", false, "GET", &ListPresetsRoute},
    {"/api/presets/", true, nullptr, &PresetRoute},
    {"/api/record.webp", false, "GET", &RecordRoute},
    {"/api/record", false, "GET", &RecordSpanRoute},
    {"/api/record/frame.jpg", false, "GET", &RecordFrameRoute},
};

// rfind with position 0 compares only the start of the path. A prefix entry ends in a slash, so
// /api/params/ does not catch /api/params, which has an entry of its own.
bool Matches(const RouteEntry& route, const std::string& path) {
    return route.prefix ? path.rfind(route.path, 0) == 0 : path == route.path;
}

} // namespace

// Walks the table from the top and lets the first entry whose path matches decide. That is why
// /api/b/start must stand before the prefix /api/b/: the other way round, the relay handler would
// get it.
Response RouteRequest(const RouteContext& context, const Request& request) {
    for (const RouteEntry& route : kRoutes) {
        if (!Matches(route, request.path)) continue;
        // A wrong method ends the search, and later entries are not tried: POST /api/params is
        // answered with 405 and "use GET". An entry with a null method skips this test, which also
        // keeps the null out of the string below.
        if (route.method != nullptr && request.method != route.method)
            return Error(405, std::string("use ") + route.method);
        // For /api/recovery/load the 14 characters of /api/recovery/ are cut off and the handler
        // gets "load". The path /api/recovery/ alone matches too and passes an empty rest, so
        // prefix handlers must cope with one.
        const std::string rest = route.prefix ? request.path.substr(std::strlen(route.path)) : std::string();
        return route.answer(context, request, rest);
    }
    return Error(404, "no such resource");
}

} // namespace zarTune
