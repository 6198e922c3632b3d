// broken_query.cpp - the reference engine with one service broken on purpose:
// zarQWorld_FindIntersection answers the hit farthest along the segment, not
// the nearest. Built only for the test that zarq-conformance fails it (and
// only the cases about the nearest hit); never installed.
//
// Opened before the engine it links, its definition is the one the global
// scope finds; the engine's own is reached through RTLD_NEXT. The farthest
// hit from the start is the nearest one from the end.
#include <dlfcn.h>

#include <zarq/zarQEngine.h>

namespace {

using FindFn = decltype(&zarQWorld_FindIntersection);

FindFn Engine() {
    static const FindFn engine = reinterpret_cast<FindFn>(dlsym(RTLD_NEXT, "zarQWorld_FindIntersection"));
    return engine;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t zarQWorld_FindIntersection(
    const D3DXVECTOR3* start, const D3DXVECTOR3* end, D3DXVECTOR3* out, zarQSurfaceInfo* surface, uint32_t owner,
    uint32_t mask, int32_t mode) {
    const int32_t hit = Engine()(end, start, out, surface, owner, mask, mode);
    if (hit != 0 && surface != nullptr) surface->fraction = 1.0f - surface->fraction;
    return hit;
}
