// zarLeakReport.h - the tracker's leak report as every engine of this tree
// writes it (engine-private): one line per outstanding block, oldest first.
#ifndef ZAR_LEAK_REPORT_H
#define ZAR_LEAK_REPORT_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zarq::detail {

// outstanding maps a block's address to a record with seq (allocation order),
// file and line; "address file:line" a line, empty when none.
template <typename Outstanding>
std::string LeakReport(const Outstanding& outstanding) {
    using Block = typename Outstanding::mapped_type;
    std::vector<std::pair<const void*, const Block*>> blocks;
    for (const auto& entry : outstanding) blocks.emplace_back(entry.first, &entry.second);
    // Oldest first, so a report reads in allocation order.
    std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.second->seq < b.second->seq; });
    std::string report;
    for (const auto& block : blocks) {
        char line[512];
        std::snprintf(line, sizeof line, "%p %s:%d\n", block.first, block.second->file.c_str(),
                      static_cast<int>(block.second->line));
        report += line;
    }
    return report;
}

} // namespace zarq::detail

#endif // ZAR_LEAK_REPORT_H
