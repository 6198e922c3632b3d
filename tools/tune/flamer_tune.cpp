// flamer-tune - a live tuning page for the flamer while it burns.
//
// Runs the demo scene without end on the reference engine with the built
// wp_flamer.so and serves a page on which every parameter of the class can be
// changed while the owner sweeps and fires; saves to one settings file with a
// time-stamped backup before each save. tune/front.cpp carries the requests;
// TuneService answers them; TuneSim owns the engine on its own thread.

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scene/locations.h"
#include "scene/resource_warnings.h"
#include "scene/scene.h"
#include "scene/soundtrack.h"
#include "scene/cli.h"
#include "tune/front.h"
#include "tune/probe.h"
#include "tune/recovery.h"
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
                 "  --listen ADDR     IP address to listen on, or localhost (default 127.0.0.1; anything\n"
                 "                    but the loopback is reachable from other machines and prints a warning)\n"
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

// This program's own file, to start it again as the lifetime probe; empty when unknown.
std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = '\0';
    return path;
}

// A live view's frames, or its sound, until the viewer goes or the program stops.
void FeedStream(zarTune::TuneSim& sim, const zarTune::Request& request, const zarTune::Response& response,
                const zarTune::StreamWrite& write, const std::atomic<bool>& stopping) {
    if (response.relay) {
        // Slot B's view, passed on as B's server sends it.
        const zarTune::RelaySource& from = *response.relay;
        if (!from.first_bytes.empty() && !write(from.first_bytes)) return;
        char buffer[65536];
        while (!stopping.load()) {
            pollfd p{from.fd, POLLIN, 0};
            if (poll(&p, 1, 500) <= 0) continue;
            const ssize_t n = recv(from.fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !write(std::string(buffer, static_cast<size_t>(n)))) return;
        }
        return;
    }
    if (response.audio) {
        uint64_t taken = 0;
        while (!stopping.load()) {
            const std::string chunks = sim.Audio().Take(&taken, std::chrono::milliseconds(500));
            if (!chunks.empty() && !write(chunks)) return;
        }
        return;
    }
    const auto format = request.query.find("format");
    const bool png = format != request.query.end() && format->second == "png";
    uint64_t last = 0;
    while (!stopping.load()) {
        const std::shared_ptr<const zarTune::Frame> frame = sim.WaitFrame(last, std::chrono::milliseconds(500));
        if (!frame) continue;
        last = frame->seq;
        if (!write(zarTune::TuneService::StreamPart(*frame, png))) return;
    }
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
    sim_options.warn = [](const std::string& line) {
        std::fprintf(stderr, "%s: warning: after Reload: %s\n", kProgram, line.c_str());
    };
    zarTune::TuneSim sim;
    std::string error;
    if (!sim.Open(sim_options, &error)) return Failure(error);
    // The plug-in says nothing of a shader or sound the engine cannot serve; the
    // tuner says so as the demo does (the page shows them beside their fields).
    zarScene::PrintWarnings(kProgram, sim.ResourceWarnings());
    // The user's own file is made only once the tuner runs.
    if (user_settings && !zarScene::PrepareUserSettings(options.settings, sim_options.start_settings_path, &error))
        return Failure(error);

    const std::string token = zarTune::MakeToken();
    if (token.empty()) return Failure(std::string("no random token from the kernel: ") + std::strerror(errno));

    const std::string address = options.listen == "localhost" ? "127.0.0.1" : options.listen;
    zarTune::ServiceConfig config;
    config.token = token;
    config.address = address;
    config.probe_program = SelfPath();
    // The service needs the port, which a port of 0 learns only once bound.
    std::unique_ptr<zarTune::TuneService> service;
    zarTune::Front front(
        zarTune::FrontLimits{}, token, [&service](const zarTune::Request& r) { return service->Handle(r); },
        [&sim](const zarTune::Request& request, const zarTune::Response& response, const zarTune::StreamWrite& write,
               const std::atomic<bool>& stopping) { FeedStream(sim, request, response, write, stopping); });
    if (!front.Listen(address, static_cast<uint16_t>(options.port), &error))
        return Failure(options.listen + ":" + std::to_string(options.port) + ": cannot listen (" + error + ")");
    const int port = front.Port();
    config.port = front.Port();
    service.reset(new zarTune::TuneService(sim, config));

    std::thread signal_thread([&front, signals] {
        int number = 0;
        sigwait(&signals, &number);
        front.Stop();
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
    if (std::string when; zarTune::HasRecovery(options.settings, &when))
        std::fprintf(stderr, "%s: %s holds the changes not saved when the tuner last stopped (%s); the page offers them\n",
                     kProgram, zarTune::RecoveryPath(options.settings).c_str(), when.c_str());
    std::printf("%s: listening on port %d\n", kProgram, port);
    std::printf("%s: open http://%s:%d/?token=%s\n", kProgram, host.c_str(), port, token.c_str());
    std::fflush(stdout);

    front.Run();
    // The signal thread is still waiting when the server ended by itself.
    if (signal_thread.joinable()) {
        pthread_kill(signal_thread.native_handle(), SIGTERM);
        signal_thread.join();
    }
    sim.Stop();
    // Values the designer changed and did not save are not lost with the process.
    const std::string recovery = zarTune::RecoveryPath(options.settings);
    const zarTune::RecoveryResult kept = sim.WriteRecovery(recovery);
    if (!kept.ok)
        std::fprintf(stderr, "%s: %zu unsaved changes could not be kept: %s\n", kProgram, kept.unsaved.size(), kept.error.c_str());
    else if (!kept.unsaved.empty())
        std::fprintf(stderr, "%s: %zu unsaved change%s written to %s; the next start offers %s\n", kProgram,
                     kept.unsaved.size(), kept.unsaved.size() == 1 ? "" : "s", recovery.c_str(),
                     kept.unsaved.size() == 1 ? "it" : "them");
    std::printf("%s: stopped\n", kProgram);
    return 0;
}
