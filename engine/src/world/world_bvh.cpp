// world_bvh.cpp - building and refitting the box tree.
#include "world_bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarEngine {

namespace {

// Boxes per leaf: a few slab tests cost less than another level of nodes.
constexpr uint32_t kLeafSize = 4;

// Build sets such boxes aside and Refit refuses them, so the ordering and bounds below never meet
// a NaN corner.
bool HasNaN(const Box& b) {
    return std::isnan(b.lo.x) || std::isnan(b.lo.y) || std::isnan(b.lo.z) || std::isnan(b.hi.x) ||
           std::isnan(b.hi.y) || std::isnan(b.hi.z);
}

float Lower(float a, float b) { return b < a ? b : a; }
float Upper(float a, float b) { return b > a ? b : a; }

} // namespace

void BoxTree::Build(const Box* boxes, size_t n) {
    nodes_.clear();
    quads_.clear();
    leaves_.clear();
    leaf_box_.clear();
    leaf_index_.clear();
    loose_.clear();
    loose_box_.clear();
    for (size_t i = 0; i < n; ++i) {
        if (HasNaN(boxes[i])) {
            loose_.push_back(static_cast<uint32_t>(i));
            loose_box_.push_back(boxes[i]);
        } else {
            leaf_index_.push_back(static_cast<uint32_t>(i));
        }
    }
    // With no box fit for the tree, quads_ stays empty and Walk tests only the loose boxes.
    if (leaf_index_.empty()) return;
    // Centres of the boxes' per-axis extremes; only the split uses them, so
    // an infinite corner merely puts a box on one side. -inf + inf is the one
    // NaN, kept out of the ordering.
    std::vector<float> centre(n * 3, 0.0f);
    // Centres are stored by box index, not by leaf slot, because BuildNode reorders leaf_index_
    // while it reads them.
    for (const uint32_t i : leaf_index_) {
        const float lo[3] = {boxes[i].lo.x, boxes[i].lo.y, boxes[i].lo.z};
        const float hi[3] = {boxes[i].hi.x, boxes[i].hi.y, boxes[i].hi.z};
        for (int axis = 0; axis < 3; ++axis) {
            // Halving before adding avoids overflow: corners at 3e38 on both sides give 3e38,
            // where their sum would already be infinite.
            const float c = lo[axis] * 0.5f + hi[axis] * 0.5f;
            centre[i * 3 + static_cast<size_t>(axis)] = std::isnan(c) ? 0.0f : c;
        }
    }
    // Only an estimate: 10 boxes split into 5 and 5, then each into 2 and 3, giving 7 nodes
    // against 6 reserved. The array may therefore move during the build.
    nodes_.reserve(2 * (leaf_index_.size() / kLeafSize + 1));
    BuildNode(0, static_cast<uint32_t>(leaf_index_.size()), centre);
    // Filled only now, since BuildNode has just settled the leaf order; Bound and CopyLeaf both
    // read it by slot.
    leaf_box_.reserve(leaf_index_.size());
    for (const uint32_t i : leaf_index_) leaf_box_.push_back(boxes[i]);
    // Children follow their parent, so a backward pass sees them first.
    for (size_t k = nodes_.size(); k-- > 0;) Bound(static_cast<uint32_t>(k));
    quads_.clear();
    quads_.reserve(nodes_.size() / 2 + 1);
    // Runs last because it copies finished bounds and smallest indices. The root becomes quad 0,
    // where WalkQuads starts.
    Fold(0);
}

uint32_t BoxTree::Fold(uint32_t node) {
    // Open the widest inner child until four lanes are filled or only
    // leaves are left: wide boxes are the ones most worth looking past.
    uint32_t lanes[4];
    int n = 0;
    if (nodes_[node].count > 0) {
        // A tree of at most four boxes is a single leaf; it still gets a quad with one used lane,
        // so the walk can begin at a quad in every case.
        lanes[n++] = node;
    } else {
        lanes[n++] = node + 1;
        lanes[n++] = nodes_[node].first;
        while (n < 4) {
            int open = -1;
            float widest = 0.0f;
            for (int i = 0; i < n; ++i) {
                const Node& c = nodes_[lanes[i]];
                if (c.count > 0) continue;
                const float dx = c.hi[0] - c.lo[0], dy = c.hi[1] - c.lo[1], dz = c.hi[2] - c.lo[2];
                const float area = dx * dy + dy * dz + dz * dx;
                // The first inner child is taken whatever its area, so a zero area, or a NaN one
                // from infinite bounds, still leaves something to open.
                if (open < 0 || area > widest) {
                    open = i;
                    widest = area;
                }
            }
            if (open < 0) break;
            const uint32_t inner = lanes[open];
            // The opened child's lane goes to its left child and a new lane to its right one, so
            // each pass adds one lane and two passes fill all four.
            lanes[open] = inner + 1;
            lanes[n++] = nodes_[inner].first;
        }
    }
    const uint32_t q = static_cast<uint32_t>(quads_.size());
    // The slot is claimed before the children are folded, which puts a parent ahead of its
    // descendants.
    quads_.push_back(Quad{});
    for (int i = 0; i < 4; ++i) {
        uint32_t child = kNone, count = 0, min_index = UINT32_MAX, bin = kNone;
        if (i < n) {
            bin = lanes[i];
            min_index = nodes_[bin].min_index;
            if (nodes_[bin].count > 0) {
                child = static_cast<uint32_t>(leaves_.size());
                count = nodes_[bin].count;
                Leaf leaf{};
                leaf.first = nodes_[bin].first;
                leaf.count = count;
                CopyLeaf(leaf);
                leaves_.push_back(leaf);
            } else {
                child = Fold(bin); // may move quads_: index it afresh below
            }
        }
        Quad& quad = quads_[q];
        quad.child[i] = child;
        quad.count[i] = count;
        quad.min_index[i] = min_index;
        quad.node[i] = bin;
    }
    // Must follow the loop, as CopyBounds finds each lane's bounds through the node entries set
    // there.
    CopyBounds(quads_[q]);
    return q;
}

// Goes through the stored node numbers, so Refit can call it again without folding anew.
void BoxTree::CopyBounds(Quad& q) const {
    const float inf = std::numeric_limits<float>::infinity();
    for (int lane = 0; lane < 4; ++lane) {
        for (int axis = 0; axis < 3; ++axis) {
            const bool used = q.node[lane] != kNone;
            q.bound[axis][lane] = used ? nodes_[q.node[lane]].lo[axis] : inf;
            q.bound[3 + axis][lane] = used ? nodes_[q.node[lane]].hi[axis] : -inf;
        }
    }
}

void BoxTree::CopyLeaf(Leaf& leaf) const {
    for (uint32_t lane = 0; lane < 4; ++lane) {
        // A leaf of 2 boxes repeats its first in lanes 2 and 3, which avoids reading slots of
        // another leaf or past the end; Touches then masks with binary 11.
        const Box& b = leaf_box_[leaf.first + (lane < leaf.count ? lane : 0)];
        const float lo[3] = {b.lo.x, b.lo.y, b.lo.z};
        const float hi[3] = {b.hi.x, b.hi.y, b.hi.z};
        for (int axis = 0; axis < 3; ++axis) {
            leaf.lo[axis][lane] = lo[axis];
            leaf.hi[axis][lane] = hi[axis];
        }
    }
}

// Nodes are laid out parent first, then the whole left subtree, then the right one. The range
// [begin, end) counts leaf slots and must not be empty.
uint32_t BoxTree::BuildNode(uint32_t begin, uint32_t end, std::vector<float>& centre) {
    const uint32_t node = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(Node{});
    if (end - begin <= kLeafSize) {
        nodes_[node].first = begin;
        nodes_[node].count = end - begin;
        return node;
    }
    // Halve by count along the axis where the centres spread most.
    float lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = hi[axis] = centre[leaf_index_[begin] * 3 + static_cast<size_t>(axis)];
    }
    for (uint32_t k = begin + 1; k < end; ++k) {
        for (int axis = 0; axis < 3; ++axis) {
            const float c = centre[leaf_index_[k] * 3 + static_cast<size_t>(axis)];
            lo[axis] = Lower(lo[axis], c);
            hi[axis] = Upper(hi[axis], c);
        }
    }
    // Strict comparison keeps the lowest axis when spreads are equal.
    int split = 0;
    for (int axis = 1; axis < 3; ++axis)
        if (hi[axis] - lo[axis] > hi[split] - lo[split]) split = axis;
    // Splitting by count leaves neither side empty, even when all centres coincide: 5 boxes become
    // 2 and 3. That ends the recursion and bounds the depth WalkQuads' stack relies on.
    const uint32_t mid = begin + (end - begin) / 2;
    const size_t offset = static_cast<size_t>(split);
    std::nth_element(leaf_index_.begin() + begin, leaf_index_.begin() + mid, leaf_index_.begin() + end,
                     [&centre, offset](uint32_t a, uint32_t b) {
                         // Ties fall back to the box index, so which boxes land in each half
                         // depends on the boxes alone.
                         const float ca = centre[a * 3 + offset], cb = centre[b * 3 + offset];
                         return ca < cb || (ca == cb && a < b);
                     });
    // The left child lands at node + 1 and needs no link; the right one's place depends on the
    // left subtree's size, so it is stored.
    BuildNode(begin, mid, centre);
    const uint32_t right = BuildNode(mid, end, centre);
    // Indexed afresh, since the recursive calls may have moved nodes_.
    nodes_[node].first = right;
    nodes_[node].count = 0;
    return node;
}

// An inner node reads its children's results, so they must be bounded first; callers go from the
// last node to the first.
void BoxTree::Bound(uint32_t node) {
    Node& n = nodes_[node];
    if (n.count > 0) {
        n.min_index = UINT32_MAX;
        for (uint32_t k = n.first; k < n.first + n.count; ++k) {
            const Box& b = leaf_box_[k];
            // Corners may be inverted: lo.x 5 with hi.x 2 bounds as 2 to 5, while leaf_box_ keeps
            // them as given for the exact test.
            const float lo[3] = {Lower(b.lo.x, b.hi.x), Lower(b.lo.y, b.hi.y), Lower(b.lo.z, b.hi.z)};
            const float hi[3] = {Upper(b.lo.x, b.hi.x), Upper(b.lo.y, b.hi.y), Upper(b.lo.z, b.hi.z)};
            for (int axis = 0; axis < 3; ++axis) {
                n.lo[axis] = k == n.first ? lo[axis] : Lower(n.lo[axis], lo[axis]);
                n.hi[axis] = k == n.first ? hi[axis] : Upper(n.hi[axis], hi[axis]);
            }
            n.min_index = std::min(n.min_index, leaf_index_[k]);
        }
        return;
    }
    const Node& a = nodes_[node + 1];
    const Node& b = nodes_[n.first];
    for (int axis = 0; axis < 3; ++axis) {
        n.lo[axis] = Lower(a.lo[axis], b.lo[axis]);
        n.hi[axis] = Upper(a.hi[axis], b.hi[axis]);
    }
    // Lets the walk drop a child entered at exactly the best t unless it holds a smaller index
    // that could win the tie.
    n.min_index = std::min(a.min_index, b.min_index);
}

// Keeps the shape of the last Build and recomputes only the bounds, so answers stay exact while
// boxes that have moved far apart make the walk prune less. All checks come before the first
// write.
bool BoxTree::Refit(const Box* boxes, size_t n) {
    if (n != Size() || !loose_.empty()) return false;
    for (size_t i = 0; i < n; ++i)
        if (HasNaN(boxes[i])) return false;
    for (size_t k = 0; k < leaf_index_.size(); ++k) leaf_box_[k] = boxes[leaf_index_[k]];
    for (size_t k = nodes_.size(); k-- > 0;) Bound(static_cast<uint32_t>(k));
    // Quads and leaves hold copies, so they are refreshed once the nodes and leaf_box_ are up to
    // date.
    for (Quad& q : quads_) CopyBounds(q);
    for (Leaf& leaf : leaves_) CopyLeaf(leaf);
    return true;
}

} // namespace zarEngine
