// no_services.cpp - an adapter with no engine behind it, as a library built
// with its services hidden would be: zarq-conformance must say which services
// the global scope lacks and run no case. Built only for that test.
#include <zarq/zarQConformanceAdapter.h>

namespace {

void Nothing() {}
void NoStep(uint32_t, float) {}
void NoBox(const D3DXVECTOR3*, const D3DXVECTOR3*) {}
zarQEntityRef* NoTarget(uint32_t, const D3DXVECTOR3*, const D3DXVECTOR3*, uint32_t) { return nullptr; }
uint32_t NoDamage(const zarQEntityRef*, int64_t* total) {
    *total = 0;
    return 0;
}
size_t None() { return 0; }
int32_t NoStream(const zarQSoundStream*, D3DXVECTOR3*) { return -1; }
void NoVar(const char*, int32_t) {}

const zarqConformanceAdapter kAdapter = {
    ZARQ_CONFORMANCE_ADAPTER_VERSION, "no engine", "none", "none", Nothing, NoStep, Nothing, NoBox, NoTarget, NoDamage,
    None, None, None, NoStream, None, None, NoVar,
};

} // namespace

extern "C" const zarqConformanceAdapter* zarqConformance_GetAdapter(void) { return &kAdapter; }
