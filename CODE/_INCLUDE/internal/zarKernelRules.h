// zarKernelRules.h - what every engine of this tree does alike in its kernel
// service, so that one seed and one plug-in give one run in each: how a console
// text is formatted and how random numbers are drawn (engine-private).
#ifndef ZAR_KERNEL_RULES_H
#define ZAR_KERNEL_RULES_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zarq::detail {

// zarRandom_Rand's range: 0 to this.
constexpr uint32_t kRandMax = 32767u;

// The next draw of the classic linear congruential generator; bits 16..30 are its best.
inline uint32_t NextRandom(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    return (*state >> 16) & kRandMax;
}

// The text of a console print as printf formats it, into *text; its length,
// or -1 (nothing shown) for a null or unformattable format.
inline int32_t FormatConsoleText(const char* format, va_list args, std::string* text) {
    if (format == nullptr) return -1;
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return -1;
    text->assign(static_cast<size_t>(length), '\0');
    std::vsnprintf(&(*text)[0], text->size() + 1, format, args);
    return length;
}

// zarConsole_Print's work: the text formatted, handed to write(text, urgent);
// the characters shown, 0 for a null or unformattable format.
template <typename Write>
int32_t PrintConsole(bool urgent, const char* format, va_list args, Write write) {
    std::string text;
    const int32_t length = FormatConsoleText(format, args, &text);
    if (length < 0) return 0;
    write(text, urgent);
    return length;
}

} // namespace zarq::detail

#endif // ZAR_KERNEL_RULES_H
