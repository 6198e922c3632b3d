// partial_adapter.cpp - the reference engine's adapter without its optional
// members, as a host that cannot read a stream back or set a variable gives
// it: the cases that read them are named and not run, the rest pass. Built
// only for that test, with the reference adapter's entry point renamed
// (see conformance/tests/CMakeLists.txt).
#include <zarq/zarQConformanceAdapter.h>

extern "C" const zarqConformanceAdapter* zarqConformance_ReferenceAdapter(void);

extern "C" const zarqConformanceAdapter* zarqConformance_GetAdapter(void) {
    static zarqConformanceAdapter partial = *zarqConformance_ReferenceAdapter();
    partial.stream_state = nullptr;
    partial.set_var = nullptr;
    return &partial;
}
