// recovery.cpp - the recovery file and its routes.
#include "tune/recovery.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "tune/reply.h"

namespace zarTune {

using json = nlohmann::json;

// The route, the load and the discard all take the name from here, so they agree on one file:
// a.txt gives a.txt.recovery.
std::string RecoveryPath(const std::string& settings_path) { return settings_path + ".recovery"; }

bool HasRecovery(const std::string& settings_path, std::string* time) {
    struct stat st;
    // A missing file, one that cannot be examined and a directory of that name all count as no
    // recovery file.
    if (stat(RecoveryPath(settings_path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (time != nullptr) {
        char text[32] = "";
        std::tm local{};
        const std::time_t when = st.st_mtime;
        // If the time cannot be converted, text stays empty and the file is still reported.
        if (localtime_r(&when, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        *time = text;
    }
    return true;
}

Response RecoveryRoute(const RouteContext& context, const Request&, const std::string&) {
    const std::string& settings = context.sim.Options().settings_path;
    std::string time;
    if (!HasRecovery(settings, &time)) return Error(404, "no recovery file");
    const DiffResult d = context.sim.Diff(RecoveryPath(settings));
    // Tested before ok, so a busy simulation is answered with 503, which Error marks for a retry,
    // and not with the 422 meant for a file that cannot be compared.
    if (d.queued) return Error(503, d.error);
    if (!d.ok) return Error(422, RecoveryPath(settings) + ": " + d.error);
    json diff = json::array();
    for (const DiffEntry& e : d.entries) diff.push_back({{"name", e.name}, {"recovered", e.backup_value}, {"current", e.current_value}});
    return Json(200, json{{"file", RecoveryPath(settings)}, {"time", time}, {"diff", diff}});
}

Response RecoveryActionRoute(const RouteContext& context, const Request&, const std::string& action) {
    const std::string& settings = context.sim.Options().settings_path;
    // The action is checked before the file, so an unknown one gets the same 404 whether or not a
    // recovery file exists.
    if (action != "load" && action != "discard") return Error(404, "no such resource");
    if (!HasRecovery(settings, nullptr)) return Error(404, "no recovery file");
    const std::string path = RecoveryPath(settings);
    if (action == "load") {
        const RestoreResult r = context.sim.Restore(path);
        // Only a load that has run reaches the removal below. A queued or refused one returns
        // first and leaves the file, which may still be the only copy of those values.
        if (r.queued) return Queued(json{{"loaded", path}});
        if (!r.ok) return Error(422, r.error);
        // Its values are the page's now, unsaved; a stop writes them again.
        std::remove(path.c_str());
        return Json(200, json{{"loaded", path}, {"changed", r.changed}, {"generation", r.generation}});
    }
    // Here removal is the whole request, so its failure is an error; after a load the values are
    // already in and the result is ignored.
    if (std::remove(path.c_str()) != 0) return Error(500, path + ": cannot remove");
    return Json(200, json{{"discarded", path}});
}

} // namespace zarTune
