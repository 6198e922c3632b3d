// recovery.h - the values a stopped flamer-tune had not saved.
//
// Stopped by SIGINT or SIGTERM with values that differ from the settings
// file, flamer-tune writes them all to "<settings>.recovery" beside it (the
// settings file itself stays as the designer last saved it). The next start
// says so on stderr and the page offers the file:
//   GET  /api/recovery           {"file","time","diff":[{"name","recovered","current"}]}; 404 without one
//   POST /api/recovery/load      every value of the file or none; the file goes once loaded
//   POST /api/recovery/discard   the file goes
#ifndef TUNE_RECOVERY_H
#define TUNE_RECOVERY_H

#include <string>

#include "tune/routes.h"

namespace zarTune {

std::string RecoveryPath(const std::string& settings_path);
// True when the settings file has a recovery file; *time is its local modification time.
bool HasRecovery(const std::string& settings_path, std::string* time);

} // namespace zarTune

#endif // TUNE_RECOVERY_H
