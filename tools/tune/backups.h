// backups.h - the time-stamped backups beside a settings file.
//
// A backup is the settings file's name followed by ".<year>y<MM>m<DD>d_<hh>_<mm>_<ss>"
// in the same folder, as the framework's Backup makes it; a later copy in the
// same second has "_2", "_3", ... after that. Only files found in
// that folder under such a name are ever offered, so a name that comes from
// outside is looked up in this list and never used as a path.
#ifndef TUNE_BACKUPS_H
#define TUNE_BACKUPS_H

#include <cstdint>
#include <string>
#include <vector>

namespace zarTune {

struct BackupInfo {
    std::string name;      // file name, no folder
    std::string path;      // folder of the settings file + "/" + name
    std::string time_text; // "YYYY-MM-DD hh:mm:ss", local time, from the name; " (N)" for copy N
    int64_t stamp = 0;     // YYYYMMDDhhmmss from the name: newer is larger
    int32_t sequence = 1;  // 1 for the plain stamp, N for "_N": within a second, later is larger
    uint64_t bytes = 0;
};

// The time stamp part of a backup name for settings file name base, or false.
bool ParseBackupName(const std::string& base, const std::string& name, BackupInfo* info);
// Every backup of the settings file, newest first (by stamp, then by copy number).
std::vector<BackupInfo> ListBackups(const std::string& settings_path);
// The backup of that exact name, or false.
bool FindBackup(const std::string& settings_path, const std::string& name, BackupInfo* info);

} // namespace zarTune

#endif // TUNE_BACKUPS_H
