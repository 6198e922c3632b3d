// bench_table.h - the table `make bench` prints after every row has run: each
// row beside its anchor, with the ratio and the target it is held to.
#ifndef ZAR_BENCH_TABLE_H
#define ZAR_BENCH_TABLE_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zarBench {

// A target's verdict on one line.
struct TableVerdict {
    std::string text; // "<= 1.5 ms", "<= 2.3x"
    bool met;
};

// One line of the table, its figures as numbers, so that the console and the
// Markdown table say the same.
struct TableLine {
    std::string row;
    double value = 0;
    bool ms = false;   // value in ms per frame, not ns per item
    bool part = false; // one of a frame's parts
    std::string anchor;
    double anchor_value = 0, ratio = 0, paired = 0;
    bool speed_up = false;
    std::vector<TableVerdict> verdicts;
};

// Console output as usual; then every row beside its anchor.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter();

    void ReportRuns(const std::vector<Run>& runs) override;

    void PrintTable() const;
    std::vector<TableLine> Lines() const;

private:
    struct Row {
        double seconds = 0, items = 0, paired = 0;
        std::map<std::string, double> parts; // a frame's parts, ms per frame
        double PerItem() const { return items > 0 ? seconds * 1e9 / items : seconds * 1e9; }
    };

    void AddFrame(const std::string& name, const Row& row, std::vector<TableLine>* lines) const;
    void AddRow(const std::string& name, const Row& row, std::vector<TableLine>* lines) const;

    std::map<std::string, Row> rows_;
    std::vector<std::string> order_;
};

} // namespace zarBench

#endif // ZAR_BENCH_TABLE_H
