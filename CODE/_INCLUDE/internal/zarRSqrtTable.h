// zarRSqrtTable.h - the table behind FastRSqrt (framework-private).
#ifndef ZAR_RSQRT_TABLE_H
#define ZAR_RSQRT_TABLE_H

#include <cstdint>

// 1024 words, the top ten mantissa bits of 1/sqrt(x) for x in [0.5, 2); filled
// once by a static initialiser when the library is loaded.
extern uint32_t rsqrt_table[1024];
// Fills rsqrt_table; a second request does nothing.
void BuildRSqrtTable();

#endif // ZAR_RSQRT_TABLE_H
