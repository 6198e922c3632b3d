// runner.cpp - one case per process: the child runs it and writes its outcome
// to a pipe, the parent reads it or tells how the child ended.
#include "runner.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "actors.h"

namespace zarConformance {

Outcome RunHere(const CaseDef& def, const zarqConformanceAdapter& engine, const Services& svc) {
    ClearJournal();
    engine.reset();
    Case c{engine, svc, std::string(), std::string()};
    def.run(c);
    return c.Failed() ? Outcome{false, c.failure} : Outcome{true, c.answer};
}

namespace {

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads until the writer closes; false when the deadline passed first.
bool ReadAll(int fd, unsigned timeout_seconds, std::string* text) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    char buffer[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        // A failing poll or read ends the reading; the child's status tells the rest.
        const ssize_t n = ready > 0 ? read(fd, buffer, sizeof buffer) : 0;
        if (n > 0)
            text->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            return true;
    }
}

// How a child that wrote no outcome ended.
std::string HowItEnded(int status) {
    char text[160];
    if (WIFSIGNALED(status))
        std::snprintf(text, sizeof text, "crashed (signal %d, %s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        std::snprintf(text, sizeof text, "the process ended with status %d before the case did",
                      WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return text;
}

} // namespace

Outcome RunForked(const CaseDef& def, const zarqConformanceAdapter& engine, const Services& svc,
                  unsigned timeout_seconds) {
    int fds[2];
    if (pipe(fds) != 0) return {false, std::string("no pipe: ") + std::strerror(errno)};
    // Nothing buffered before the fork may be written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return {false, std::string("no process: ") + std::strerror(errno)};
    }
    if (child == 0) {
        close(fds[0]);
        const Outcome outcome = RunHere(def, engine, svc);
        WriteAll(fds[1], (outcome.passed ? "P" : "F") + outcome.text);
        close(fds[1]);
        std::fflush(nullptr);
        _exit(0);
    }
    close(fds[1]);
    std::string reply;
    // The parent keeps the time: an engine may block or catch any signal.
    const bool ended = ReadAll(fds[0], timeout_seconds, &reply);
    close(fds[0]);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) return {false, "did not end within " + std::to_string(timeout_seconds) + " s"};
    if (reply.empty()) return {false, HowItEnded(status)};
    return {reply[0] == 'P', reply.substr(1)};
}

} // namespace zarConformance
