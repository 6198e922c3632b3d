// host_demo_run.h - runs a built program with arguments and collects its exit
// status and output, for suites that test a tool from outside.
#ifndef ZAR_HOST_DEMO_RUN_H
#define ZAR_HOST_DEMO_RUN_H

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "read_file.h"

extern char** environ;

namespace zarTest {

struct ProgramResult {
    int exit_code = -1; // -1 when the program did not exit normally (e.g. a crash)
    int signal = 0;
    std::string out, err;
};

// Starts program with args, standard input from /dev/null and its output and
// error into the two files; the child's pid, or -1 when it could not start.
inline pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& out_path,
                          const std::string& err_path) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Runs program with args; standard output and error go to files in scratch.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& scratch) {
    ProgramResult result;
    const std::string out_path = scratch + "/.stdout", err_path = scratch + "/.stderr";
    const pid_t pid = SpawnProgram(program, args, out_path, err_path);
    if (pid < 0) {
        result.err = "posix_spawn failed";
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = ReadFile(out_path);
    result.err = ReadFile(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

// A fresh folder under the system's temporary folder; removed by its destructor.
class ScratchDir {
public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zar_demo_XXXXXX";
        if (mkdtemp(&templ[0]) != nullptr) path_ = templ;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace zarTest

#endif // ZAR_HOST_DEMO_RUN_H
