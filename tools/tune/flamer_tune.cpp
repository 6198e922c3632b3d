// flamer-tune - a live tuning page for the flamer while it burns.
//
// Runs the demo scene without end on the reference engine with the built
// wp_flamer.so and serves a page on which every parameter of the class can be
// changed while the owner sweeps and fires; saves to one settings file with a
// time-stamped backup before each save. cpp-httplib carries the requests;
// TuneService answers them; TuneSim owns the engine on its own thread.

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scene/locations.h"
#include "scene/resource_warnings.h"
#include "scene/scene.h"
#include "scene/soundtrack.h"
#include "scene/cli.h"
#include "tune/connections.h"
#include "tune/probe.h"
#include "tune/server.h"
#include "tune/sim.h"
#include <zarq/zarQVersion.h>

namespace {

const char* const kProgram = "flamer-tune";

struct Options {
    std::string plugin;
    std::string settings; // empty: the user's own file
    std::string listen = "127.0.0.1";
    int32_t port = 8642;
    uint32_t seed = 1;
    uint32_t width = 640, height = 360;
};

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: %s [options]\n"
                 "Runs the flamer demo scene without end on the reference engine and serves a page that\n"
                 "edits the weapon's parameters while it fires (the flamer, or any weapon plug-in given\n"
                 "with --plugin, in the groups of its <plugin>.params.json). Prints the address to open;\n"
                 "the address carries a token that every request of the page must show.\n"
                 "\n"
                 "  --port N          port to listen on, 0..65535 (default 8642; 0 picks a free one)\n"
                 "  --listen ADDR     address to listen on (default 127.0.0.1; anything else is reachable\n"
                 "                    from other machines and prints a warning)\n"
                 "  --settings FILE   the settings file: loaded at start when it exists, written by Save\n"
                 "                    with a time-stamped backup beside it; the only file this program\n"
                 "                    writes. When it does not exist yet, the start values come from the\n"
                 "                    shipped flamer.txt. Default: $XDG_CONFIG_HOME/zarq/flamer.txt\n"
                 "                    (~/.config/zarq/flamer.txt), first copied from the shipped one;\n"
                 "                    for wp_NAME.so, NAME.txt, started from the NAME.txt beside the\n"
                 "                    plug-in or shipped in ../share/zarq/, else from the class defaults\n"
                 "  --plugin PATH     the plug-in (default: wp_flamer.so beside this program, one folder up,\n"
                 "                    or in ../" ZARQ_INSTALL_LIBDIR "/zarq/)\n"
                 "  --size WxH        picture size, each side 16..%u (default 640x360)\n"
                 "  --seed N          random seed of the engine (default 1)\n"
                 "  --help            this text\n"
                 "  --version         the program's version\n"
                 "\n"
                 "Exit status: 0 stopped by a signal, 1 failure, 2 usage error.\n",
                 kProgram, zarScene::kMaxPictureSide);
}

int Failure(const std::string& line) { return zarCli::Failure(kProgram, line); }
using zarCli::ParseInteger;

// The options, each with what its value does to the options.
const zarCli::ValueOption<Options> kValueOptions[] = {
    {"--port",
     [](const char* v, Options* o) {
         int64_t n = 0;
         if (!ParseInteger(v, 0, 65535, &n)) return "--port '" + std::string(v) + "' is not a whole number from 0 to 65535";
         o->port = static_cast<int32_t>(n);
         return std::string();
     }},
    {"--listen",
     [](const char* v, Options* o) {
         if (*v == '\0') return std::string("--listen needs an address");
         o->listen = v;
         return std::string();
     }},
    {"--settings",
     [](const char* v, Options* o) {
         if (*v == '\0') return std::string("--settings needs a file name");
         o->settings = v;
         return std::string();
     }},
    {"--plugin",
     [](const char* v, Options* o) {
         // dlopen searches the library path for a bare name; a file here is meant.
         o->plugin = std::strchr(v, '/') ? v : std::string("./") + v;
         return std::string();
     }},
    {"--size",
     [](const char* v, Options* o) { return zarCli::TakeSize(v, 16, zarScene::kMaxPictureSide, &o->width, &o->height); }},
    {"--seed", [](const char* v, Options* o) { return zarCli::TakeSeed(v, &o->seed); }},
};

// 0 when parsed, otherwise the exit code; done is set for --help and --version.
int ParseArguments(int argc, char** argv, Options* o, bool* done) {
    *done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zarCli::AnswersHelpOrVersion(arg, kProgram, ZARQ_VERSION_STRING, PrintUsage)) {
            *done = true;
            return 0;
        }
        if (const int status = zarCli::TakeValueOption(kProgram, kValueOptions, argc, argv, &i, o)) return status;
    }
    return 0;
}

bool IsLoopback(const std::string& address) {
    return address == "127.0.0.1" || address == "::1" || address == "localhost";
}

// The carrier's request in the service's terms.
zarTune::Request ToRequest(const httplib::Request& in) {
    zarTune::Request r;
    r.method = in.method;
    r.path = in.path;
    for (const auto& p : in.params) r.query.emplace(p.first, p.second); // the first of repeated names
    for (const auto& h : in.headers) {
        std::string name = h.first;
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        r.headers.emplace(name, h.second);
    }
    r.body = in.body;
    return r;
}

// This program's own file, to start it again as the lifetime probe; empty when unknown.
std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = '\0';
    return path;
}

std::atomic<bool> g_stopping{false};

void Answer(const zarTune::Response& response, httplib::Response& out) {
    out.status = response.status;
    for (const auto& h : response.headers) out.set_header(h.first.c_str(), h.second);
    out.set_content(response.body, response.content_type.c_str());
}

// HTTP/1.1 gives a request with neither Content-Length nor chunked coding
// an empty body; the carrier would wait for one until its read timeout.
bool HasNoBody(const httplib::Request& in) {
    return !in.has_header("Content-Length") && !in.has_header("Transfer-Encoding");
}

// cpp-httplib listens with a backlog of 5: a burst of connections has its
// later SYNs dropped and retried a second later. Listening again on the
// bound socket raises the backlog; the socket is found by its port.
void WidenBacklog(int port) {
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        const uint16_t bound = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                                             : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        if (bound == port) listen(fd, 256);
    }
}

zarTune::Response Busy(const std::string& what) {
    zarTune::Response r;
    r.status = 503;
    r.content_type = "application/json";
    r.body = "{\"error\":\"" + what + "; try again in a second\"}";
    r.headers.push_back({"Retry-After", "1"});
    r.headers.push_back({"Cache-Control", "no-store"});
    return r;
}

// Every request the carrier reads goes to the service; a live view is then
// fed frames until its socket closes or the program stops.
void Route(httplib::Server& server, const zarTune::TuneService& service, zarTune::TuneSim& sim,
           zarTune::Connections& connections) {
    const auto handler = [&service, &sim, &connections](const httplib::Request& in, httplib::Response& out) {
        const zarTune::Request request = ToRequest(in);
        zarTune::Response response = service.Handle(request);
        if (!response.stream) return Answer(response, out);
        if (!connections.TakeStream()) return Answer(Busy("every live view is taken"), out);
        out.status = response.status;
        for (const auto& h : response.headers) out.set_header(h.first.c_str(), h.second);
        if (response.audio) {
            auto taken = std::make_shared<uint64_t>(0);
            out.set_content_provider(response.content_type.c_str(), [&sim, taken](size_t, httplib::DataSink& sink) {
                while (!g_stopping.load()) {
                    if (!sink.is_writable()) return false;
                    const std::string chunks = sim.Audio().Take(taken.get(), std::chrono::milliseconds(500));
                    if (chunks.empty()) continue;
                    return sink.write(chunks.data(), chunks.size());
                }
                return false;
            });
            return;
        }
        const auto format = request.query.find("format");
        const bool png = format != request.query.end() && format->second == "png";
        auto last = std::make_shared<uint64_t>(0);
        out.set_content_provider(response.content_type.c_str(), [&sim, png, last](size_t, httplib::DataSink& sink) {
            while (!g_stopping.load()) {
                if (!sink.is_writable()) return false;
                const std::shared_ptr<const zarTune::Frame> frame = sim.WaitFrame(*last, std::chrono::milliseconds(500));
                if (!frame) continue;
                *last = frame->seq;
                const std::string part = zarTune::TuneService::StreamPart(*frame, png);
                return sink.write(part.data(), part.size());
            }
            return false;
        });
    };
    // The handler is copied into the carrier: it outlives this function.
    // Before the carrier reads a body: refusals past the cap, and requests
    // that carry no body, which it would otherwise wait for.
    server.set_pre_routing_handler([handler](const httplib::Request& in, httplib::Response& out) {
        if (zarTune::Connections::Refusing()) {
            Answer(Busy("too many connections"), out);
            out.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (in.method != "GET" && HasNoBody(in)) {
            handler(in, out);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The carrier's own refusals (a malformed request, a body too large) say why.
    server.set_error_handler([](const httplib::Request&, httplib::Response& out) {
        if (!out.body.empty()) return;
        const std::string reason = out.status == 413 ? "the body is larger than 64 KB" : "the request cannot be read";
        out.set_content("{\"error\":\"" + reason + "\"}", "application/json");
    });
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
}

} // namespace

int main(int argc, char** argv) {
    // The lifetime probe: this program started again by itself, in an engine of its own.
    if (argc > 1 && std::strcmp(argv[1], zarTune::kProbeFlag) == 0) return zarTune::ProbeMain(argc, argv);
    Options options;
    bool done = false;
    if (const int code = ParseArguments(argc, argv, &options, &done); code != 0 || done) return code;
    if (options.plugin.empty()) options.plugin = zarScene::DefaultPluginPath();
    if (options.plugin.empty()) return Failure("wp_flamer.so not found beside the program; give --plugin PATH");
    const bool user_settings = options.settings.empty();
    if (user_settings) {
        std::string error;
        // Each weapon keeps its own file: flamer.txt, rocket.txt.
        const std::string name = zarScene::SettingsFileName(options.plugin);
        options.settings = zarScene::UserSettingsPath(&error, name.empty() ? "flamer.txt" : name);
        if (options.settings.empty()) return Failure(error);
    }

    // Signals are taken by one thread that stops the server; every other
    // thread, started after this, has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    zarTune::SimOptions sim_options;
    sim_options.plugin_path = options.plugin;
    sim_options.settings_path = options.settings;
    // The plug-in's shipped settings, or none: a class without any starts from its defaults.
    sim_options.start_settings_path = zarScene::ShippedSettingsFor(options.plugin);
    sim_options.width = options.width;
    sim_options.height = options.height;
    sim_options.seed = options.seed;
    sim_options.sound_folder = zarScene::DefaultSoundFolder();
    zarTune::TuneSim sim;
    std::string error;
    if (!sim.Open(sim_options, &error)) return Failure(error);
    // The plug-in says nothing of a shader or sound the engine cannot serve; the tuner does.
    zarScene::PrintWarnings(kProgram, sim.ResourceWarnings());
    // The user's own file is made only once the tuner runs.
    if (user_settings && !zarScene::PrepareUserSettings(options.settings, sim_options.start_settings_path, &error))
        return Failure(error);

    const std::string token = zarTune::MakeToken();
    if (token.empty()) return Failure(std::string("no random token from the kernel: ") + std::strerror(errno));

    httplib::Server server;
    server.set_payload_max_length(zarTune::TuneService::kMaxBody);
    // A thread per connection up to a cap, streams apart, so nothing waits
    // behind an idle socket or an open live view; idle sockets go within 2 s.
    zarTune::Connections connections(zarTune::ConnectionLimits{});
    server.new_task_queue = [&connections] { return connections.NewQueue(); };
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(2, 0);
    server.set_write_timeout(2, 0);
    server.set_keep_alive_max_count(1000); // fewer new connections from a busy page
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.listen.c_str());
        if (port <= 0) return Failure(options.listen + ": cannot listen on a free port (" + std::strerror(errno) + ")");
    } else if (!server.bind_to_port(options.listen.c_str(), port)) {
        return Failure(options.listen + ":" + std::to_string(port) + ": cannot listen (" + std::strerror(errno) + ")");
    }
    WidenBacklog(port);
    zarTune::ServiceConfig config;
    config.token = token;
    config.address = options.listen == "localhost" ? "127.0.0.1" : options.listen;
    config.port = static_cast<uint16_t>(port);
    config.probe_program = SelfPath();
    const zarTune::TuneService service(sim, config);

    Route(server, service, sim, connections);

    std::thread signal_thread([&server, signals] {
        int number = 0;
        sigwait(&signals, &number);
        g_stopping = true;
        server.stop();
    });

    sim.Start();
    const bool v6 = config.address.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + config.address + "]" : config.address;
    if (!IsLoopback(options.listen))
        std::fprintf(stderr,
                     "%s: warning: listening on %s, which other machines can reach; anyone who learns the "
                     "address with its token can change and save the settings\n",
                     kProgram, options.listen.c_str());
    std::printf("%s: settings %s, plug-in %s\n", kProgram, options.settings.c_str(), options.plugin.c_str());
    std::printf("%s: listening on port %d\n", kProgram, port);
    std::printf("%s: open http://%s:%d/?token=%s\n", kProgram, host.c_str(), port, token.c_str());
    std::fflush(stdout);

    const bool listened = server.listen_after_bind();
    g_stopping = true;
    // The signal thread is still waiting when the server ended by itself.
    if (signal_thread.joinable()) {
        pthread_kill(signal_thread.native_handle(), SIGTERM);
        signal_thread.join();
    }
    sim.Stop();
    if (!listened) return Failure("the server stopped with an error");
    std::printf("%s: stopped\n", kProgram);
    return 0;
}
