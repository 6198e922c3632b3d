// world_collision.cpp - segment and box queries against world boxes and solid
// entities.
//
// A miss leaves the caller's output point and surface record untouched.
//
// Segment queries walk trees over the world boxes and the solid entities; the
// plain scan stays as the reference the trees must agree with bit for bit.
#include <cstddef>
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
        if (d[axis] == 0.0f) {
            if (s[axis] < mn[axis] || s[axis] > mx[axis]) return false;
            continue;
        }
        const float inv = 1.0f / d[axis];
        if (!ClipToSlab((mn[axis] - s[axis]) * inv, (mx[axis] - s[axis]) * inv, &t0, &t1)) return false;
    }
    *t_hit = t0;
    return true;
}

bool BoxesOverlap(const D3DXVECTOR3& amin, const D3DXVECTOR3& amax, const D3DXVECTOR3& bmin,
                  const D3DXVECTOR3& bmax) {
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
           amax.z >= bmin.z;
}

D3DXVECTOR3 BoxMin(const Entity* e) {
    return {e->ref.pos.x - e->ref.extent.x, e->ref.pos.y - e->ref.extent.y, e->ref.pos.z - e->ref.extent.z};
}
D3DXVECTOR3 BoxMax(const Entity* e) {
    return {e->ref.pos.x + e->ref.extent.x, e->ref.pos.y + e->ref.extent.y, e->ref.pos.z + e->ref.extent.z};
}

// Up to this many solids are scanned: cheaper than checking a tree is current.
constexpr size_t kScannedSolids = 8;
// Refits before the solid tree is built afresh, so bounds stretched by
// movement do not linger.
constexpr uint32_t kRefitsPerBuild = 16;

// Nearest hit of the segment over solids then world boxes, in that order; the
// first of equally near boxes wins.
struct Nearest {
    float t;
    Entity* entity;
    bool hit;
};

Nearest Scan(const State& s, const D3DXVECTOR3& start, const D3DXVECTOR3& delta, uint32_t owner) {
    float best = 2.0f;
    Entity* best_entity = nullptr;
    bool hit = false;
    // Entities first: on an exact tie the entity wins over the wall behind it.
    for (Entity* e : s.solids) {
        if (owner != 0 && e->owner == owner) continue;
        float t = 0.0f;
        if (SegmentHitsBox(start, delta, BoxMin(e), BoxMax(e), &t) && t < best) {
            best = t;
            best_entity = e;
            hit = true;
        }
    }
    for (const WorldBox& box : s.world_boxes) {
        float t = 0.0f;
        if (SegmentHitsBox(start, delta, box.min, box.max, &t) && t < best) {
            best = t;
            best_entity = nullptr;
            hit = true;
        }
    }
    return {best, best_entity, hit};
}

bool SamePlace(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

static_assert(offsetof(zarQEntityRef, extent) == offsetof(zarQEntityRef, pos) + sizeof(D3DXVECTOR3),
              "an entity's position and extent lie side by side");

// Whether the solids are the indexed list at the indexed places, bit for bit:
// the common case, checked without a branch per entity.
bool SolidsUnchanged(const State& s) {
    const SolidIndex& x = s.solid_index;
    const size_t n = s.solids.size();
    if (x.entities.size() != n) return false;
    // One pass: a different entity at slot i or a moved one both leave bits.
    const Entity* const* const solids = s.solids.data();
    const Entity* const* const indexed = x.entities.data();
    const D3DXVECTOR3* const then_at = x.pos_extent.data();
    // 16 and 8 bytes of each place at a time: few instructions per solid.
    typedef uint64_t Pair __attribute__((vector_size(16)));
    Pair wide = {0, 0};
    uint64_t narrow = 0;
    for (size_t i = 0; i < n; ++i) {
        const Entity* const e = solids[i];
        const unsigned char* const now = reinterpret_cast<const unsigned char*>(&e->ref) + offsetof(zarQEntityRef, pos);
        const unsigned char* const then = reinterpret_cast<const unsigned char*>(then_at + 2 * i);
        Pair now16, then16;
        uint64_t now8, then8;
        std::memcpy(&now16, now, sizeof now16);
        std::memcpy(&then16, then, sizeof then16);
        std::memcpy(&now8, now + 16, sizeof now8);
        std::memcpy(&then8, then + 16, sizeof then8);
        wide |= now16 ^ then16;
        narrow |= (now8 ^ then8) | (reinterpret_cast<uintptr_t>(e) ^ reinterpret_cast<uintptr_t>(indexed[i]));
    }
    return (wide[0] | wide[1] | narrow) == 0;
}

// Hosts and plug-ins move entities by writing their records, unannounced, so
// queries compare the solids against what the tree was made from: a new list
// is built afresh, moved boxes are refitted. Outside a dispatch every query
// compares; inside one, the first query of each window does (a window ends
// wherever other code may have run: see WorldState::window).
void UpdateSolidIndex(State& s) {
    SolidIndex& checked = s.solid_index;
    if (s.dispatch_depth > 0 && checked.window == s.window) return;
    checked.window = s.window;
    if (SolidsUnchanged(s)) return;
    SolidIndex& x = s.solid_index;
    const size_t n = s.solids.size();
    bool same_list = x.entities.size() == n;
    bool moved = false;
    for (size_t i = 0; same_list && i < n; ++i) {
        const Entity* e = s.solids[i];
        if (e != x.entities[i]) {
            same_list = false;
        } else if (!SamePlace(e->ref.pos, x.pos_extent[2 * i]) || !SamePlace(e->ref.extent, x.pos_extent[2 * i + 1])) {
            x.pos_extent[2 * i] = e->ref.pos;
            x.pos_extent[2 * i + 1] = e->ref.extent;
            x.boxes[i] = {BoxMin(e), BoxMax(e)};
            moved = true;
        }
    }
    if (same_list && !moved) return;
    if (same_list && x.refits < kRefitsPerBuild && x.tree.Refit(x.boxes.data(), n)) {
        ++x.refits;
        x.grid.Build(x.boxes.data(), n);
        return;
    }
    x.entities.assign(s.solids.begin(), s.solids.end());
    x.pos_extent.resize(2 * n);
    x.boxes.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Entity* e = s.solids[i];
        x.pos_extent[2 * i] = e->ref.pos;
        x.pos_extent[2 * i + 1] = e->ref.extent;
        x.boxes[i] = {BoxMin(e), BoxMax(e)};
    }
    x.tree.Build(x.boxes.data(), n);
    x.grid.Build(x.boxes.data(), n);
    x.refits = 0;
}

// World boxes come only by appending; those after the tree's last build are
// scanned until they are a fair share of the whole, then the tree is rebuilt.
void UpdateWorldTree(State& s) {
    const size_t indexed = s.world_tree.Size();
    const size_t pending = s.world_boxes.size() - indexed;
    if (pending < 32 + indexed / 4) return;
    std::vector<Box> boxes(s.world_boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) boxes[i] = {s.world_boxes[i].min, s.world_boxes[i].max};
    s.world_tree.Build(boxes.data(), boxes.size());
    s.world_grid.Build(boxes.data(), boxes.size());
}

static_assert(sizeof(zarQEntityRef) >= offsetof(zarQEntityRef, extent) + sizeof(Lanes),
              "an entity's extent can be read as four lanes");

// A solid's box, pos - extent and pos + extent (the floats BoxMin and
// BoxMax give), as lanes x, y, z and a fourth that is never looked at: the
// record's position and extent are read whole, with the next field.
void SolidBox(const Entity* e, Lanes* lo, Lanes* hi) {
    Lanes pos, extent;
    std::memcpy(&pos, &e->ref.pos, sizeof pos);
    std::memcpy(&extent, &e->ref.extent, sizeof extent);
    *lo = pos - extent;
    *hi = pos + extent;
}

// The scan's answer through the trees.
Nearest Search(State& s, const Segment& g, uint32_t owner) {
    Nearest nearest = {2.0f, nullptr, false};
    Lanes lo, hi;
    SegmentBounds(g, &lo, &hi);
    if (s.solids.size() <= kScannedSolids) {
        // Each solid's box against the segment's bounds; the few that may
        // be hit are asked by SlabHit, in order, so the answer is the scan's.
        for (Entity* const e : s.solids) {
            Lanes box_lo, box_hi;
            SolidBox(e, &box_lo, &box_hi);
            if (!MayTouch(box_lo, box_hi, lo, hi) || (owner != 0 && e->owner == owner)) continue;
            float t = 0.0f;
            if (SlabHit(g, {BoxMin(e), BoxMax(e)}, &t) && t < nearest.t) nearest = {t, e, true};
        }
    } else {
        UpdateSolidIndex(s);
        Hit best = {2.0f, INT64_MAX};
        const std::vector<Entity*>& solids = s.solids;
        const auto skip = [&solids, owner](int64_t i) { return owner != 0 && solids[size_t(i)]->owner == owner; };
        if (!s.solid_index.grid.Walk(g, lo, hi, &best, skip)) s.solid_index.tree.Walk(g, MakeProbe(g), &best, skip);
        if (best.index != INT64_MAX) nearest = {best.t, solids[size_t(best.index)], true};
    }

    UpdateWorldTree(s);
    // An entity hit outranks every world box at the same t.
    Hit best = {nearest.t, nearest.hit ? -1 : INT64_MAX};
    const auto keep = [](int64_t) { return false; };
    if (!s.world_grid.Walk(g, lo, hi, &best, keep)) s.world_tree.Walk(g, MakeProbe(g), &best, keep);
    for (size_t i = s.world_tree.Size(); i < s.world_boxes.size(); ++i) {
        float t = 0.0f;
        const Box box = {s.world_boxes[i].min, s.world_boxes[i].max};
        if (SlabHit(g, box, &t) && Beats(t, int64_t(i), best)) best = {t, int64_t(i)};
    }
    if (best.index >= 0 && best.index != INT64_MAX) nearest = {best.t, nullptr, true};
    return nearest;
}

} // namespace

const std::vector<WorldBox>& WorldBoxes() { return S().world_boxes; }

} // namespace zarEngine

using namespace zarEngine;

namespace zarHost {

void AddWorldBox(D3DXVECTOR3 box_min, D3DXVECTOR3 box_max) { S().world_boxes.push_back({box_min, box_max}); }

void SetLinearQueries(bool on) { S().linear_queries = on; }

void ScriptPick(const std::vector<zarQEntityRef*>& entities) {
    State& s = S();
    s.scripted_pick = entities;
    s.pick_scripted = !entities.empty();
}

const std::vector<IntersectionCall>& Intersections() { return S().intersections; }
const std::vector<PickCall>& Picks() { return S().picks; }

} // namespace zarHost

namespace {

// The whole query: logged, answered and recorded.
__attribute__((noinline)) int32_t FindIntersection(const D3DXVECTOR3* start, const D3DXVECTOR3* end,
                                                   D3DXVECTOR3* out, zarQSurfaceInfo* surface, uint32_t owner,
                                                   uint32_t mask, int32_t mode) {
    LogCall("zarQWorld_FindIntersection");
    State& s = S();
    if (start == nullptr || end == nullptr) return 0;
    const D3DXVECTOR3 delta = {end->x - start->x, end->y - start->y, end->z - start->z};

    // An empty world answers every query with a miss; nothing to prepare or walk.
    Nearest nearest{2.0f, nullptr, false};
    if (!s.world_boxes.empty() || !s.solids.empty()) {
        Segment segment;
        nearest = !s.linear_queries && PrepareSegment(*start, delta, &segment) ? Search(s, segment, owner)
                                                                              : Scan(s, *start, delta, owner);
    }
    const float best = nearest.t;
    Entity* const best_entity = nearest.entity;
    const bool hit = nearest.hit;

    zarQSurfaceInfo info;
    std::memset(&info, 0, sizeof info);
    if (hit) {
        info.kind = best_entity != nullptr ? ZARQSURF_ENTITY : ZARQSURF_WORLD;
        info.material = -1;
        info.fraction = best;
        info.entity = best_entity != nullptr ? &best_entity->ref : nullptr;
        if (surface != nullptr) *surface = info;
        if (out != nullptr) *out = {start->x + delta.x * best, start->y + delta.y * best, start->z + delta.z * best};
    }
    if (s.recording) {
        zarHost::IntersectionCall call;
        call.start = *start;
        call.end = *end;
        call.owner = owner;
        call.mask = mask;
        call.mode = mode;
        call.hit = hit ? 1 : 0;
        call.surface = info;
        s.intersections.push_back(call);
    }
    return hit ? 1 : 0;
}

} // namespace

extern "C" {

ZARQ_API int32_t zarQWorld_FindIntersection(const D3DXVECTOR3* start, const D3DXVECTOR3* end, D3DXVECTOR3* out,
                                            zarQSurfaceInfo* surface, uint32_t owner, uint32_t mask, int32_t mode) {
    // Nothing to log or record and nothing to hit: a miss, which touches no
    // output. Masters query every pass, so this path stays a few loads.
    const State* const s = StateIfMade();
    if (s != nullptr && !s->recording && s->world_boxes.empty() && s->solids.empty()) return 0;
    return FindIntersection(start, end, out, surface, owner, mask, mode);
}

ZARQ_API int32_t zarQWorld_PickEntities(const D3DXVECTOR3* box_min, const D3DXVECTOR3* box_max, zarQEntityRef** out,
                                        int32_t capacity, int32_t filter, int32_t mode) {
    LogCall("zarQWorld_PickEntities");
    State& s = S();
    int32_t count = 0;
    if (box_min != nullptr && box_max != nullptr && out != nullptr && capacity > 0) {
        if (s.pick_scripted) {
            for (zarQEntityRef* e : s.scripted_pick) {
                if (count == capacity) break;
                out[count++] = e;
            }
        } else {
            for (Entity* e : s.solids) {
                if (count == capacity) break;
                if (BoxesOverlap(*box_min, *box_max, BoxMin(e), BoxMax(e))) out[count++] = &e->ref;
            }
        }
    }
    if (s.recording) {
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
    const Entity* e = Find(entity);
    const D3DXVECTOR3 zero = {0.0f, 0.0f, 0.0f};
    if (box_min != nullptr) *box_min = e != nullptr ? BoxMin(e) : zero;
    if (box_max != nullptr) *box_max = e != nullptr ? BoxMax(e) : zero;
}

} // extern "C"
