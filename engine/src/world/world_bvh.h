// world_bvh.h - bounding-volume hierarchy behind the segment query.
//
// The tree only narrows down which boxes a segment is tested against: every
// candidate still goes through the same slab arithmetic as a plain scan, and
// hits are ranked by (t, box index), so the answer is the scan's answer bit
// for bit, ties included.
#ifndef ZAR_ENGINE_WORLD_BVH_H
#define ZAR_ENGINE_WORLD_BVH_H

#include <cstddef>
#include <cstdint>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <zarq/zarQEngine.h>

namespace zarEngine {

// A box as given: its corners may be inverted on an axis (min above max).
struct Box {
    D3DXVECTOR3 lo, hi;
};

// A segment start + t * delta, t in [0, 1], with the reciprocals of delta
// worked out once per query. 1 / d is the same float wherever it is computed.
struct Segment {
    // Axes 0 to 2; the fourth float is room for storing four lanes at once.
    float s[4];
    float d[4];
    float inv[4]; // 1 / d, 0 where d is 0
    bool back[3]; // d < 0: the segment meets the axis' upper plane first
};

// Narrows [t0, t1] to where the segment is between one axis' two planes,
// crossed at ta and tb; false once nothing is left. Shared by the scan and the
// tree so both find the same t.
inline bool ClipToSlab(float ta, float tb, float* t0, float* t1) {
    if (ta > tb) {
        const float swap = ta;
        ta = tb;
        tb = swap;
    }
    if (ta > *t0) *t0 = ta;
    if (tb < *t1) *t1 = tb;
    return !(*t0 > *t1); // NaN bounds leave the slab open, as the scan always did
}

// The scan's slab test on a prepared segment: same operations in the same
// order, so the same t.
inline bool SlabHit(const Segment& g, const Box& box, float* t_hit) {
    const float mn[3] = {box.lo.x, box.lo.y, box.lo.z};
    const float mx[3] = {box.hi.x, box.hi.y, box.hi.z};
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        if (g.d[axis] == 0.0f) {
            if (g.s[axis] < mn[axis] || g.s[axis] > mx[axis]) return false;
            continue;
        }
        if (!ClipToSlab((mn[axis] - g.s[axis]) * g.inv[axis], (mx[axis] - g.s[axis]) * g.inv[axis], &t0, &t1))
            return false;
    }
    *t_hit = t0;
    return true;
}

// The best hit so far. A hit beats it when nearer, or equally near with a
// smaller index: the first box of a scan in index order wins a tie.
struct Hit {
    float t;
    int64_t index;
};
inline bool Beats(float t, int64_t index, const Hit& best) {
    return t < best.t || (t == best.t && index < best.index);
}

// Four floats handled at once: one lane per child of a tree node.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t LaneMask __attribute__((vector_size(16)));
static_assert(sizeof(Lanes) == 4 * sizeof(float) && sizeof(LaneMask) == sizeof(Lanes), "four lanes");

// Lane k's sign bit as bit k.
inline uint32_t LaneBits(LaneMask m) {
#if defined(__SSE__)
    return uint32_t(__builtin_ia32_movmskps(reinterpret_cast<Lanes>(m)));
#else
    return uint32_t((m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8));
#endif
}

// False when the start or delta is not finite, or a reciprocal overflows:
// there the tree's pruning is not provably safe and the caller scans. Inline:
// it is on every query's path.
inline bool PrepareSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& delta, Segment* segment) {
#if defined(__SSE__)
    // The three reciprocals in one division of lanes: each lane is the same
    // IEEE quotient as 1.0f / d alone. A zero lane divides 1 instead.
    const __m128 sv = _mm_setr_ps(start.x, start.y, start.z, 0.0f);
    const __m128 dv = _mm_setr_ps(delta.x, delta.y, delta.z, 1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 flat = _mm_cmpeq_ps(dv, zero);
    const __m128 inv = _mm_div_ps(one, _mm_or_ps(_mm_and_ps(flat, one), _mm_andnot_ps(flat, dv)));
    // x - x is 0 exactly for finite x (NaN for infinities and NaN); a zero
    // d's lane divided 1 and is finite.
    const __m128 finite = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(sv, sv), zero),
                                                _mm_cmpeq_ps(_mm_sub_ps(dv, dv), zero)),
                                     _mm_cmpeq_ps(_mm_sub_ps(inv, inv), zero));
    if (_mm_movemask_ps(finite) != 0xF) return false;
    const int back = _mm_movemask_ps(_mm_cmplt_ps(dv, zero));
    _mm_storeu_ps(segment->s, sv);
    _mm_storeu_ps(segment->d, dv);
    _mm_storeu_ps(segment->inv, _mm_andnot_ps(flat, inv));
    for (int axis = 0; axis < 3; ++axis) segment->back[axis] = ((back >> axis) & 1) != 0;
    return true;
#else
    const float s[3] = {start.x, start.y, start.z};
    const float d[3] = {delta.x, delta.y, delta.z};
    const Lanes divisor = {d[0] != 0.0f ? d[0] : 1.0f, d[1] != 0.0f ? d[1] : 1.0f, d[2] != 0.0f ? d[2] : 1.0f, 1.0f};
    const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Lanes inv = one / divisor;
    const Lanes sv = {s[0], s[1], s[2], 0.0f};
    const Lanes dv = {d[0], d[1], d[2], 0.0f};
    const Lanes zero = {};
    const LaneMask finite = ((sv - sv) == zero) & ((dv - dv) == zero) & ((inv - inv) == zero);
    if (LaneBits(finite) != 0xFu) return false;
    for (int axis = 0; axis < 3; ++axis) {
        segment->s[axis] = s[axis];
        segment->d[axis] = d[axis];
        segment->back[axis] = d[axis] < 0.0f;
        segment->inv[axis] = d[axis] == 0.0f ? 0.0f : inv[axis];
    }
    return true;
#endif
}

inline uint32_t TouchesLanes(const Lanes s[3], const Lanes inv[3], const Segment& g, const Lanes lo[3],
                             const Lanes hi[3], Lanes* t_hit);

// The segment as the lanes use it, made once per query: start and
// reciprocals in every lane, and per axis which of a node's bounds it meets
// first and last (indices into BoxTree's quad bounds, lo x y z then hi x y z).
struct Probe {
    Lanes s[3], inv[3];
    uint32_t near[3], far[3];
};

inline Probe MakeProbe(const Segment& g) {
    Probe p;
    for (int axis = 0; axis < 3; ++axis) {
        p.s[axis] = Lanes{} + g.s[axis];
        p.inv[axis] = Lanes{} + g.inv[axis];
        p.near[axis] = uint32_t(axis) + (g.back[axis] ? 3u : 0u);
        p.far[axis] = uint32_t(axis) + (g.back[axis] ? 0u : 3u);
    }
    return p;
}

class BoxTree {
public:
    // Indexes boxes[0, n). Boxes with a NaN corner are kept aside and always
    // tested, since no bound can be said to contain them.
    void Build(const Box* boxes, size_t n);
    // Takes new corners for the same boxes (same count and indices) and widens
    // or shrinks the bounds to them. False, with the tree unchanged, when a
    // NaN corner appears or was there: then only Build will do.
    bool Refit(const Box* boxes, size_t n);
    // Boxes indexed by the last Build.
    size_t Size() const { return leaf_index_.size() + loose_.size(); }

    // Lowers best to the best hit among the indexed boxes; skip(index) true
    // leaves a box out.
    template <typename Skip>
    void Walk(const Segment& g, const Probe& p, Hit* best, Skip skip) const;

private:
    // Flat: some axis of the segment has d 0, which needs its own test.
    template <bool Flat, typename Skip>
    void WalkQuads(const Segment& g, const Probe& p, Hit* found, Skip skip) const;

public:
private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // The binary tree the build splits into; the walk uses it folded into
    // four-way nodes, and a refit recomputes it before copying the bounds.
    struct Node {
        float lo[3], hi[3]; // per-axis smallest and largest corner below
        uint32_t first;     // leaf: first slot in leaf order; inner: right child (left is the next node)
        uint32_t count;     // leaf: boxes in it; inner: 0
        uint32_t min_index; // smallest box index below, for ties
    };
    // Up to four children side by side. An unused lane has empty bounds
    // (+inf to -inf), which no finite segment enters.
    struct Quad {
        Lanes bound[6];        // lo x, y, z, then hi x, y, z: one lane per child
        uint32_t child[4];     // inner: the child's quad; leaf: its Leaf; unused: kNone
        uint32_t count[4];     // leaf: boxes in it; otherwise 0
        uint32_t min_index[4]; // smallest box index below each child
        uint32_t node[4];      // the binary node each lane stands for, or kNone
    };
    // A leaf's boxes side by side, in leaf order, so that one pass of four
    // lanes tells which of them the segment may hit. Lanes past count hold
    // copies of the first box and are masked off.
    struct Leaf {
        Lanes lo[3], hi[3]; // corners as given, per axis, one lane per box
        uint32_t first;     // first slot in leaf order
        uint32_t count;     // boxes in it, 1 to 4
    };
    // A child waiting to be walked, entered at t.
    struct Entry {
        uint32_t child;
        uint32_t count;
        float t;
        uint32_t min_index;
    };

    uint32_t BuildNode(uint32_t begin, uint32_t end, std::vector<float>& centre);
    void Bound(uint32_t node);
    uint32_t Fold(uint32_t node);
    void CopyBounds(Quad& q) const;
    void CopyLeaf(Leaf& leaf) const;
    template <bool Flat>
    static LaneMask Enters(const Probe& p, const Segment& g, const Quad& q, Lanes* t_enter);
    static uint32_t Touches(const Probe& p, const Segment& g, const Leaf& leaf, Lanes* t_hit);

    std::vector<Node> nodes_;
    std::vector<Quad> quads_;
    std::vector<Leaf> leaves_;
    std::vector<Box> leaf_box_;        // boxes in leaf order, corners as given
    std::vector<uint32_t> leaf_index_; // their indices
    std::vector<uint32_t> loose_;      // NaN-cornered boxes, ascending
    std::vector<Box> loose_box_;
};

// Slab test of the segment against a node's four children, without the
// swaps: the per-axis order of the planes is known from the sign of d and
// read through the probe's indices, with no branch. Every box below a child
// has corners inside its bounds, the operations are monotonic and, with
// finite inputs, never NaN, so a box the segment hits at t lies under a child
// it enters at some t' <= t.
template <bool Flat>
inline LaneMask BoxTree::Enters(const Probe& p, const Segment& g, const Quad& q, Lanes* t_enter) {
    Lanes t0 = {0.0f, 0.0f, 0.0f, 0.0f};
    Lanes t1 = {1.0f, 1.0f, 1.0f, 1.0f};
    LaneMask in = {-1, -1, -1, -1};
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        if (Flat && g.d[axis] == 0.0f) {
            in &= (p.s[axis] >= q.bound[axis]) & (p.s[axis] <= q.bound[3 + axis]);
            continue;
        }
        const Lanes ta = (q.bound[p.near[axis]] - p.s[axis]) * p.inv[axis];
        const Lanes tb = (q.bound[p.far[axis]] - p.s[axis]) * p.inv[axis];
        t0 = ta > t0 ? ta : t0;
        t1 = tb < t1 ? tb : t1;
    }
    *t_enter = t0;
    return in & (t0 <= t1);
}

// The scan's slab test (planes swapped per box, as SlabHit does) on a leaf's
// four boxes at once, as lane bits, with each lane's t. Tree boxes have no
// NaN corner and the segment is finite with finite reciprocals, so no lane
// meets a NaN: a running interval once empty stays empty, and each set
// lane's t is the float SlabHit finds for that box, by the same operations.
inline uint32_t BoxTree::Touches(const Probe& p, const Segment& g, const Leaf& leaf, Lanes* t_hit) {
    return TouchesLanes(p.s, p.inv, g, leaf.lo, leaf.hi, t_hit) & ((1u << leaf.count) - 1u);
}

// The scan's slab test on four boxes given as lanes, with SlabHit's every
// comparison, so that a NaN corner fails or passes a lane exactly as it
// fails or passes SlabHit.
inline uint32_t TouchesLanes(const Lanes s[3], const Lanes inv[3], const Segment& g, const Lanes lo[3],
                             const Lanes hi[3], Lanes* t_hit) {
    Lanes t0 = {0.0f, 0.0f, 0.0f, 0.0f};
    Lanes t1 = {1.0f, 1.0f, 1.0f, 1.0f};
    LaneMask in = {-1, -1, -1, -1};
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        if (g.d[axis] == 0.0f) {
            in &= ~((s[axis] < lo[axis]) | (s[axis] > hi[axis]));
            continue;
        }
        const Lanes ta = (lo[axis] - s[axis]) * inv[axis];
        const Lanes tb = (hi[axis] - s[axis]) * inv[axis];
        const LaneMask swap = ta > tb;
        const Lanes near = swap ? tb : ta;
        const Lanes far = swap ? ta : tb;
        t0 = near > t0 ? near : t0;
        t1 = far < t1 ? far : t1;
    }
    *t_hit = t0;
    return LaneBits(in & ~(t0 > t1));
}

template <typename Skip>
void BoxTree::Walk(const Segment& g, const Probe& p, Hit* best, Skip skip) const {
    // The best hit is a local for the walk: stores to the stack could
    // otherwise be taken to change it, and it would be reloaded at every step.
    Hit found = *best;
    for (size_t k = 0; k < loose_.size(); ++k) {
        float t = 0.0f;
        if (!skip(loose_[k]) && SlabHit(g, loose_box_[k], &t) && Beats(t, loose_[k], found))
            found = {t, loose_[k]};
    }
    if (!quads_.empty()) {
        if (g.d[0] == 0.0f || g.d[1] == 0.0f || g.d[2] == 0.0f)
            WalkQuads<true>(g, p, &found, skip);
        else
            WalkQuads<false>(g, p, &found, skip);
    }
    *best = found;
}

template <bool Flat, typename Skip>
void BoxTree::WalkQuads(const Segment& g, const Probe& p, Hit* best, Skip skip) const {
    Hit found = *best;
    // Depth-first, nearest child first. Each quad level takes at least one
    // level of the binary tree, which is split by count and so under 33
    // deep; every level leaves at most three entries behind. The answer is
    // the least (t, index) over the boxes hit, whatever the order of the
    // walk; the order only decides how much is cut away.
    Entry stack[128];
    size_t top = 0;
    // The entry walked next stays out of the stack: most steps go down to a
    // single child, without a round trip through memory.
    Entry e = {0, 0, 0.0f, 0};
    for (;;) {
        bool descend = false;
        if (e.count > 0) {
            const Leaf& leaf = leaves_[e.child];
            Lanes t_hit;
            for (uint32_t lanes = Touches(p, g, leaf, &t_hit); lanes != 0; lanes &= lanes - 1) {
                const uint32_t lane = uint32_t(__builtin_ctz(lanes));
                const uint32_t index = leaf_index_[leaf.first + lane];
                const float t = t_hit[lane];
                if (Beats(t, index, found) && !skip(index)) found = {t, index};
            }
        } else {
            const Quad& q = quads_[e.child];
            Lanes t_enter;
            const LaneMask in = Enters<Flat>(p, g, q, &t_enter);
            // Children entered no later than the best, as bits; of those
            // that can still beat it, the nearest is walked next and the
            // others wait on the stack, sorted, nearest on top.
            uint32_t lanes = LaneBits(in & (t_enter <= (Lanes{} + found.t)));
            Entry next = {};
            const size_t base = top;
            while (lanes != 0) {
                const int lane = __builtin_ctz(lanes);
                lanes &= lanes - 1;
                if (q.child[lane] == kNone || !Beats(t_enter[lane], q.min_index[lane], found)) continue;
                Entry c = {q.child[lane], q.count[lane], t_enter[lane], q.min_index[lane]};
                if (!descend) {
                    next = c;
                    descend = true;
                    continue;
                }
                if (c.t < next.t) {
                    const Entry swap = next;
                    next = c;
                    c = swap;
                }
                size_t k = top++;
                for (; k > base && stack[k - 1].t < c.t; --k) stack[k] = stack[k - 1];
                stack[k] = c;
            }
            if (descend) e = next;
        }
        if (descend) continue;
        // Nothing below a waiting entry can beat the best when it is not
        // entered earlier or has no smaller index.
        do {
            if (top == 0) {
                *best = found;
                return;
            }
            e = stack[--top];
        } while (!Beats(e.t, e.min_index, found));
    }
}

} // namespace zarEngine

#endif // ZAR_ENGINE_WORLD_BVH_H
