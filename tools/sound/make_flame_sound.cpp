// flamer-make-sound - writes the flame's sounds into a folder (data/sounds/):
// flamer_loop.wav, the roar that loops while the owner fires, and the layers
// the engine's sound service plays around it: flamer_loop_ignite.wav,
// flamer_loop_tail.wav and flamer_loop_burn.wav. 48 kHz 16-bit mono.
//
// Deterministic (see synth.h): the committed files are what any build writes.
#include <cstdio>
#include <string>
#include <vector>

#include "scene/cli.h"
#include "sound/flame_layers.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarRenderer.h>
#include <zarq/zarQVersion.h>

namespace {

// Synthesises four sounds and writes each as a WAV file into the folder given on the command line.
// The loop is made first because its RMS level is the reference the ignition, tail and burn are
// scaled to. All four are finished in memory before the first write, so a usage error touches no
// file.
const char* const kProgram = "flamer-make-sound";

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: %s --out-dir DIR\n"
                 "Writes the flame's sounds (48 kHz, 16-bit mono WAV) into DIR:\n"
                 "  flamer_loop.wav         the roar, 9 s that loop without a seam\n"
                 "  flamer_loop_ignite.wav  the ignition whump as a stream starts\n"
                 "  flamer_loop_tail.wav    the falling, sputtering tail when the firing stops\n"
                 "  flamer_loop_burn.wav    the quiet burn of what is left, a loop\n"
                 "\n"
                 "  --out-dir DIR  where to write them (e.g. data/sounds)\n"
                 "  --help         this text\n"
                 "  --version      the program's version\n"
                 "\n"
                 "Exit status: 0 written, 1 failure, 2 usage error.\n",
                 kProgram);
}

} // namespace

int main(int argc, char** argv) {
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before the other options, so a help or version request ends the run with status
        // 0, provided no earlier argument was rejected.
        if (zarCli::AnswersHelpOrVersion(arg, kProgram, ZARQ_VERSION_STRING, PrintUsage)) return 0;
        if (arg != "--out-dir") return zarCli::UsageError(kProgram, "unknown option '" + arg + "'");
        if (i + 1 >= argc) return zarCli::UsageError(kProgram, "option '--out-dir' needs a value");
        // Steps over the value so that it is not read as an option; a repeated option overrides
        // the earlier one.
        dir = argv[++i];
    }
    if (dir.empty()) return zarCli::UsageError(kProgram, "give --out-dir DIR");
    const zarSynth::Signal loop = zarSynth::FlameLoop();
    // With a level of 0.1, the ignition peaks at 0.9 and the burn has an RMS of 0.004. Retuning
    // the loop therefore changes the other three files too.
    const double level = zarSynth::Rms(loop);
    // Each generator seeds its own noise, so the order of these entries does not affect the
    // samples.
    const struct {
        const char* name;
        zarSynth::Signal samples;
    } files[] = {
        {"flamer_loop.wav", loop},
        {"flamer_loop_ignite.wav", zarSynth::Ignition(level)},
        {"flamer_loop_tail.wav", zarSynth::Tail(level)},
        {"flamer_loop_burn.wav", zarSynth::Burn(level)},
    };
    for (const auto& f : files) {
        std::string error;
        // Stops at the first failed write and leaves the files before it in place.
        if (!zarHost::WriteFileAtomic(dir + "/" + f.name, zarSynth::Wav16(f.samples), &error))
            return zarCli::Failure(kProgram, error);
    }
    return 0;
}
