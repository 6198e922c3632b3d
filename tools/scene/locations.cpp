// locations.cpp - the shipped files beside the executable, and a user's settings file.
#include "scene/locations.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarScene {

namespace {

// Works on the text alone: "a/b" gives "a", "/b" gives "/", and a bare "b" gives "." so that a
// caller can append "/name" to it.
std::string Dirname(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// stat follows symbolic links, so a link to a regular file counts. A path that cannot be examined
// counts as absent.
bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string FindBesideExecutable(const std::vector<std::string>& relative_paths) {
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the one written below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    exe[n] = '\0';
    const std::string dir = Dirname(exe);
    for (const std::string& relative : relative_paths) {
        // The order of the list is the order of preference, as the first regular file wins. The
        // path is returned with any ".." still in it.
        const std::string candidate = dir + "/" + relative;
        if (IsRegularFile(candidate)) return candidate;
    }
    return std::string();
}

std::string DefaultPluginPath() {
    // Beside the program, the build root one folder up, the installed library folder.
    return FindBesideExecutable({"wp_flamer.so", "../wp_flamer.so", "../" ZARQ_INSTALL_LIBDIR "/zarq/wp_flamer.so"});
}

std::string DefaultSettingsPath() {
    // Installed: share/zarq/ beside bin/; the build tree links its share/zarq to data/.
    return FindBesideExecutable({"../" ZARQ_INSTALL_DATADIR "/zarq/flamer.txt"});
}

std::string DefaultShaderFolder() {
    // Looks for one known picture and returns the folder that holds it, since FindBesideExecutable
    // accepts only regular files.
    const std::string found = FindBesideExecutable({"../" ZARQ_INSTALL_DATADIR "/zarq/shaders/flame1.shader"});
    return found.empty() ? std::string() : Dirname(found);
}

std::string SettingsFileName(const std::string& plugin_path) {
    const size_t slash = plugin_path.rfind('/');
    std::string stem = slash == std::string::npos ? plugin_path : plugin_path.substr(slash + 1);
    // The suffix goes first, then the prefix, so "wp_.so" shrinks to "wp_" and then to nothing,
    // which gives an empty result.
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".so") == 0) stem.resize(stem.size() - 3);
    if (stem.compare(0, 3, "wp_") == 0) stem.erase(0, 3);
    return stem.empty() ? std::string() : stem + ".txt";
}

std::string ShippedSettingsFor(const std::string& plugin_path) {
    const std::string name = SettingsFileName(plugin_path);
    if (name.empty()) return std::string();
    // A settings file next to the plug-in takes precedence over the shipped folder.
    const std::string beside = Dirname(plugin_path) + "/" + name;
    if (IsRegularFile(beside)) return beside;
    return FindBesideExecutable({"../" ZARQ_INSTALL_DATADIR "/zarq/" + name});
}

namespace {

// Every folder of path up to its last slash, made when missing; false with errno set.
bool MakeFolders(const std::string& path) {
    // Starting at 1 skips the root slash. For "/home/u/zarq/a.txt" the folders tried are /home,
    // /home/u and /home/u/zarq; the part after the last slash is never made.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // A name that already exists is no failure, which lets the walk pass through the folders
        // already there.
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// from's bytes into to, written under a temporary name and renamed when whole.
bool CopyFile(const std::string& from, const std::string& to, std::string* error) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        *error = from + ": " + std::strerror(errno);
        return false;
    }
    // In the same folder as the target, so the rename stays within one file system and a
    // half-written copy never appears under the final name.
    const std::string partial = to + ".partial";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        *error = partial + ": " + std::strerror(errno);
        std::fclose(in);
        return false;
    }
    char buffer[4096];
    bool ok = true;
    // After a failed write ok stays false and nothing more is written, though the reading runs on
    // to the end.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) ok = ok && std::fwrite(buffer, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // fclose stands first so that it runs even after an earlier failure. Its result matters
    // because buffered bytes may be written only now, for instance onto a full disk.
    ok = (std::fclose(out) == 0) && ok;
    // The rename is tried only for a complete copy. EIO fills in when the failure left no errno,
    // and the message is built before remove can change errno.
    if (!ok || std::rename(partial.c_str(), to.c_str()) != 0) {
        *error = to + ": " + std::strerror(errno != 0 ? errno : EIO);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string UserSettingsPath(std::string* error, const std::string& name) {
    const char* const config = std::getenv("XDG_CONFIG_HOME");
    const char* const home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is passed over and HOME is tried, the same as when it is unset.
    if (config != nullptr && config[0] == '/') return std::string(config) + "/zarq/" + name;
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/zarq/" + name;
    *error = "neither XDG_CONFIG_HOME nor HOME names a folder for the settings; give --settings FILE";
    return std::string();
}

bool PrepareUserSettings(const std::string& path, const std::string& shipped, std::string* error) {
    if (!MakeFolders(path)) {
        *error = Dirname(path) + ": " + std::strerror(errno);
        return false;
    }
    // Evaluated left to right: an existing file ends it before any copying, so a user's edits
    // survive, and an empty shipped path counts as success. Only CopyFile can fail here, and it
    // sets *error itself.
    return IsRegularFile(path) || shipped.empty() || CopyFile(shipped, path, error);
}

} // namespace zarScene
