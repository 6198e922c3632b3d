// zarq-conformance - runs the engine contract's cases against the library
// that provides the engine services, through its conformance adapter.
//
//   zarq-conformance [--only PREFIX] [--timeout S] [--in-process] ENGINE_LIBRARY
//   zarq-conformance --list
//
// One line per case, then "N passed, N failed"; exit 0 only when all passed.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zarq/zarQVersion.h>

#include "case.h"
#include "cli.h"
#include "runner.h"

namespace {

using namespace zarConformance;

const char* const kProgram = "zarq-conformance";

// The stream comes from the caller. The limits and the default quoted in the text are written out
// by hand and must be kept in step with TakeTimeout and Options.
void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: %s [OPTION]... ENGINE_LIBRARY\n"
                 "Runs the engine contract's cases (zarQEngine.h) against the engine that ENGINE_LIBRARY\n"
                 "provides, with the conformance adapter it exports (zarQConformanceAdapter.h).\n"
                 "The reference engine's adapter is lib/zarq/zarq_conformance_reference.so of the installation.\n"
                 "\n"
                 "  --only PREFIX   run only the cases whose name starts with PREFIX (e.g. query.)\n"
                 "  --timeout S     a case running longer than S seconds fails (1 to 600, default 10)\n"
                 "  --in-process    run every case in this process, one after another (for a debugger);\n"
                 "                  by default each runs in a process of its own, so a crash fails it alone\n"
                 "  --list          list the cases and what each checks, then exit\n"
                 "  --help          show this text\n"
                 "  --version       show the version\n"
                 "\n"
                 "Prints one line per case and then 'N passed, N failed'.\n"
                 "Exit status: 0 every case passed, 1 a case failed or the library cannot be used, 2 usage.\n",
                 kProgram);
}

// An empty library means none was named, and an empty prefix selects every case.
struct Options {
    std::string library;
    std::string only;
    // In seconds. It is handed to RunForked alone, so it has no effect together with --in-process.
    unsigned timeout = 10;
    bool in_process = false;
    bool list = false;
};

// Like TakeTimeout, returns an empty string when the value is accepted and the error text
// otherwise. Any prefix is accepted here; main reports one that matches no case.
std::string TakeOnly(const char* value, Options* o) {
    o->only = value;
    return std::string();
}

std::string TakeTimeout(const char* value, Options* o) {
    int64_t n = 0;
    // Both ends are allowed: 1 and 600 pass, 0 and 601 are refused. The range also means the cast
    // below loses nothing.
    if (!zarCli::ParseInteger(value, 1, 600, &n)) return "--timeout '" + std::string(value) + "' is not 1 to 600";
    o->timeout = static_cast<unsigned>(n);
    return std::string();
}

// An option that takes a value is added as a row here; one without a value needs its own branch in
// ParseArguments.
const zarCli::ValueOption<Options> kValueOptions[] = {{"--only", TakeOnly}, {"--timeout", TakeTimeout}};

// 0 to go on, -1 when done (help, version), else the usage error's status.
int ParseArguments(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Answered as soon as it is met, so mistakes in later arguments go unreported.
        if (zarCli::AnswersHelpOrVersion(arg, kProgram, ZARQ_VERSION_STRING, PrintUsage)) return -1;
        if (arg == "--in-process") {
            o->in_process = true;
        } else if (arg == "--list") {
            o->list = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Reached after the plain flags have been ruled out. The index is passed by address so
            // that the helper can step over a value standing in the next argument. A lone "-" is
            // too short for this branch and is taken as a library path.
            const int bad = zarCli::TakeValueOption(kProgram, kValueOptions, argc, argv, &i, o);
            if (bad != 0) return bad;
        } else if (o->library.empty()) {
            o->library = arg;
        } else {
            return zarCli::UsageError(kProgram, "one engine library at a time, not also '" + arg + "'");
        }
    }
    // Listing needs no engine, so a library is required only for a run.
    if (!o->list && o->library.empty()) return zarCli::UsageError(kProgram, "no engine library named");
    return 0;
}

// The first member of the adapter the program cannot use, or null.
const char* MissingMember(const zarqConformanceAdapter& a) {
    // These members are demanded of every adapter. One that only some cases read belongs in those
    // cases' needs instead, which RunCases checks.
    const struct {
        bool present;
        const char* name;
    } members[] = {
        {a.engine_name != nullptr, "engine_name"},
        {a.shader_name != nullptr, "shader_name"},
        {a.sound_name != nullptr, "sound_name"},
        {a.reset != nullptr, "reset"},
        {a.set_frame_step != nullptr, "set_frame_step"},
        {a.step_frame != nullptr, "step_frame"},
        {a.add_world_box != nullptr, "add_world_box"},
        {a.spawn_target != nullptr, "spawn_target"},
        {a.damage_received != nullptr, "damage_received"},
        {a.live_entities != nullptr, "live_entities"},
        {a.live_lights != nullptr, "live_lights"},
        {a.live_streams != nullptr, "live_streams"},
        {a.sprites_taken != nullptr, "sprites_taken"},
        {a.tracker_outstanding != nullptr, "tracker_outstanding"},
    };
    for (const auto& m : members)
        if (!m.present) return m.name;
    return nullptr;
}

// Opens the library into the global scope and takes its adapter; null with
// the reason in *error.
const zarqConformanceAdapter* OpenEngine(const std::string& path, std::string* error) {
    // RTLD_GLOBAL makes the library's symbols visible to the later search for the services in the
    // global scope. RTLD_NOW makes an unresolved function fail here instead of in the middle of a
    // case. The handle is not closed, because the adapter and its functions live in the library.
    void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        // Read once and kept, because dlerror clears its state and a second call would return
        // null.
        const char* const why = dlerror();
        *error = why != nullptr ? why : path + ": cannot be opened";
        return nullptr;
    }
    void* const entry = dlsym(library, ZARQ_CONFORMANCE_ENTRY);
    if (entry == nullptr) {
        *error = path + ": exports no " ZARQ_CONFORMANCE_ENTRY ", so it is not a conformance adapter";
        return nullptr;
    }
    const zarqConformanceAdapter* const adapter = reinterpret_cast<zarqConformanceGetAdapterFn>(entry)();
    if (adapter == nullptr) {
        *error = path + ": " ZARQ_CONFORMANCE_ENTRY " gave no adapter";
        return nullptr;
    }
    // Checked before the other members, whose layout is only known for the version this program
    // was built with.
    if (adapter->version != ZARQ_CONFORMANCE_ADAPTER_VERSION) {
        *error = path + ": adapter version " + std::to_string(adapter->version) + ", this program takes " +
                 std::to_string(ZARQ_CONFORMANCE_ADAPTER_VERSION);
        return nullptr;
    }
    if (const char* const missing = MissingMember(*adapter)) {
        *error = path + ": the adapter has no " + missing;
        return nullptr;
    }
    return adapter;
}

// Compares just the prefix's length, so "query." takes query.miss and an empty prefix takes
// everything. A name shorter than the prefix differs at its terminating zero.
std::vector<CaseDef> Selected(const std::string& only) {
    std::vector<CaseDef> chosen;
    for (const CaseDef& def : AllCases())
        if (std::strncmp(def.name, only.c_str(), only.size()) == 0) chosen.push_back(def);
    return chosen;
}

int RunCases(const Options& o, const zarqConformanceAdapter& engine, const std::vector<CaseDef>& selected) {
    // Cases reading an optional member the adapter lacks are named, not run.
    std::vector<CaseDef> cases;
    // Also serves as the flag for whether anything was left out, both in the heading and in the
    // last line.
    std::string not_run;
    for (const CaseDef& def : selected) {
        if (AdapterHas(engine, def.needs))
            cases.push_back(def);
        else
            not_run += std::string(not_run.empty() ? "" : ", ") + def.name + " (needs " + def.needs + ")";
    }
    std::printf("engine: %s (%s), %zu cases%s%s\n", engine.engine_name, o.library.c_str(), cases.size(),
                not_run.empty() ? "" : "; not run, the adapter lacks what they read: ", not_run.c_str());
    Services svc;
    std::vector<std::string> missing;
    // Bound once, ahead of all cases, and shared by them. If a service is missing, the run ends
    // with every missing name listed and a summary in the usual form.
    if (!BindServices(&svc, &missing)) {
        std::string names;
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        std::printf("FAIL services: not in the global scope: %s (no case can run)\n", names.c_str());
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    unsigned passed = 0, failed = 0;
    for (const CaseDef& def : cases) {
        const Outcome outcome = o.in_process ? RunHere(def, engine, svc) : RunForked(def, engine, svc, o.timeout);
        if (outcome.passed) {
            ++passed;
            std::printf("ok   %s%s%s%s\n", def.name, outcome.text.empty() ? "" : " (", outcome.text.c_str(),
                        outcome.text.empty() ? "" : ")");
        } else {
            ++failed;
            std::printf("FAIL %s: %s\n", def.name, outcome.text.c_str());
        }
        // Sends each result out before the next case starts, so a crash under --in-process does
        // not lose the lines already earned.
        std::fflush(stdout);
    }
    if (not_run.empty())
        std::printf("%u passed, %u failed\n", passed, failed);
    else
        std::printf("%u passed, %u failed, %zu not run\n", passed, failed, selected.size() - cases.size());
    // Cases that were not run do not count as failures and leave the status at 0.
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    const int parsed = ParseArguments(argc, argv, &o);
    // Turns the -1 for help or version into a successful exit and passes a usage error's status
    // on.
    if (parsed != 0) return parsed < 0 ? 0 : parsed;
    const std::vector<CaseDef> cases = Selected(o.only);
    // Comes before the listing, so a prefix that matches nothing is a usage error with --list as
    // well.
    if (cases.empty()) return zarCli::UsageError(kProgram, "no case's name starts with '" + o.only + "'");
    // Done before the library is opened, so one named along with --list is not loaded.
    if (o.list) {
        for (const CaseDef& def : cases)
            std::printf("%-32s %s%s%s%s\n", def.name, def.checks, def.needs != nullptr ? " (adapter's " : "",
                        def.needs != nullptr ? def.needs : "", def.needs != nullptr ? ")" : "");
        return 0;
    }
    std::string error;
    const zarqConformanceAdapter* const engine = OpenEngine(o.library, &error);
    if (engine == nullptr) return zarCli::Failure(kProgram, error);
    return RunCases(o, *engine, cases);
}
