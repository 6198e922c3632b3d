// bench_table.cpp - the table of rows, anchors, ratios and targets.
#include "bench_table.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zarBench {
namespace {

// Keeps one result per benchmark name while the benchmarks run, then turns the kept results into
// printable lines. ReportRuns fills the rows and their order, and Lines and PrintTable read them,
// so those two give a full table only after the run has ended. A row is matched with its anchor by
// name at that late point, which lets an anchor run before or after the rows measured against it.
// Frame and demo rows are shown in milliseconds, the others in nanoseconds per item.
bool Colour() { return isatty(STDOUT_FILENO) != 0; }

// These are both the counter names looked up in a run and the order the parts print in. Time in a
// counter not listed here ends up in "rest".
constexpr const char* kFrameParts[] = {"firing", "flamer_update", "queries", "messages", "lights", "draw"};

// A target on the ratio: at most (row slower than its anchor) or at
// least (anchor slower than the row, a speed-up).
struct Target {
    // Zero means no target: the ratio is still shown, but without a verdict.
    double bound = 0;
    bool at_least = false;
    double ns = 0; // and at most this many ns per item, when set
};

// The text after the last slash, so "update/churned/10000" gives "10000". Without a slash, rfind
// gives npos, which wraps to 0 when 1 is added, and the whole name comes back.
std::string Last(const std::string& name) { return name.substr(name.rfind('/') + 1); }
bool Starts(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// Anchor of a row, with the ratio's target; empty when it has none.
std::string AnchorOf(const std::string& name, Target* t) {
    // The size at the end of the name picks the contiguous loop of the same size:
    // "update/churned/10000" is held to 2.0 times "contiguous/10000".
    const std::string n = Last(name);
    if (Starts(name, "update/")) {
        if (Starts(name, "update/masters/")) t->bound = 2.0;
        if (Starts(name, "update/churned") && n == "10000") t->bound = 2.0;
        if (Starts(name, "update/churned") && n == "100000") t->bound = 3.0;
        return "contiguous/" + n;
    }
    if (Starts(name, "render/")) {
        t->bound = 1.3;
        return "render_contiguous/" + n;
    }
    // Bounds below 1 ask the row to beat its anchor: churn at 12 ns against malloc at 40 ns is
    // 0.30x, within 0.40.
    if (name == "pool/alloc_free" || name == "pool/churn") {
        t->bound = name == "pool/churn" ? 0.40 : 0.30;
        return name == "pool/churn" ? "malloc/churn" : "malloc/free";
    }
    if (name == "rsqrt/fast") {
        t->bound = 0.5;
        return "rsqrt/libm";
    }
    // Two limits apply here, one relative and one absolute, and each gets its own verdict.
    if (name == "engine/query/1000") {
        t->bound = 33.0;
        t->ns = 70.0;
        return "contiguous/1000";
    }
    if (name == "engine/draw_sprite") {
        t->bound = 1.0;
        return "contiguous/10000";
    }
    // Compares the query with itself at a smaller size, to show how its cost grows; no bound is
    // set.
    if (name == "engine/query/10000") return "engine/query/100";
    return std::string();
}

void PrintLine(const TableLine& line) {
    if (line.ms)
        std::printf("%-34s %9.3f ms/frame", ((line.part ? "  " : "") + line.row).c_str(), line.value);
    else
        std::printf("%-34s %12.2f", line.row.c_str(), line.value);
    if (!line.anchor.empty()) {
        // Stays empty when there is no paired figure, and the %7s below still fills the column so
        // that the verdicts line up.
        char paired[16] = "";
        if (line.paired > 0) std::snprintf(paired, sizeof paired, "%6.2fx", line.paired);
        std::printf("  %-24s %12.2f %6.2fx %7s", line.anchor.c_str(), line.anchor_value, line.ratio, paired);
    }
    for (const TableVerdict& v : line.verdicts) {
        const char* on = Colour() ? (v.met ? "\033[32m" : "\033[31m") : "";
        const char* off = Colour() ? "\033[0m" : "";
        std::printf("  %s%s %s%s", on, v.text.c_str(), v.met ? "met" : "MISSED", off);
    }
    if (line.speed_up) std::printf("  (speed-up)");
    std::printf("\n");
}

} // namespace

TableReporter::TableReporter() : ConsoleReporter(Colour() ? OO_ColorTabular : OO_Tabular) {}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
    // With repetitions the median stands for the row; it is reported
    // after the single runs and replaces them.
    for (const Run& run : runs) {
        // A failed run leaves no row, so rows anchored to it print without a ratio.
        if (run.error_occurred) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !median) continue;
        Row row;
        // The adjusted time is in the run's own unit, so dividing by units per second gives
        // seconds: 2.5 us / 1e6 = 2.5e-6 s.
        row.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        const auto items = run.counters.find("items");
        row.items = items != run.counters.end() ? items->second.value : 0.0;
        const auto paired = run.counters.find("paired");
        row.paired = paired != run.counters.end() ? paired->second.value : 0.0;
        for (const char* part : kFrameParts) {
            const auto found = run.counters.find(part);
            if (found != run.counters.end()) row.parts[part] = found->second.value;
        }
        // run_name leaves out the aggregate's suffix, so a median gets the same key as its single
        // runs and overwrites them.
        const std::string name = run.run_name.str();
        // Only the first sighting sets the position; later results for the name change the
        // figures, not the order.
        if (rows_.find(name) == rows_.end()) order_.push_back(name);
        rows_[name] = row;
    }
    ConsoleReporter::ReportRuns(runs);
}

void TableReporter::PrintTable() const {
    std::printf("\n%-34s %12s  %-24s %12s %7s %7s  %s\n", "row", "ns/item", "anchor", "ns/item", "ratio",
                "paired", "target");
    for (const TableLine& line : Lines()) PrintLine(line);
}

std::vector<TableLine> TableReporter::Lines() const {
    std::vector<TableLine> lines;
    for (const std::string& name : order_) AddRow(name, rows_.at(name), &lines);
    return lines;
}

// The whole frame against 1.5 ms, and per particle against the flamer's
// own update and draw per particle at 100,000; then its parts.
void TableReporter::AddFrame(const std::string& name, const Row& row, std::vector<TableLine>* lines) const {
    TableLine frame;
    frame.row = name;
    frame.value = row.seconds * 1e3;
    frame.ms = true;
    frame.verdicts.push_back({"<= 1.5 ms", frame.value <= 1.5});
    lines->push_back(frame);
    const auto update = rows_.find("update/emission/100000");
    const auto render = rows_.find("render/emission/100000");
    // A filtered run may lack either row, and then the per-particle line is left out.
    if (update != rows_.end() && render != rows_.end() && row.items > 0) {
        TableLine per;
        per.row = name + "/per_particle";
        per.value = row.PerItem();
        per.anchor = "update+render/100000";
        per.anchor_value = update->second.PerItem() + render->second.PerItem();
        // With update at 5 ns and render at 4 ns the anchor is 9 ns, so a frame costing 18 ns per
        // particle reads 2.00x and meets 2.3x.
        per.ratio = per.value / per.anchor_value;
        per.verdicts.push_back({"<= 2.3x", per.ratio <= 2.3});
        lines->push_back(per);
    }
    double named = 0;
    const auto add_part = [&](const std::string& part, double ms) {
        TableLine line;
        line.row = part;
        line.value = ms;
        line.ms = true;
        line.part = true;
        lines->push_back(line);
    };
    for (const char* part : kFrameParts) {
        const auto found = row.parts.find(part);
        if (found == row.parts.end()) continue;
        named += found->second;
        add_part(part, found->second);
    }
    // What the named parts do not account for: a 1.2 ms frame with 1.1 ms named leaves 0.1.
    // Clamped, because parts adding up to more than the frame would give a negative time.
    if (!row.parts.empty()) add_part("rest", std::max(0.0, frame.value - named));
}

// Chooses the line's form by the name's prefix: frames expand into several lines, demos give a
// plain time, and the others look for an anchor.
void TableReporter::AddRow(const std::string& name, const Row& row, std::vector<TableLine>* lines) const {
    if (Starts(name, "frame/")) {
        AddFrame(name, row, lines);
        return;
    }
    TableLine line;
    line.row = name;
    if (Starts(name, "demo/")) {
        line.value = row.seconds * 1e3;
        line.ms = true;
        lines->push_back(line);
        return;
    }
    line.value = row.PerItem();
    Target target;
    const std::string anchor = AnchorOf(name, &target);
    const auto found = anchor.empty() ? rows_.end() : rows_.find(anchor);
    // Covers both a row that has no anchor and one whose anchor did not run.
    if (found == rows_.end()) {
        lines->push_back(line);
        return;
    }
    line.anchor = anchor;
    line.anchor_value = found->second.PerItem();
    // Speed-ups read as "anchor / row", slow-downs as "row / anchor".
    line.ratio = target.at_least ? line.anchor_value / line.value : line.value / line.anchor_value;
    line.paired = row.paired;
    if (target.bound > 0) {
        const bool met = target.at_least ? line.ratio >= target.bound : line.ratio <= target.bound;
        char text[32];
        // Two significant digits: 0.4 prints as "0.4x", 33 as "33x".
        std::snprintf(text, sizeof text, "%s %.2gx", target.at_least ? ">=" : "<=", target.bound);
        line.verdicts.push_back({text, met});
        if (target.ns > 0) {
            std::snprintf(text, sizeof text, "<= %.0f ns", target.ns);
            line.verdicts.push_back({text, line.value <= target.ns});
        }
    } else {
        line.speed_up = target.at_least;
    }
    lines->push_back(line);
}

} // namespace zarBench
