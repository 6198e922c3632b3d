// bench_markdown.h - the benchmark's table in Markdown, as the README shows it.
#ifndef ZAR_BENCH_MARKDOWN_H
#define ZAR_BENCH_MARKDOWN_H

#include <string>
#include <vector>

#include "bench_table.h"

namespace zarBench {

// Writes lines to path as a Markdown table, through a temporary name renamed
// when complete, so a stopped run leaves no half table. False (errno set)
// when it cannot be written.
bool WriteMarkdownTable(const std::vector<TableLine>& lines, const std::string& path);

} // namespace zarBench

#endif // ZAR_BENCH_MARKDOWN_H
