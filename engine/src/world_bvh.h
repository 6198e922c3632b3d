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

#include "zarQEngine.h"

namespace zarEngine {

struct Entity;

// A box as given: its corners may be inverted on an axis (min above max).
struct Box {
    D3DXVECTOR3 lo, hi;
};

// A segment start + t * delta, t in [0, 1], with the reciprocals of delta
// worked out once per query. 1 / d is the same float wherever it is computed.
struct Segment {
    float s[3];
    float d[3];
    float inv[3]; // 1 / d, unused where d is 0
    bool back[3]; // d < 0: the segment meets the axis' upper plane first
};

// False when the start or delta is not finite, or a reciprocal overflows:
// there the tree's pruning is not provably safe and the caller scans.
bool PrepareSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& delta, Segment* segment);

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
        float ta = (mn[axis] - g.s[axis]) * g.inv[axis];
        float tb = (mx[axis] - g.s[axis]) * g.inv[axis];
        if (ta > tb) {
            const float swap = ta;
            ta = tb;
            tb = swap;
        }
        if (ta > t0) t0 = ta;
        if (tb < t1) t1 = tb;
        if (t0 > t1) return false;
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
    void Walk(const Segment& g, Hit* best, Skip skip) const;

private:
    struct Node {
        float lo[3], hi[3]; // per-axis smallest and largest corner below
        uint32_t first;     // leaf: first slot in leaf order; inner: right child (left is the next node)
        uint32_t count;     // leaf: boxes in it; inner: 0
        uint32_t min_index; // smallest box index below, for ties
    };
    struct Entry {
        uint32_t node;
        float t;
    };

    uint32_t BuildNode(uint32_t begin, uint32_t end, std::vector<float>& centre);
    void Bound(uint32_t node);
    static bool Enters(const Segment& g, const Node& n, float* t_enter);

    std::vector<Node> nodes_;
    std::vector<Box> leaf_box_;        // boxes in leaf order, corners as given
    std::vector<uint32_t> leaf_index_; // their indices
    std::vector<uint32_t> loose_;      // NaN-cornered boxes, ascending
    std::vector<Box> loose_box_;
};

// The solid entities as last indexed, with the position and extent each box
// was made from, to tell when to redo it. A new entity in a freed record at
// the same address needs no more than a moved one: a leaf holds only its box,
// and the owner is read from the entity at query time.
struct SolidIndex {
    std::vector<const Entity*> entities;
    std::vector<D3DXVECTOR3> pos_extent; // pos, extent, pos, extent, ...
    std::vector<Box> boxes;
    BoxTree tree;
    uint32_t refits = 0; // since the last Build
};

// Slab test of the segment against a node's bounds, without the swaps: the
// per-axis order of the planes is known from the sign of d. Every box below
// has corners inside the bounds, the operations are monotonic and, with
// finite inputs, never NaN, so a box the segment hits at t lies under a node
// it enters at some t' <= t.
inline bool BoxTree::Enters(const Segment& g, const Node& n, float* t_enter) {
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        if (g.d[axis] == 0.0f) {
            if (g.s[axis] < n.lo[axis] || g.s[axis] > n.hi[axis]) return false;
            continue;
        }
        const float near = g.back[axis] ? n.hi[axis] : n.lo[axis];
        const float far = g.back[axis] ? n.lo[axis] : n.hi[axis];
        const float ta = (near - g.s[axis]) * g.inv[axis];
        const float tb = (far - g.s[axis]) * g.inv[axis];
        t0 = ta > t0 ? ta : t0;
        t1 = tb < t1 ? tb : t1;
    }
    *t_enter = t0;
    return t0 <= t1;
}

template <typename Skip>
void BoxTree::Walk(const Segment& g, Hit* best, Skip skip) const {
    for (size_t k = 0; k < loose_.size(); ++k) {
        float t = 0.0f;
        if (!skip(loose_[k]) && SlabHit(g, loose_box_[k], &t) && Beats(t, loose_[k], *best))
            *best = {t, loose_[k]};
    }
    if (nodes_.empty()) return;
    // Depth-first, nearer child first; the tree is split by count, so its
    // depth stays under 33 and every pending entry fits.
    Entry stack[72];
    size_t top = 0;
    float t_root = 0.0f;
    if (!Enters(g, nodes_[0], &t_root)) return;
    stack[top++] = {0, t_root};
    while (top > 0) {
        const Entry e = stack[--top];
        const Node& n = nodes_[e.node];
        // Nothing below can beat the best: every box there is entered no
        // earlier and has no smaller index.
        if (!Beats(e.t, n.min_index, *best)) continue;
        if (n.count > 0) {
            for (uint32_t k = n.first; k < n.first + n.count; ++k) {
                const uint32_t index = leaf_index_[k];
                float t = 0.0f;
                if (!skip(index) && SlabHit(g, leaf_box_[k], &t) && Beats(t, index, *best))
                    *best = {t, index};
            }
            continue;
        }
        const uint32_t left = e.node + 1;
        const uint32_t right = n.first;
        float tl = 0.0f, tr = 0.0f;
        const bool hit_left = Enters(g, nodes_[left], &tl);
        const bool hit_right = Enters(g, nodes_[right], &tr);
        if (hit_left && hit_right) {
            if (tl <= tr) {
                stack[top++] = {right, tr};
                stack[top++] = {left, tl};
            } else {
                stack[top++] = {left, tl};
                stack[top++] = {right, tr};
            }
        } else if (hit_left) {
            stack[top++] = {left, tl};
        } else if (hit_right) {
            stack[top++] = {right, tr};
        }
    }
}

} // namespace zarEngine

#endif // ZAR_ENGINE_WORLD_BVH_H
