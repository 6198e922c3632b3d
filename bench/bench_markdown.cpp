// bench_markdown.cpp - the benchmark's table in Markdown.
#include "bench_markdown.h"

#include <cstdio>

namespace zarBench {
namespace {

std::string Fixed(double v, int digits) {
    // Room for 31 characters and the terminator; snprintf cuts off anything longer.
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

std::string Value(const TableLine& line) { return line.ms ? Fixed(line.value, 3) + " ms" : Fixed(line.value, 2); }

std::string Ratio(const TableLine& line) {
    if (line.anchor.empty()) return std::string();
    std::string text = Fixed(line.ratio, 2) + "x";
    if (line.paired > 0) text += " (" + Fixed(line.paired, 2) + "x)";
    return text;
}

std::string Verdicts(const TableLine& line) {
    std::string text;
    for (const TableVerdict& v : line.verdicts) {
        std::string bound = v.text;
        // Only a leading sign is replaced, so "<=2" becomes "≤2" and a bound without one passes
        // through unchanged.
        if (bound.rfind("<=", 0) == 0) bound = "\u2264" + bound.substr(2);
        if (bound.rfind(">=", 0) == 0) bound = "\u2265" + bound.substr(2);
        text += (text.empty() ? "" : ", ") + bound + (v.met ? " met" : " missed");
    }
    if (line.speed_up) text += "(speed-up)";
    return text;
}

} // namespace

bool WriteMarkdownTable(const std::vector<TableLine>& lines, const std::string& path) {
    const std::string temporary = path + ".tmp";
    std::FILE* const out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) return false;
    std::fprintf(out, "| row | ns/item | anchor | anchor ns/item | ratio (paired) | target |\n");
    std::fprintf(out, "|---|---:|---|---:|---:|---|\n");
    for (const TableLine& line : lines) {
        // Markdown trims leading spaces in a cell, so parts are indented with entities.
        const std::string row = line.part ? "&nbsp;&nbsp;" + line.row : "`" + line.row + "`";
        // The temporary strings behind these pointers live until the whole fprintf call ends, so
        // they must stay inside it.
        std::fprintf(out, "| %s | %s | %s | %s | %s | %s |\n", row.c_str(), Value(line).c_str(),
                     line.anchor.empty() ? "" : ("`" + line.anchor + "`").c_str(),
                     line.anchor.empty() ? "" : Fixed(line.anchor_value, 2).c_str(), Ratio(line).c_str(),
                     Verdicts(line).c_str());
    }
    // The error flag must be read before fclose ends the stream.
    const bool written = std::ferror(out) == 0;
    // fclose comes first so that the file is closed even after a failed write; it also flushes, so
    // it can fail itself. The rename runs only if both succeeded.
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace zarBench
