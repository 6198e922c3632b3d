// zarText.h - copying texts into fixed fields (framework-private).
#ifndef ZAR_TEXT_H
#define ZAR_TEXT_H

#include <cstddef>

// Copies src into a field of size bytes, cut to fit and always terminated;
// src may overlap the field.
void zarCopyText(char* field, std::size_t size, const char* src);

#endif // ZAR_TEXT_H
