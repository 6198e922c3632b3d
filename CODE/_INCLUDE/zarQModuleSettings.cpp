// zarQModuleSettings.cpp - writing a module's settings file and making
// time-stamped backups of it.
//
// Both write into a temporary file beside the target and rename it over the
// target only once every byte is safely written, so a failure never leaves a
// half-written file where the old one was.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/zarLocalTime.h"
#include <zarq/zarQModule.h>

namespace {

int32_t SystemLocalTime(zarLocalTime* now) {
    const std::time_t t = std::time(nullptr);
    std::tm parts;
    if (t == static_cast<std::time_t>(-1) || !localtime_r(&t, &parts)) return 0;
    now->year = parts.tm_year + 1900;
    now->month = parts.tm_mon + 1;
    now->day = parts.tm_mday;
    now->hour = parts.tm_hour;
    now->minute = parts.tm_min;
    now->second = parts.tm_sec;
    return 1;
}

zarLocalTimeProc g_local_time = SystemLocalTime;

// Longest temporary name built beside a target: its folder + ".zar_tmpXXXXXX".
const std::size_t kTempNameSize = 4096;

// Permissions a new file would get from fopen, or those of the file it
// replaces, so a save does not change who may read the settings.
mode_t ModeFor(const char* target) {
    struct stat st;
    if (stat(target, &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Creates a unique file in target's folder; fills temp_name. -1 on failure.
// Its own name is short, so a target with the longest name a folder
// allows still gets one.
int OpenTempBeside(const char* target, char* temp_name, mode_t mode) {
    const char* const slash = std::strrchr(target, '/');
    const int folder = slash ? static_cast<int>(slash - target + 1) : 0;
    const int n = std::snprintf(temp_name, kTempNameSize, "%.*s.zar_tmpXXXXXX", folder, target);
    if (n < 0 || static_cast<std::size_t>(n) >= kTempNameSize) return -1;
    const int fd = mkstemp(temp_name);
    if (fd < 0) return -1;
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(temp_name);
        return -1;
    }
    return fd;
}

// Renames the finished temporary file over target, or removes it.
int32_t Commit(const char* temp_name, const char* target, bool written) {
    if (written && std::rename(temp_name, target) == 0) return 1;
    unlink(temp_name);
    return 0;
}

// Gives the finished temporary file the name stamped (length bytes in a
// buffer of size), or stamped_2, stamped_3, ... when that is taken, so that
// no earlier backup is ever replaced. A hard link claims a name only if it is
// free; a folder without hard links falls back to a checked rename.
int32_t CommitUnique(const char* temp_name, char* stamped, std::size_t length, std::size_t size) {
    const int32_t kMostCopies = 9999;
    for (int32_t copy = 1; copy <= kMostCopies; ++copy) {
        if (copy > 1) {
            const int n = std::snprintf(stamped + length, size - length, "_%d", static_cast<int>(copy));
            if (n < 0 || static_cast<std::size_t>(n) >= size - length) break; // the name does not fit
        }
        if (link(temp_name, stamped) == 0) {
            unlink(temp_name);
            return 1;
        }
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) break;
        struct stat taken;
        if (lstat(stamped, &taken) == 0) continue;
        if (errno == ENOENT && std::rename(temp_name, stamped) == 0) return 1;
        break;
    }
    unlink(temp_name);
    return 0;
}

bool WriteAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies every byte of source into the open file out; false on any error.
bool CopyInto(const char* source, int out) {
    const int in = open(source, O_RDONLY);
    if (in < 0) return false;
    bool ok = true;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    return ok;
}

// Whether a name or value text holds a control character (below blank, or
// DEL): its line would not read back as written.
bool HasControlCharacter(const char* text) {
    for (; *text != '\0'; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

enum class WriteResult { written, write_failed, unsavable };

// Writes the settings lines, each record's text asked for once and checked
// before it is written, so what lands in the file is what was checked.
// unsavable with *bad set at the first record that could not be read back.
WriteResult WriteSettings(FILE* out, zarModuleClass& module, const zarParam** bad) {
    if (std::fputs("// *** Module autosave ***", out) < 0) return WriteResult::write_failed;
    if (std::fprintf(out, "\nmodule = %s", module.GetModule()) < 0) return WriteResult::write_failed;
    for (int32_t i = 0; i < module.param_count; ++i) {
        const zarParam* const p = module.params[i];
        if (!p) continue; // a record that failed to register
        char text[ZAR_PATH_SIZE];
        p->GetValueText(text);
        if (HasControlCharacter(p->name) || HasControlCharacter(text)) {
            *bad = p;
            return WriteResult::unsavable;
        }
        const int n = text[0] ? std::fprintf(out, "\n%s = %s", p->name, text) : std::fprintf(out, "\n//%s = ", p->name);
        if (n < 0) return WriteResult::write_failed;
    }
    return WriteResult::written;
}

} // namespace

void zarSetLocalTimeSource(zarLocalTimeProc source) { g_local_time = source ? source : SystemLocalTime; }

int32_t zarModuleClass::Save(const char* target) {
    if (!target) target = file;
    if (target[0] == '\0') return 0;
    // A settings file reached through a link is rewritten where it lives, so
    // the link survives the rename.
    char resolved[PATH_MAX];
    struct stat link;
    if (lstat(target, &link) == 0 && S_ISLNK(link.st_mode) && realpath(target, resolved)) target = resolved;

    char temp_name[kTempNameSize];
    const int fd = OpenTempBeside(target, temp_name, ModeFor(target));
    if (fd < 0) return 0;
    FILE* const out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        return Commit(temp_name, target, false);
    }
    const zarParam* bad = nullptr;
    const WriteResult written = WriteSettings(out, *this, &bad);
    bool ok = written == WriteResult::written;
    ok = (std::fflush(out) == 0) && ok;
    ok = (fsync(fd) == 0) && ok;
    ok = (std::fclose(out) == 0) && ok;
    // A file the loader would refuse is never committed: the old one stays.
    if (written == WriteResult::unsavable)
        zarConsole_Print("\nSave %s: parameter '%s' holds a control character; nothing written", target, bad->name);
    return Commit(temp_name, target, ok);
}

int32_t zarModuleClass::Backup() { return backup_file(file); }

int32_t zarModuleClass::backup_file(const char* source) {
    if (!source || source[0] == '\0') return 0;
    struct stat st;
    if (stat(source, &st) != 0) return 0;

    zarLocalTime now;
    if (!g_local_time(&now)) return 0;
    char backup_name[ZAR_PATH_SIZE];
    const int n = std::snprintf(backup_name, sizeof backup_name, "%s.%dy%02dm%02dd_%02d_%02d_%02d", source,
                                static_cast<int>(now.year), static_cast<int>(now.month), static_cast<int>(now.day),
                                static_cast<int>(now.hour), static_cast<int>(now.minute),
                                static_cast<int>(now.second));
    // A name that does not fit is refused rather than cut: a cut name could
    // land on another file.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof backup_name) return 0;

    char temp_name[kTempNameSize];
    const int out = OpenTempBeside(backup_name, temp_name, st.st_mode & 07777);
    if (out < 0) return 0;
    bool ok = CopyInto(source, out);
    ok = (fsync(out) == 0) && ok;
    ok = (close(out) == 0) && ok;
    if (!ok) return Commit(temp_name, backup_name, false);
    return CommitUnique(temp_name, backup_name, static_cast<std::size_t>(n), sizeof backup_name);
}
