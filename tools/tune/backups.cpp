// backups.cpp - listing and recognising settings backups.
#include "tune/backups.h"

#include <algorithm>
#include <cstdio>

#include <dirent.h>
#include <sys/stat.h>

namespace zarTune {
namespace {

// Recognises backups by file name alone and lists those beside the settings file. ListBackups
// splits the settings path, runs each folder entry through ParseBackupName, which reads its number
// fields with Digits, and keeps the regular files in sorted order. FindBackup searches that list
// by exact name. Nothing is cached, so each call reads the folder again.
bool Digits(const std::string& s, size_t at, size_t count, int* value) {
    if (at + count > s.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return true;
}

// "/a.txt" gives "/" and "a.txt", and a bare "a.txt" gives "." as its folder. A path ending in a
// slash gives an empty base, which ParseBackupName refuses.
void SplitPath(const std::string& path, std::string* folder, std::string* base) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *base = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *base = path.substr(slash + 1);
    }
}

} // namespace

bool ParseBackupName(const std::string& base, const std::string& name, BackupInfo* info) {
    if (base.empty() || name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return false;
    const std::string stamp = name.substr(base.size() + 1);
    // <year>y<MM>m<DD>d_<hh>_<mm>_<ss>: the year as many digits as it has.
    const size_t y = stamp.find('y');
    // The fixed part after the y, such as 03m07d_14_05_09, is 15 characters long. This length
    // check is what makes the fixed indexes below valid, and six year digits at most keep the
    // numbers in range.
    if (y == std::string::npos || y == 0 || y > 6 || stamp.size() < y + 1 + 15) return false;
    // A second copy within one second carries "_2", "_3", ... after the stamp.
    int sequence = 1;
    const std::string copy = stamp.substr(y + 1 + 15);
    if (!copy.empty()) {
        // Each copy number has one spelling: "_2" passes, while "_1" and "_02" are refused.
        if (copy.size() < 2 || copy.size() > 5 || copy[0] != '_' || copy[1] == '0' ||
            !Digits(copy, 1, copy.size() - 1, &sequence) || sequence < 2)
            return false;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(stamp, 0, y, &year) || !Digits(stamp, y + 1, 2, &month) || stamp[y + 3] != 'm' ||
        !Digits(stamp, y + 4, 2, &day) || stamp[y + 6] != 'd' || stamp[y + 7] != '_' ||
        !Digits(stamp, y + 8, 2, &hour) || stamp[y + 10] != '_' || !Digits(stamp, y + 11, 2, &minute) ||
        stamp[y + 13] != '_' || !Digits(stamp, y + 14, 2, &second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    char text[96];
    if (sequence == 1)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d (%d)", year, month, day, hour, minute, second,
                      sequence);
    // Info is written only from here on, so a refused name leaves it untouched.
    info->name = name;
    info->sequence = sequence;
    info->time_text = text;
    // Sortable without the time zone, which the library guards with a lock of
    // its own that other threads' conversions share.
    info->stamp = ((((static_cast<int64_t>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
    return true;
}

std::vector<BackupInfo> ListBackups(const std::string& settings_path) {
    std::string folder, base;
    SplitPath(settings_path, &folder, &base);
    std::vector<BackupInfo> backups;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return backups;
    while (const dirent* entry = readdir(dir)) {
        BackupInfo info;
        if (!ParseBackupName(base, entry->d_name, &info)) continue;
        info.path = folder + "/" + info.name;
        struct stat st;
        // Skips folders that happen to carry a backup's name, and entries that vanished since
        // readdir returned them.
        if (stat(info.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        info.bytes = static_cast<uint64_t>(st.st_size);
        backups.push_back(std::move(info));
    }
    closedir(dir);
    // The name decides only between spellings that parse alike, such as 2024y and 02024y, so the
    // order does not depend on readdir.
    std::sort(backups.begin(), backups.end(), [](const BackupInfo& a, const BackupInfo& b) {
        if (a.stamp != b.stamp) return a.stamp > b.stamp;
        return a.sequence != b.sequence ? a.sequence > b.sequence : a.name > b.name;
    });
    return backups;
}

bool FindBackup(const std::string& settings_path, const std::string& name, BackupInfo* info) {
    for (BackupInfo& b : ListBackups(settings_path)) {
        if (b.name == name) {
            *info = std::move(b);
            return true;
        }
    }
    return false;
}

} // namespace zarTune
