// cli.h - the command-line conventions flamer-demo and flamer-tune share:
// one line on stderr per error, exit 2 with a usage hint for a bad command
// line, exit 1 for a failure; numbers accepted only whole and in range.
#ifndef ZAR_SCENE_CLI_H
#define ZAR_SCENE_CLI_H

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace zarCli {

// A bad command line: the line, a hint, exit status 2.
inline int UsageError(const char* program, const std::string& line) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, line.c_str(), program);
    return 2;
}

// A failure: the line naming what and why, exit status 1.
inline int Failure(const char* program, const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    return 1;
}

// A whole decimal number within [lo, hi]; nothing else is accepted.
inline bool ParseInteger(const char* text, int64_t lo, int64_t hi, int64_t* out) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "WxH" with each side a whole number within [min_side, max_side].
inline bool ParseSize(const char* text, int64_t min_side, int64_t max_side, uint32_t* w, uint32_t* h) {
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) return false;
    const std::string left(text, static_cast<size_t>(x - text));
    int64_t a = 0, b = 0;
    if (!ParseInteger(left.c_str(), min_side, max_side, &a) || !ParseInteger(x + 1, min_side, max_side, &b))
        return false;
    *w = static_cast<uint32_t>(a);
    *h = static_cast<uint32_t>(b);
    return true;
}

// --help (usage on stdout) and --version, alike in every tool; true when arg
// was one of them and the program is done.
inline bool AnswersHelpOrVersion(const std::string& arg, const char* program, const char* version,
                                 void (*print_usage)(FILE*)) {
    if (arg == "--help") {
        print_usage(stdout);
        return true;
    }
    if (arg == "--version") {
        std::printf("%s %s\n", program, version);
        return true;
    }
    return false;
}

// --seed N: the engine's random seed, any 32-bit whole number. Empty when
// taken, else the usage error.
inline std::string TakeSeed(const char* text, uint32_t* seed) {
    int64_t n = 0;
    if (!ParseInteger(text, 0, UINT32_MAX, &n))
        return "--seed '" + std::string(text) + "' is not a whole number from 0 to 4294967295";
    *seed = static_cast<uint32_t>(n);
    return std::string();
}

// --size WxH with each side within [min_side, max_side]. Empty when taken,
// else the usage error.
inline std::string TakeSize(const char* text, int64_t min_side, int64_t max_side, uint32_t* w, uint32_t* h) {
    if (ParseSize(text, min_side, max_side, w, h)) return std::string();
    return "--size '" + std::string(text) + "' is not WxH with each side from " + std::to_string(min_side) + " to " +
           std::to_string(max_side);
}

// An option that takes a value, with what the value does to a program's
// options; take returns the usage error for a bad value, empty when taken.
template <typename Options>
struct ValueOption {
    const char* name;
    std::string (*take)(const char* value, Options* o);
};

// argv[*i] as one of the value options, given the argument after it (*i
// then stands on that value). 0 when taken, else the usage error's status.
template <typename Options, size_t N>
int TakeValueOption(const char* program, const ValueOption<Options> (&options)[N], int argc, char** argv, int* i,
                    Options* o) {
    const std::string arg = argv[*i];
    const auto opt = std::find_if(std::begin(options), std::end(options),
                                  [&](const ValueOption<Options>& v) { return arg == v.name; });
    if (opt == std::end(options)) return UsageError(program, "unknown option '" + arg + "'");
    if (*i + 1 >= argc) return UsageError(program, "option '" + arg + "' needs a value");
    const std::string bad = opt->take(argv[++*i], o);
    return bad.empty() ? 0 : UsageError(program, bad);
}

} // namespace zarCli

#endif // ZAR_SCENE_CLI_H
