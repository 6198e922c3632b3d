// world_grid.h - a uniform grid over a set of boxes, for short segments.
//
// Most queries are particle steps, a few units long, in a level of many
// boxes: a walk down the tree spends most of its time in nodes the segment
// only grazes. The grid finds the few cells around the segment in a handful
// of operations and tests the boxes listed there with the tree's own four-lane
// slab test. It only narrows down the candidates: every box the segment can
// hit is listed in a cell the segment's widened box covers, and hits are
// ranked by (t, box index), so the answer is the tree's and the scan's.
#ifndef ZAR_ENGINE_WORLD_GRID_H
#define ZAR_ENGINE_WORLD_GRID_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "world_bvh.h"

namespace zarEngine {

typedef int32_t LaneInts __attribute__((vector_size(16)));

class BoxGrid {
public:
    // Lists boxes[0, n) in the cells their corners span, when there are
    // enough of them and they do not spread over too many cells; otherwise
    // the grid stays empty and declines every query.
    void Build(const Box* boxes, size_t n);
    void Clear();

    // Lowers best to the best hit among the listed boxes and returns true;
    // false, leaving best alone, when the grid is empty or the segment spans
    // more cells than a tree walk would cost. lo and hi are the segment's
    // SegmentBounds; skip(index) true leaves a box out.
    template <typename Skip>
    bool Walk(const Segment& g, const Lanes& lo, const Lanes& hi, Hit* best, Skip skip) const;

private:
    // A cell's boxes, four side by side; a cell's last group repeats its
    // own first box in the lanes it does not fill, which only finds that
    // box's hit again.
    struct Group {
        Lanes lo[3], hi[3]; // corners as given, per axis, one lane per box
        uint32_t index[4];
    };

    // The cell of each lane's coordinate, clamped to the grid: monotonic in
    // the coordinate, so a box and a segment whose intervals overlap share a
    // cell on every axis.
    LaneInts CellOf(Lanes x) const {
        Lanes c = (x - origin_) * scale_;
        const Lanes zero = {};
        c = c > zero ? c : zero;
        c = c < last_ ? c : last_;
        return __builtin_convertvector(c, LaneInts);
    }

    Lanes origin_ = {};
    Lanes scale_ = {1.0f, 1.0f, 1.0f, 1.0f};
    Lanes last_ = {};                // cells per axis - 1, as floats
    uint32_t cells_[3] = {0, 0, 0};
    std::vector<uint32_t> start_;    // each cell's first group, x fastest; one more at the end
    std::vector<Group> groups_;
    std::vector<uint32_t> loose_;    // boxes with a NaN corner, always tested
    std::vector<Box> loose_box_;
};

// Segments spanning more cells than this go to the tree.
constexpr uint32_t kGridCellsPerQuery = 8;

// The segment's box, widened so that every box the slab test can find a hit
// in overlaps it, whatever the rounding: by 2^-16 of |s| + |d| (many times
// the few ulps the subtraction, the reciprocal and the product can move a
// plane), plus a tiny constant for products that underflow.
inline void SegmentBounds(const Segment& g, Lanes* lo, Lanes* hi) {
    Lanes s, d;
    std::memcpy(&s, g.s, sizeof s);
    std::memcpy(&d, g.d, sizeof d);
    const Lanes e = s + d;
    const Lanes zero = {};
    const Lanes size = (s < zero ? -s : s) + (d < zero ? -d : d);
    const Lanes margin = size * (1.0f / 65536.0f) + 0x1p-120f;
    *lo = (e < s ? e : s) - margin;
    *hi = (e > s ? e : s) + margin;
}

// Whether a box given as lanes (x, y, z, unused) may be hit by a segment
// with these SegmentBounds: false only when some axis has both corners
// beyond the same end of the bounds, which no hit the slab test finds can
// have. A NaN corner is never beyond anything, as SlabHit lets it pass.
inline bool MayTouch(const Lanes& box_lo, const Lanes& box_hi, const Lanes& lo, const Lanes& hi) {
    const LaneMask beyond = ((box_lo > hi) & (box_hi > hi)) | ((box_lo < lo) & (box_hi < lo));
    return (LaneBits(beyond) & 7u) == 0;
}

template <typename Skip>
bool BoxGrid::Walk(const Segment& g, const Lanes& lo, const Lanes& hi, Hit* best, Skip skip) const {
    if (start_.empty()) return false;
    const LaneInts c0 = CellOf(lo);
    const LaneInts c1 = CellOf(hi);
    const uint32_t x0 = uint32_t(c0[0]), y0 = uint32_t(c0[1]), z0 = uint32_t(c0[2]);
    const uint32_t x1 = uint32_t(c1[0]), y1 = uint32_t(c1[1]), z1 = uint32_t(c1[2]);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1) > kGridCellsPerQuery) return false;

    Lanes s[3], inv[3];
    for (int axis = 0; axis < 3; ++axis) {
        s[axis] = Lanes{} + g.s[axis];
        inv[axis] = Lanes{} + g.inv[axis];
    }
    Hit found = *best;
    for (size_t k = 0; k < loose_.size(); ++k) {
        float t = 0.0f;
        if (!skip(loose_[k]) && SlabHit(g, loose_box_[k], &t) && Beats(t, loose_[k], found))
            found = {t, loose_[k]};
    }
    // A row's cells are side by side, so are their groups.
    for (uint32_t z = z0; z <= z1; ++z) {
        for (uint32_t y = y0; y <= y1; ++y) {
            const size_t row = (size_t(z) * cells_[1] + y) * cells_[0];
            const uint32_t end = start_[row + x1 + 1];
            for (uint32_t k = start_[row + x0]; k < end; ++k) {
                const Group& group = groups_[k];
                Lanes t_hit;
                for (uint32_t lanes = TouchesLanes(s, inv, g, group.lo, group.hi, &t_hit); lanes != 0;
                     lanes &= lanes - 1) {
                    const uint32_t lane = uint32_t(__builtin_ctz(lanes));
                    const uint32_t index = group.index[lane];
                    const float t = t_hit[lane];
                    if (Beats(t, index, found) && !skip(index)) found = {t, index};
                }
            }
        }
    }
    *best = found;
    return true;
}

} // namespace zarEngine

#endif // ZAR_ENGINE_WORLD_GRID_H
