// routes.h - every route of flamer-tune in one table, each answered by a
// named function (the API's in server.cpp, the editor's tools in editor.cpp).
#ifndef TUNE_ROUTES_H
#define TUNE_ROUTES_H

#include <cstddef>
#include <mutex>
#include <string>

#include "tune/server.h"

namespace zarTune {

// The lifetime probe's last samples and the values they were made of.
struct ProbeCache {
    std::mutex mutex; // one probe at a time; the next asks the cache first
    std::string key;
    std::string samples;
};

class SecondView;

// What a handler may use.
struct RouteContext {
    TuneSim& sim;
    const ServiceConfig& config;
    ProbeCache& probe;
    SecondView* second; // slot B's simulation (tune/second_view.h)
};

// rest is what follows a prefix route's path (empty for a whole path).
using RouteHandler = Response (*)(const RouteContext& context, const Request& request, const std::string& rest);

// A path (or, with prefix, every path under it), the method it takes (null:
// the handler tells the methods apart) and what answers it.
struct RouteEntry {
    const char* path;
    bool prefix;
    const char* method;
    RouteHandler answer;
};

// The request's route answers it; 405 for a path with another method, 404 for none.
Response RouteRequest(const RouteContext& context, const Request& request);

// The API (server.cpp).
Response PageRoute(const RouteContext&, const Request&, const std::string&);
Response ListParamsRoute(const RouteContext&, const Request&, const std::string&);
Response SetParamRoute(const RouteContext&, const Request&, const std::string& name);
Response ReloadRoute(const RouteContext&, const Request&, const std::string&);
Response FireRoute(const RouteContext&, const Request&, const std::string&);
Response PauseRoute(const RouteContext&, const Request&, const std::string&);
Response StepRoute(const RouteContext&, const Request&, const std::string&);
Response ResetRoute(const RouteContext&, const Request&, const std::string&);
Response SaveRoute(const RouteContext&, const Request&, const std::string&);
Response ListBackupsRoute(const RouteContext&, const Request&, const std::string&);
Response BackupRoute(const RouteContext&, const Request&, const std::string& name_and_action);
Response FrameImageRoute(const RouteContext&, const Request&, const std::string&);
Response StreamRoute(const RouteContext&, const Request&, const std::string&);
Response AudioRoute(const RouteContext&, const Request&, const std::string&);
Response StatsRoute(const RouteContext&, const Request&, const std::string&);

// The recovery file (recovery.cpp).
Response RecoveryRoute(const RouteContext&, const Request&, const std::string&);
Response RecoveryActionRoute(const RouteContext&, const Request&, const std::string& action);

// Slot B's simulation, side by side (second_view.cpp).
Response SecondStartRoute(const RouteContext&, const Request&, const std::string&);
Response SecondStopRoute(const RouteContext&, const Request&, const std::string&);
Response SecondStatsRoute(const RouteContext&, const Request&, const std::string&);
Response SecondStreamRoute(const RouteContext&, const Request&, const std::string&);
Response SecondRelayRoute(const RouteContext&, const Request&, const std::string& what);

// The editor's tools (editor.cpp).
Response AimRoute(const RouteContext&, const Request&, const std::string&);
Response SweepRoute(const RouteContext&, const Request&, const std::string&);
Response SpeedRoute(const RouteContext&, const Request&, const std::string&);
Response BurstRoute(const RouteContext&, const Request&, const std::string&);
Response CameraRoute(const RouteContext&, const Request&, const std::string&);
Response LifetimeRoute(const RouteContext&, const Request&, const std::string&);
Response ListPresetsRoute(const RouteContext&, const Request&, const std::string&);
Response PresetRoute(const RouteContext&, const Request&, const std::string& name_and_action);
Response RecordRoute(const RouteContext&, const Request&, const std::string&);
Response RecordSpanRoute(const RouteContext&, const Request&, const std::string&);
Response RecordFrameRoute(const RouteContext&, const Request&, const std::string&);
Response FaviconRoute(const RouteContext&, const Request&, const std::string&);

} // namespace zarTune

#endif // TUNE_ROUTES_H
