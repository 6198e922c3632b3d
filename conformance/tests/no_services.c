/*
 * no_services.c - an adapter with no engine behind it, as a library built
 * with its services hidden would be: zarq-conformance must say which services
 * the global scope lacks and run no case. Built only for that test, and in C,
 * which also holds the adapter header to its promise of plain C.
 */
#include <zarq/zarQConformanceAdapter.h>

static void Nothing(void) {}
static void NoStep(uint32_t ticks, float dt) {
    (void)ticks;
    (void)dt;
}
static void NoBox(const D3DXVECTOR3* box_min, const D3DXVECTOR3* box_max) {
    (void)box_min;
    (void)box_max;
}
static zarQEntityRef* NoTarget(uint32_t type, const D3DXVECTOR3* pos, const D3DXVECTOR3* extent, uint32_t owner) {
    (void)type;
    (void)pos;
    (void)extent;
    (void)owner;
    return NULL;
}
static uint32_t NoDamage(const zarQEntityRef* target, int64_t* total) {
    (void)target;
    *total = 0;
    return 0;
}
static size_t None(void) { return 0; }
static int32_t NoStream(const zarQSoundStream* stream, D3DXVECTOR3* pos) {
    (void)stream;
    (void)pos;
    return -1;
}
static void NoVar(const char* name, int32_t value) {
    (void)name;
    (void)value;
}

static const zarqConformanceAdapter kAdapter = {
    ZARQ_CONFORMANCE_ADAPTER_VERSION, "no engine", "none", "none", Nothing, NoStep, Nothing, NoBox, NoTarget, NoDamage,
    None, None, None, None, None, NoStream, NoVar,
};

const zarqConformanceAdapter* zarqConformance_GetAdapter(void) { return &kAdapter; }
