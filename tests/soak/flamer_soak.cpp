// flamer_soak - runs seeded stress scenarios against the flamer class and
// checks its pools, chains, lights, sounds and shaders after every frame.
//
//   flamer_soak --seeds 1-2000 --frames-total 200000
//   flamer_soak --seeds 1234-1234 --frames 100 --verbose     (one scenario, every operation)
//   flamer_soak --determinism --seeds 7-7 --frames 5000      (same seed, same frames, twice and in a child)
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "soak_scenario.h"

namespace {

// Runs stress scenarios for a range of seeds in a forked child while the parent waits to report on
// it. main reads the options into Settings, shares a Watch with the child and takes the child's
// exit code as its own. The child stores each seed in Watch before running it and sets finished
// after the summary, so a child that ends without it is reported as a death at the stored seed.
// With --determinism a passing seed runs twice, and if nothing failed the program starts itself
// again with --hash and compares the printed hash lines.
const char kUsage[] =
    "usage: flamer_soak [--seeds A-B] [--frames N | --frames-total T] [--verbose]\n"
    "                   [--determinism | --hash]\n"
    "Runs one seeded scenario per seed from A to B (default 1-100) against the\n"
    "flamer class, checking its pools, chains, lights, sound streams and shaders\n"
    "after every frame and that everything balances at the end.\n"
    "  --seeds A-B       the seeds to run (64-bit numbers, A <= B)\n"
    "  --frames N        frames per scenario (default 100)\n"
    "  --frames-total T  T frames spread evenly over the seeds\n"
    "  --verbose         print every operation of every scenario on stderr\n"
    "  --determinism     run each scenario twice and in a second process and\n"
    "                    compare a hash of every frame's particles, lights and damage\n"
    "  --hash            print one hash line per seed (what --determinism compares)\n"
    "A failing scenario prints its seed and the command that repeats it.\n"
    "Exit status: 0 all scenarios held, 1 a scenario failed, 2 usage error.\n";

// What the scenario process shares with the process watching it: the seed
// running, so that a death (a crash, a sanitizer's report, an abort in the
// plug-in) can still be named with the command that repeats it.
struct Watch {
    // Written by the child while it runs and read by the parent only after waitpid has returned,
    // so no lock is needed. main stores the first seed before the fork, which covers a death
    // before the first scenario begins.
    volatile uint64_t seed;
    volatile int32_t finished; // set once every scenario has run
};

bool ParseU64(const char* text, uint64_t* out) {
    // strtoull by itself takes leading blanks and a sign, and turns -1 into 18446744073709551615.
    // Asking for a digit first refuses both, as well as null and empty text.
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // errno catches a number beyond 64 bits, and the end check refuses trailing text such as 12x.
    // out is written only when the whole text is a number.
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

// Accepts A-B or a single number: 7-9 gives 7 and 9, and 7 alone gives 7 and 7. A reversed range
// such as 9-3 is refused, and so is null, through ParseU64. first and last may already have been
// written when this returns false.
bool ParseRange(const char* text, uint64_t* first, uint64_t* last) {
    const char* dash = text != nullptr ? std::strchr(text, '-') : nullptr;
    if (dash == nullptr) return ParseU64(text, first) && ((*last = *first), true);
    const std::string a(text, static_cast<size_t>(dash - text));
    return ParseU64(a.c_str(), first) && ParseU64(dash + 1, last) && *first <= *last;
}

int Usage(const char* reason) {
    std::fprintf(stderr, "flamer_soak: %s\n%s", reason, kUsage);
    return 2;
}

// frames_total stays 0 unless --frames-total is given; main then replaces frames with the share
// per seed. first and last are both included.
struct Settings {
    uint64_t first = 1, last = 100;
    uint64_t frames = 100;
    uint64_t frames_total = 0;
    bool verbose = false;
    bool determinism = false;
    bool hash = false;
};

// HashInChild recognises these lines by their leading seed word, and the two texts are compared
// byte for byte, so the format must be the same in both processes. The longest line takes 76
// characters, with two 20-digit numbers and a 16-digit hash, well inside the buffer.
std::string HashLine(uint64_t seed, const soak::ScenarioResult& r) {
    char line[128];
    std::snprintf(line, sizeof line, "seed %" PRIu64 " frames %" PRIu64 " hash %016" PRIx64 "\n", seed, r.frames,
                  r.hash);
    return line;
}

// Runs this program again with --hash over the same seeds and frames and
// returns what it printed; empty with a reason on failure.
std::string HashInChild(const Settings& s, std::string* reason) {
    char self[4096];
    // readlink writes no terminator, so one byte is kept back for the one added below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        *reason = std::string("/proc/self/exe: ") + std::strerror(errno);
        return std::string();
    }
    self[n] = '\0';
    const std::string seeds = std::to_string(s.first) + "-" + std::to_string(s.last);
    // main has already turned --frames-total into frames per seed, so the child gets the final
    // number and runs scenarios of the same length.
    const std::string frames = std::to_string(s.frames);
    int out[2];
    if (pipe(out) != 0) {
        *reason = std::string("pipe: ") + std::strerror(errno);
        return std::string();
    }
    const pid_t pid = fork();
    if (pid < 0) {
        *reason = std::string("fork: ") + std::strerror(errno);
        return std::string();
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(self, self, "--hash", "--seeds", seeds.c_str(), "--frames", frames.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the output buffers copied by fork unwritten,
        // and 127 makes the parent report a failure.
        _exit(127);
    }
    // While the parent holds a write end open the pipe never reaches its end, and the read loop
    // below would wait forever.
    close(out[1]);
    std::string text;
    char buffer[4096];
    // The pipe is drained before waitpid, because a child whose output fills the pipe would block
    // and never exit. The started program forks a scenario process of its own, which inherits the
    // pipe as its standard output.
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *reason = std::string(self) + " --hash: exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return std::string();
    }
    // The summary line follows the hash lines; only these are compared.
    std::string hashes;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
        if (line.compare(0, 5, "seed ") == 0) hashes += line;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return hashes;
}

} // namespace

namespace {

int RunScenarios(const Settings& s, const char* argv0, const std::string& folder, Watch* watch);

} // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--seeds") {
            if (!ParseRange(value, &s.first, &s.last)) return Usage("--seeds needs A-B with A <= B");
            ++i;
        } else if (arg == "--frames") {
            if (!ParseU64(value, &s.frames) || s.frames == 0 || s.frames > 100000000u)
                return Usage("--frames needs a number from 1 to 100000000");
            ++i;
        } else if (arg == "--frames-total") {
            if (!ParseU64(value, &s.frames_total) || s.frames_total == 0) return Usage("--frames-total needs a number above 0");
            ++i;
        } else if (arg == "--verbose") {
            s.verbose = true;
        } else if (arg == "--determinism") {
            s.determinism = true;
        } else if (arg == "--hash") {
            s.hash = true;
        } else {
            return Usage(("unknown argument " + arg).c_str());
        }
    }
    const uint64_t scenarios = s.last - s.first + 1;
    // Rounds up, so at least the requested total is run: 1000 frames over 300 seeds gives 4 each,
    // 1200 in all. A total therefore wins over --frames, whichever came first on the command line.
    if (s.frames_total != 0) s.frames = (s.frames_total + scenarios - 1) / scenarios;
    if (s.frames == 0) s.frames = 1;

    // The scenarios run in a child; this process only watches it.
    void* const shared = mmap(nullptr, sizeof(Watch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::fprintf(stderr, "flamer_soak: mmap: %s\n", std::strerror(errno));
        return 1;
    }
    Watch* const watch = static_cast<Watch*>(shared);
    // Made and removed here, so that a scenario that dies leaves no files.
    const std::string folder = zarTest::MakeScratchFolder("flamer_soak");
    if (folder.empty()) {
        std::fprintf(stderr, "flamer_soak: cannot make a scratch folder: %s\n", std::strerror(errno));
        return 1;
    }
    watch->seed = s.first;
    watch->finished = 0;
    // Text still buffered at the fork would be printed twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "flamer_soak: fork: %s\n", std::strerror(errno));
        zarTest::RemoveScratchFolder(folder);
        return 1;
    }
    if (child == 0) {
        const int code = RunScenarios(s, argv[0], folder, watch);
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    zarTest::RemoveScratchFolder(folder);
    // A scenario that merely fails still sets finished, so this branch means the child ended
    // early, by a signal or by an exit of its own, even one with status 0.
    if (watch->finished == 0) {
        const uint64_t seed = watch->seed;
        std::fprintf(stderr, "FAIL seed %" PRIu64 ": the scenario died (%s %d)\n  repeat with: %s --seeds %" PRIu64
                             "-%" PRIu64 " --frames %" PRIu64 " --verbose\n",
                     seed, WIFSIGNALED(status) ? "signal" : "exit status",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), argv[0], seed, seed, s.frames);
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

namespace {

int RunScenarios(const Settings& s, const char* argv0, const std::string& folder, Watch* watch) {
    const uint64_t scenarios = s.last - s.first + 1;

    soak::ScenarioOptions options;
    options.frames = static_cast<uint32_t>(s.frames);
    // Frames have 30 of the 101 weights in PickOperation, so 100 frames take about 337 operations;
    // the limit of 900 leaves room for unlucky draws.
    options.max_ops = options.frames * 8 + 100;
    options.verbose = s.verbose;
    options.hash_frames = s.determinism || s.hash;
    options.folder = folder;

    const auto start = std::chrono::steady_clock::now();
    uint64_t frames = 0, calls = 0, failed = 0;
    soak::ScenarioResult reach;
    std::string hashes;
    for (uint64_t seed = s.first;; ++seed) {
        watch->seed = seed;
        if (s.verbose) std::fprintf(stderr, "seed %" PRIu64 ":\n", seed);
        soak::SeededInput input(seed);
        soak::ScenarioResult r = soak::RunScenario(input, seed, options);
        frames += r.frames;
        calls += r.calls;
        reach.frozen += r.frozen;
        reach.smoke += r.smoke;
        reach.lights += r.lights;
        reach.damage_messages += r.damage_messages;
        reach.pools_exhausted += r.pools_exhausted;
        if (r.ok && s.determinism) {
            // The first run has used up its input, so the repeat needs a new one from the same
            // seed.
            soak::SeededInput again_input(seed);
            const soak::ScenarioResult again = soak::RunScenario(again_input, seed, options);
            frames += again.frames;
            calls += again.calls;
            // Lists of different length count as different too. The loop below finds the first
            // index where they part: a,b,c against a,b,d gives 2, counted from 0.
            if (!again.ok || again.frame_hashes != r.frame_hashes) {
                size_t at = 0;
                while (at < r.frame_hashes.size() && at < again.frame_hashes.size() &&
                       r.frame_hashes[at] == again.frame_hashes[at])
                    ++at;
                r.ok = false;
                r.failure = "the second run of the same seed differs from frame " + std::to_string(at) +
                            (again.ok ? std::string() : ": " + again.failure);
            }
        }
        if (!r.ok) {
            ++failed;
            std::fprintf(stderr, "FAIL seed %" PRIu64 ": %s\n  repeat with: %s --seeds %" PRIu64 "-%" PRIu64
                                 " --frames %" PRIu64 " --verbose\n",
                         seed, r.failure.c_str(), argv0, seed, seed, s.frames);
        }
        if (options.hash_frames) {
            const std::string line = HashLine(seed, r);
            hashes += line;
            if (s.hash) std::fputs(line.c_str(), stdout);
        }
        // Tested here rather than in the loop head, because a last seed of 18446744073709551615
        // would make ++seed wrap to 0 and the loop never end.
        if (seed == s.last) break;
    }

    if (s.determinism && failed == 0) {
        std::string reason;
        const std::string child = HashInChild(s, &reason);
        if (child.empty()) {
            std::fprintf(stderr, "FAIL determinism: the second process gave no hashes: %s\n", reason.c_str());
            ++failed;
        } else if (child != hashes) {
            std::fprintf(stderr, "FAIL determinism: a second process gave other hashes\n  here:\n%s  there:\n%s",
                         hashes.c_str(), child.c_str());
            ++failed;
        }
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double per = seconds > 0 ? 1.0 / seconds : 0.0;
    std::printf("flamer_soak: %" PRIu64 " scenarios, %" PRIu64 " frames, %" PRIu64 " calls in %.2f s: "
                "%.0f scenarios/s, %.0f frames/s, %.0f calls/s; %" PRIu64 " failed\n",
                scenarios, frames, calls, seconds, static_cast<double>(scenarios) * per,
                static_cast<double>(frames) * per, static_cast<double>(calls) * per, failed);
    std::printf("flamer_soak: reached %" PRIu64 " frozen and %" PRIu64 " smoke particle-frames, %" PRIu64
                " light-frames, %" PRIu64 " damage messages, %" PRIu64 " exhausted pools\n",
                reach.frozen, reach.smoke, reach.lights, reach.damage_messages, reach.pools_exhausted);
    watch->finished = 1;
    return failed == 0 ? 0 : 1;
}

} // namespace
