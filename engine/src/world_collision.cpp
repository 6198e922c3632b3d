// world_collision.cpp - segment and box queries against world boxes and solid
// entities.
//
// A miss leaves the caller's output point and surface record untouched.
#include <cstring>

#include "engine_state.h"

namespace zarEngine {

namespace {

// Slab test of the segment start + t * delta, t in [0, 1], against a box.
// A segment starting inside the box hits at t = 0.
bool SegmentHitsBox(const D3DXVECTOR3& start, const D3DXVECTOR3& delta, const D3DXVECTOR3& lo,
                    const D3DXVECTOR3& hi, float* t_hit) {
    const float s[3] = {start.x, start.y, start.z};
    const float d[3] = {delta.x, delta.y, delta.z};
    const float mn[3] = {lo.x, lo.y, lo.z};
    const float mx[3] = {hi.x, hi.y, hi.z};
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // A segment that does not move on this axis would divide by zero below. It misses if it
        // lies outside the slab; otherwise, faces included, the axis puts no limit on t.
        if (d[axis] == 0.0f) {
            if (s[axis] < mn[axis] || s[axis] > mx[axis]) return false;
            continue;
        }
        // With s = 0, d = 10 and a slab from 2 to 4, the planes are met at t = 0.2 and 0.4.
        const float inv = 1.0f / d[axis];
        float ta = (mn[axis] - s[axis]) * inv;
        float tb = (mx[axis] - s[axis]) * inv;
        // Moving backwards meets the upper plane first: s = 10, d = -10 and the same slab give 0.8
        // and 0.6, swapped here. Corners given in inverted order are put right the same way, but
        // only on axes where the segment moves.
        if (ta > tb) {
            const float swap = ta;
            ta = tb;
            tb = swap;
        }
        // t0 is the latest entry and t1 the earliest exit over the axes so far. Once they cross,
        // no t lies in all slabs; equality still counts, so grazing an edge is a hit.
        if (ta > t0) t0 = ta;
        if (tb < t1) t1 = tb;
        if (t0 > t1) return false;
    }
    *t_hit = t0;
    return true;
}

// Boxes that merely share a face, edge or corner count as overlapping.
bool BoxesOverlap(const D3DXVECTOR3& amin, const D3DXVECTOR3& amax, const D3DXVECTOR3& bmin,
                  const D3DXVECTOR3& bmax) {
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
           amax.z >= bmin.z;
}

// The extent is a half size: pos.x = 10 with extent.x = 2 spans 8 to 12.
D3DXVECTOR3 BoxMin(const Entity* e) {
    return {e->ref.pos.x - e->ref.extent.x, e->ref.pos.y - e->ref.extent.y, e->ref.pos.z - e->ref.extent.z};
}
D3DXVECTOR3 BoxMax(const Entity* e) {
    return {e->ref.pos.x + e->ref.extent.x, e->ref.pos.y + e->ref.extent.y, e->ref.pos.z + e->ref.extent.z};
}

} // namespace

} // namespace zarEngine

using namespace zarEngine;

extern "C" {

ZARQ_API int32_t zarQWorld_FindIntersection(const D3DXVECTOR3* start, const D3DXVECTOR3* end, D3DXVECTOR3* out,
                                            zarQSurfaceInfo* surface, uint32_t owner, uint32_t mask, int32_t mode) {
    LogCall("zarQWorld_FindIntersection");
    State& s = S();
    // Returning here also skips the recording below, so a call with a null end point leaves no
    // record.
    if (start == nullptr || end == nullptr) return 0;
    const D3DXVECTOR3 delta = {end->x - start->x, end->y - start->y, end->z - start->z};

    // Any start value above 1 works, as hits lie in [0, 1] and the first one must pass the strict
    // comparison.
    float best = 2.0f;
    Entity* best_entity = nullptr;
    bool hit = false;
    // Entities first: on an exact tie the entity wins over the wall behind it.
    for (Entity* e : s.solids) {
        // Owner 0 means no exclusion, so entities whose own owner is 0 are still tested.
        if (owner != 0 && e->owner == owner) continue;
        float t = 0.0f;
        if (SegmentHitsBox(*start, delta, BoxMin(e), BoxMax(e), &t) && t < best) {
            best = t;
            best_entity = e;
            hit = true;
        }
    }
    for (const WorldBox& box : s.world_boxes) {
        float t = 0.0f;
        if (SegmentHitsBox(*start, delta, box.min, box.max, &t) && t < best) {
            best = t;
            // A strictly nearer wall must clear the entity found earlier, or the hit would be
            // reported as that entity.
            best_entity = nullptr;
            hit = true;
        }
    }

    // Zeroed up front because the record below copies it on a miss too, when no field has been
    // filled in.
    zarQSurfaceInfo info;
    std::memset(&info, 0, sizeof info);
    if (hit) {
        info.kind = best_entity != nullptr ? ZARQSURF_ENTITY : ZARQSURF_WORLD;
        info.material = -1;
        info.fraction = best;
        info.entity = best_entity != nullptr ? &best_entity->ref : nullptr;
        if (surface != nullptr) *surface = info;
        // A segment that starts inside a box has best = 0, so the point returned is the start
        // itself.
        if (out != nullptr) *out = {start->x + delta.x * best, start->y + delta.y * best, start->z + delta.z * best};
    }
    if (s.recording) {
        zarHost::IntersectionCall call;
        call.start = *start;
        call.end = *end;
        call.owner = owner;
        // The mask and mode are only recorded; neither affects which boxes were tested above.
        call.mask = mask;
        call.mode = mode;
        call.hit = hit ? 1 : 0;
        call.surface = info;
        s.intersections.push_back(call);
    }
    return hit ? 1 : 0;
}

ZARQ_API int32_t zarQWorld_PickEntities(const D3DXVECTOR3* box_min, const D3DXVECTOR3* box_max, zarQEntityRef** out,
                                        int32_t capacity, int32_t filter, int32_t mode) {
    LogCall("zarQWorld_PickEntities");
    State& s = S();
    int32_t count = 0;
    // Unusable arguments give a count of 0 but, unlike in the segment query, the call is still
    // recorded.
    if (box_min != nullptr && box_max != nullptr && out != nullptr && capacity > 0) {
        // A scripted pick replaces the overlap test entirely: its entries are returned in list
        // order, whatever the box.
        if (s.pick_scripted) {
            for (zarQEntityRef* e : s.scripted_pick) {
                if (count == capacity) break;
                out[count++] = e;
            }
        } else {
            for (Entity* e : s.solids) {
                // A full buffer ends the search early, so a result equal to capacity may mean that
                // more entities overlap.
                if (count == capacity) break;
                if (BoxesOverlap(*box_min, *box_max, BoxMin(e), BoxMax(e))) out[count++] = &e->ref;
            }
        }
    }
    if (s.recording) {
        // Value-initialised because a null corner is left unassigned below.
        zarHost::PickCall call{};
        if (box_min != nullptr) call.box_min = *box_min;
        if (box_max != nullptr) call.box_max = *box_max;
        call.capacity = capacity;
        call.filter = filter;
        call.mode = mode;
        call.result = count;
        s.picks.push_back(call);
    }
    return count;
}

ZARQ_API void zarQWorld_GetEntityBox(zarQEntityRef* entity, D3DXVECTOR3* box_min, D3DXVECTOR3* box_max) {
    LogCall("zarQWorld_GetEntityBox");
    // Find also returns dying entities, so they still report their box; an address it does not
    // know gives zeros for both corners.
    const Entity* e = Find(entity);
    const D3DXVECTOR3 zero = {0.0f, 0.0f, 0.0f};
    if (box_min != nullptr) *box_min = e != nullptr ? BoxMin(e) : zero;
    if (box_max != nullptr) *box_max = e != nullptr ? BoxMax(e) : zero;
}

} // extern "C"
