// case.cpp - failure texts and the list of all cases.
#include "case.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zarConformance {

// Failures are recorded as text in the case, and the first one wins: later calls return their
// result without formatting anything. The full list of cases is put together group by group.
bool Case::Expect(bool ok, const char* format, ...) {
    if (ok || Failed()) return ok;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    failure = text;
    return false;
}

// A name not listed here counts as absent, so a new optional member needs a line of its own.
bool AdapterHas(const zarqConformanceAdapter& adapter, const char* member) {
    if (member == nullptr) return true;
    if (std::strcmp(member, "stream_state") == 0) return adapter.stream_state != nullptr;
    if (std::strcmp(member, "set_var") == 0) return adapter.set_var != nullptr;
    return false;
}

std::vector<CaseDef> AllCases() {
    std::vector<CaseDef> all;
    AddEntityCases(&all);
    AddQueryCases(&all);
    AddKernelCases(&all);
    AddMediaCases(&all);
    return all;
}

} // namespace zarConformance
