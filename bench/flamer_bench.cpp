// flamer_bench.cpp - every benchmark row, then the table of ratios and
// targets that `make bench` prints, and in Markdown where asked.
//
// The rows: the flamer's passes per particle against contiguous loops
// (bench_passes.cpp), one whole frame of many owners (bench_frame.cpp), the
// engine's own calls, the pool and the fast math, the demo and the mixer.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_markdown.h"
#include "bench_rows.h"
#include "bench_table.h"

namespace {

// --table_markdown=PATH, taken out of the arguments before Google
// Benchmark reads them: where the Markdown table goes (asked: the flag was
// given, with or without a path).
std::string TakeMarkdownPath(int* argc, char** argv, bool* asked) {
    const char flag[] = "--table_markdown";
    std::string path;
    int kept = 0;
    for (int i = 0; i < *argc; ++i) {
        const size_t n = sizeof flag - 1;
        if (i > 0 && std::strncmp(argv[i], flag, n) == 0 && (argv[i][n] == '=' || argv[i][n] == '\0')) {
            *asked = true;
            path = argv[i][n] == '=' ? argv[i] + n + 1 : "";
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    return path;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0)
            std::printf("flamer_bench: every row, then the table of ratios and targets\n"
                        "          [--table_markdown=<path>]  the table in Markdown as well\n");
    bool asked = false;
    const std::string markdown = TakeMarkdownPath(&argc, argv, &asked);
    if (asked && markdown.empty()) {
        std::fprintf(stderr, "flamer_bench: --table_markdown needs a path: --table_markdown=PATH\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    // The flamer's rows after the others, in the order the table lists them.
    zarBench::RegisterPassRows();
    zarBench::RegisterFrameRow();
    zarBench::TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    if (!markdown.empty() && !zarBench::WriteMarkdownTable(reporter.Lines(), markdown)) {
        std::fprintf(stderr, "flamer_bench: %s: %s\n", markdown.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}