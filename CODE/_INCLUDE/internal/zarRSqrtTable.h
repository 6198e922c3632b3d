// zarRSqrtTable.h - the table behind FastRSqrt (framework-private).
#ifndef ZAR_RSQRT_TABLE_H
#define ZAR_RSQRT_TABLE_H

#include <cstdint>

// In a namespace of the framework's own, so that no host or plug-in name of
// its own meets them in the archive.
namespace zarq::detail {

// 1024 words, the top ten mantissa bits of 1/sqrt(x) for x in [0.5, 2); filled
// once by a static initialiser when the library is loaded.
extern uint32_t rsqrt_table[1024];
// Fills rsqrt_table; a second request does nothing.
void BuildRSqrtTable();

} // namespace zarq::detail

#endif // ZAR_RSQRT_TABLE_H
