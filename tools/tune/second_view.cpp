// second_view.cpp - B's process, a small HTTP client to it, and its routes.
#include "tune/second_view.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tune/reply.h"

namespace zarTune {

using json = nlohmann::json;

namespace {

// Limits each single socket call, not a whole exchange: an answer that keeps arriving in pieces
// may take longer.
constexpr int kAnswerSeconds = 5;

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int ConnectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const timeval limit{kAnswerSeconds, 0};
    // Without these limits a child that accepts but never answers would hold the calling thread
    // for good. They stay on the socket that OpenStream hands out.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by
        // default end this process. send may take only part of the bytes, hence the loop.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string RequestText(const std::string& method, const std::string& path, const std::string& body, uint16_t port,
                        const std::string& token) {
    // Connection: close matters to Exchange, which finds the end of an answer by reading until the
    // peer closes.
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Zarq-Token: " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The status of a response head "HTTP/1.1 200 OK...", or 0.
int StatusOf(const std::string& head) {
    // In "HTTP/1.1 200" the status starts at byte 9 and ends at byte 12, so a shorter head cannot
    // hold one.
    if (head.rfind("HTTP/1.", 0) != 0 || head.size() < 12) return 0;
    return std::atoi(head.c_str() + 9);
}

void RemoveFolder(const std::string& folder) {
    if (folder.empty()) return;
    const std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) { /* a temporary folder left behind is harmless */ }
}

} // namespace

// Stop joins the keeper thread; destroying a std::thread that is still joinable would terminate
// the process.
SecondView::~SecondView() { Stop(); }

bool SecondView::Start(const std::string& program, const std::string& plugin, const std::string& settings, uint32_t seed,
                       uint32_t width, uint32_t height, std::string* error) {
    // Held until the child has printed its address or failed, so the other methods wait during a
    // start. The members are set only at the end, and a failed start leaves them as they were.
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ > 0) return true;
    int out[2];
    // Close-on-exec keeps both pipe ends out of programs started elsewhere. The child's copy made
    // by dup2 does not carry the flag, so its standard output survives execv.
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // Port 0 leaves the choice to the child; the port in use is read back from the line it prints.
    std::vector<std::string> args = {program, "--port", "0", "--settings", settings, "--plugin", plugin,
                                     "--seed", std::to_string(seed), "--size",
                                     std::to_string(width) + "x" + std::to_string(height)};
    // The child is started, and waited for, by a thread that lives as long as
    // it does: the kernel's parent-death signal follows the forking thread.
    std::promise<pid_t> started;
    std::future<pid_t> started_pid = started.get_future();
    // Shared by the keeper thread, which sets it when the child is gone, and by Running, which
    // reads it without waiting.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread keeper([args, out, ended, &started]() mutable {
        // The argument list is built before the fork. In a process with several threads the child
        // should not allocate, because another thread may have held the allocator's lock at that
        // moment.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            // B ends with this process, however it ends; its signals are its own.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The signal mask is inherited through fork and execv. Were SIGTERM blocked here, the
            // child would start with it blocked and Stop's signal would not get through.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            dup2(out[1], STDOUT_FILENO);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, STDERR_FILENO);
            execv(argv[0], argv.data());
            // _exit skips the exit handlers and buffered output copied from the parent. The pipe
            // then closes without an address line, and Start reports the failure.
            _exit(127);
        }
        started.set_value(child);
        // Reaps the child, so it does not stay behind as a zombie, and keeps this thread alive for
        // as long as the child runs.
        if (child > 0) waitpid(child, nullptr, 0);
        *ended = true;
    });
    const pid_t pid = started_pid.get();
    // The parent's write end has to go, or read below would never see the end of the pipe when the
    // child dies early.
    close(out[1]);
    if (pid < 0) {
        keeper.join();
        close(out[0]);
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // Its address line, within a few seconds.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t at = std::string::npos;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // Waits in steps of 200 ms so that the deadline is looked at even when the child prints
        // nothing.
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at = text.find("open http://");
        // The line may arrive in pieces, so reading goes on until its newline is there; stopping
        // earlier could cut the port or the token short.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) break;
    }
    close(out[0]);
    const size_t colon = at == std::string::npos ? std::string::npos : text.find(':', at + 12);
    const size_t token_at = text.find("token=", at == std::string::npos ? 0 : at);
    if (colon == std::string::npos || token_at == std::string::npos) {
        kill(pid, SIGTERM);
        keeper.join();
        *error = "the second simulation did not start";
        return false;
    }
    pid_ = pid;
    ended_ = ended;
    keeper_ = std::move(keeper);
    port_ = static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1));
    // Skips the 6 characters of "token=" and takes the next 32, so the length must match the token
    // the child prints.
    token_ = text.substr(token_at + 6, 32);
    const size_t slash = settings.rfind('/');
    // The folder holding the settings file is deleted whole by Stop, so callers must pass a file
    // in a folder made for it alone. A path without a slash gives an empty name, and nothing is
    // deleted.
    folder_ = slash == std::string::npos ? std::string() : settings.substr(0, slash);
    return true;
}

void SecondView::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ <= 0) return;
    // The order matters: the signal, then the join, which returns once the child has ended, and
    // only then the folder, since the child may still write beside its settings while stopping.
    kill(pid_, SIGTERM);
    if (keeper_.joinable()) keeper_.join();
    pid_ = -1;
    RemoveFolder(folder_);
    folder_.clear();
}

bool SecondView::Running() {
    std::lock_guard<std::mutex> lock(mutex_);
    // pid_ stays set when the child ends by itself, so the flag from the keeper thread is needed
    // as well.
    return pid_ > 0 && ended_ && !*ended_;
}

bool SecondView::Exchange(const std::string& method, const std::string& path, const std::string& body, int* status,
                          std::string* reply) {
    uint16_t port = 0;
    std::string token;
    {
        // Port and token are copied under the lock and the exchange runs without it, so a slow
        // answer does not hold up Stop or Running.
        std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ <= 0) return false;
        port = port_;
        token = token_;
    }
    const int fd = ConnectLoopback(port);
    if (fd < 0) return false;
    std::string text;
    if (SendAll(fd, RequestText(method, path, body, port, token))) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    const size_t end = text.find("\r\n\r\n");
    *status = StatusOf(text);
    if (end == std::string::npos || *status == 0) return false;
    *reply = text.substr(end + 4);
    return true;
}

// Unlike Exchange, reads no further than the response head and leaves the connection open. The
// caller owns the returned socket; -1 means there is none.
int SecondView::OpenStream(std::string* first_bytes) {
    uint16_t port = 0;
    std::string token;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ <= 0) return -1;
        port = port_;
        token = token_;
    }
    const int fd = ConnectLoopback(port);
    if (fd < 0) return -1;
    std::string text;
    if (SendAll(fd, RequestText("GET", "/api/stream", "", port, token))) {
        char buffer[16384];
        // The size limit ends the loop for a peer that keeps sending without ever finishing its
        // head.
        while (text.find("\r\n\r\n") == std::string::npos && text.size() < 65536) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    // The last read may have gone past the head into the stream. Those bytes are handed over in
    // first_bytes, or the viewer would lose the start of the first picture.
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos || StatusOf(text) != 200) {
        close(fd);
        return -1;
    }
    *first_bytes = text.substr(end + 4);
    return fd;
}

// ---- the routes ---------------------------------------------------------------------

namespace {

// Passes the child's status and body on unchanged, so its own refusals reach the page as they are;
// 502 stands for no usable answer at all.
Response Relayed(SecondView& b, const std::string& method, const std::string& path, const std::string& body) {
    int status = 0;
    std::string reply;
    if (!b.Exchange(method, path, body, &status, &reply)) return Error(502, "the second simulation did not answer");
    Response r;
    r.status = status;
    r.content_type = "application/json";
    r.body = reply;
    r.headers.push_back({"Cache-Control", "no-store"});
    return r;
}

// Separates a server without a second view (503) from one whose child is not running (409). The
// child may still end after this check, and the handlers then answer 502.
bool Available(const RouteContext& context, Response* refusal) {
    if (context.second == nullptr) {
        *refusal = Error(503, "this server cannot start a second simulation");
        return false;
    }
    if (!context.second->Running()) {
        *refusal = Error(409, "the second simulation is not running: POST /api/b/start");
        return false;
    }
    return true;
}

} // namespace

Response SecondStartRoute(const RouteContext& context, const Request&, const std::string&) {
    if (context.second == nullptr || context.config.probe_program.empty())
        return Error(503, "this server cannot start a second simulation");
    // Starting twice is not an error, but the running simulation keeps its own values; the current
    // ones are not sent again.
    if (context.second->Running()) return Json(200, json{{"running", true}});
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
    // TMPDIR is tried first, and this one serves when that is unset or fails.
    char pattern[] = "/tmp/flamer-tune-b.XXXXXX";
    const char* base = std::getenv("TMPDIR");
    std::string folder;
    if (base != nullptr && base[0] != '\0') {
        std::string p = std::string(base) + "/flamer-tune-b.XXXXXX";
        std::vector<char> buffer(p.begin(), p.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) folder = buffer.data();
    }
    if (folder.empty() && mkdtemp(pattern) != nullptr) folder = pattern;
    if (folder.empty()) return Error(500, std::string("no folder for the second simulation: ") + std::strerror(errno));
    const std::string settings = folder + "/b.txt";
    // The second simulation starts from the live values, saved or not, written to its own file.
    // With the same seed and size passed below, both views begin from the same settings.
    const SaveResult saved = context.sim.SaveAs(settings);
    if (!saved.ok) return Error(saved.queued ? 503 : 500, saved.error);
    const SimOptions& o = context.sim.Options();
    std::string error;
    if (!context.second->Start(context.config.probe_program, o.plugin_path, settings, context.sim.Stats().seed, o.width,
                               o.height, &error))
        return Error(500, error);
    return Json(200, json{{"running", true}});
}

Response SecondStopRoute(const RouteContext& context, const Request&, const std::string&) {
    // Stopping when nothing runs does nothing and gives the same answer.
    if (context.second != nullptr) context.second->Stop();
    return Json(200, json{{"running", false}});
}

Response SecondStatsRoute(const RouteContext& context, const Request&, const std::string&) {
    Response refusal;
    if (!Available(context, &refusal)) return refusal;
    return Relayed(*context.second, "GET", "/api/stats", "");
}

Response SecondStreamRoute(const RouteContext& context, const Request&, const std::string&) {
    Response refusal;
    if (!Available(context, &refusal)) return refusal;
    // Shared ownership: the socket is closed by the destructor when the last holder lets go, also
    // when this handler returns early.
    auto relay = std::make_shared<RelaySource>();
    relay->fd = context.second->OpenStream(&relay->first_bytes);
    if (relay->fd < 0) return Error(502, "the second simulation's view cannot be had");
    Response r;
    // The child's bytes are passed on as they are, so the boundary named here must be the one it
    // writes between pictures.
    r.content_type = std::string("multipart/x-mixed-replace; boundary=") + TuneService::kBoundary;
    r.headers.push_back({"Cache-Control", "no-store"});
    r.stream = true;
    r.relay = relay;
    return r;
}

Response SecondRelayRoute(const RouteContext& context, const Request& request, const std::string& what) {
    static const char* const kRelayed[] = {"reload", "fire", "pause", "step", "reset", "aim", "sweep", "speed", "burst", "camera"};
    // "params/" is 7 characters, so one name must follow it without a further slash: params/x
    // passes, while params/ and params/x/y do not. With the list above, this keeps the relay to
    // chosen actions; save, for one, is answered with 404.
    bool allowed = what.rfind("params/", 0) == 0 && what.size() > 7 && what.find('/', 7) == std::string::npos;
    for (const char* w : kRelayed) allowed = allowed || what == w;
    if (!allowed) return Error(404, "no such resource");
    Response refusal;
    if (!Available(context, &refusal)) return refusal;
    return Relayed(*context.second, "POST", "/api/" + what, request.body);
}

RelaySource::~RelaySource() {
    // A relay whose stream could not be opened holds -1 and has nothing to close.
    if (fd >= 0) close(fd);
}

} // namespace zarTune
