// world_grid.cpp - listing boxes in the grid's cells.
#include "world_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace zarEngine {

namespace {

// Below this many boxes the tree alone is fast enough.
constexpr size_t kGridMinBoxes = 16;
// Cells per box: enough that most cells hold a group or none.
constexpr double kCellsPerBox = 2.0;
constexpr uint32_t kMaxCellsPerAxis = 1024;
// Box copies in cells allowed per box before the grid is not worth its room.
constexpr uint64_t kCopiesPerBox = 32;
// Boxes in one cell beyond which the grid is left to the tree: far-flung
// boxes make cells so large that most boxes share a few.
constexpr uint32_t kMaxBoxesPerCell = 32;

bool HasNaN(const Box& b) {
    return std::isnan(b.lo.x) || std::isnan(b.lo.y) || std::isnan(b.lo.z) || std::isnan(b.hi.x) ||
           std::isnan(b.hi.y) || std::isnan(b.hi.z);
}

// A box's per-axis smallest and largest corner as lanes (fourth lane 0).
void Interval(const Box& b, Lanes* lo, Lanes* hi) {
    const Lanes a = {b.lo.x, b.lo.y, b.lo.z, 0.0f};
    const Lanes c = {b.hi.x, b.hi.y, b.hi.z, 0.0f};
    *lo = c < a ? c : a;
    *hi = c > a ? c : a;
}

} // namespace

void BoxGrid::Clear() {
    origin_ = Lanes{};
    scale_ = Lanes{1.0f, 1.0f, 1.0f, 1.0f};
    last_ = Lanes{};
    cells_[0] = cells_[1] = cells_[2] = 0;
    start_.clear();
    groups_.clear();
    loose_.clear();
    loose_box_.clear();
}

void BoxGrid::Build(const Box* boxes, size_t n) {
    Clear();
    if (n < kGridMinBoxes) return;
    // The grid spans the finite corners; infinite ones fall into the edge
    // cells by the clamp.
    float lo[3], hi[3];
    bool any[3] = {false, false, false};
    for (size_t i = 0; i < n; ++i) {
        if (HasNaN(boxes[i])) continue;
        const float v[2][3] = {{boxes[i].lo.x, boxes[i].lo.y, boxes[i].lo.z},
                               {boxes[i].hi.x, boxes[i].hi.y, boxes[i].hi.z}};
        for (const auto& corner : v) {
            for (int axis = 0; axis < 3; ++axis) {
                const float c = corner[axis];
                if (!std::isfinite(c)) continue;
                if (!any[axis] || c < lo[axis]) lo[axis] = c;
                if (!any[axis] || c > hi[axis]) hi[axis] = c;
                any[axis] = true;
            }
        }
    }
    // Cubic cells, about kCellsPerBox a box over the axes with some extent,
    // their side a power of two and their walls on its multiples: boxes
    // laid out on round numbers meet walls at their faces, not in between.
    bool spread[3];
    double volume = 1.0;
    int axes = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float extent = any[axis] ? hi[axis] - lo[axis] : 0.0f;
        spread[axis] = std::isfinite(extent) && extent > 0.0f;
        if (spread[axis]) {
            volume *= double(extent);
            ++axes;
        }
    }
    const double rough = axes == 0 ? 1.0 : std::pow(volume / (kCellsPerBox * double(n)), 1.0 / axes);
    const double side = std::ldexp(1.0, int(std::lround(std::log2(rough))));
    for (int axis = 0; axis < 3; ++axis) {
        uint32_t cells = 1;
        float origin = 0.0f;
        float scale = 1.0f;
        if (spread[axis]) {
            origin = float(std::floor(double(lo[axis]) / side) * side);
            const double want = std::ceil((double(hi[axis]) - double(origin)) / side);
            cells = want < 1.0 ? 1u : want > double(kMaxCellsPerAxis) ? kMaxCellsPerAxis : uint32_t(want);
            scale = float(1.0 / side);
            // A scale or origin that is not a normal float could be flushed
            // to 0, or be infinite, and turn an infinite corner into NaN.
            if (!(scale >= FLT_MIN) || !std::isfinite(scale) || !std::isfinite(origin)) {
                cells = 1;
                origin = 0.0f;
                scale = 1.0f;
            }
        }
        cells_[axis] = cells;
        origin_[axis] = origin;
        scale_[axis] = scale;
        last_[axis] = float(cells - 1);
    }

    // Count each cell's boxes, giving up when boxes spread too widely.
    const size_t total = size_t(cells_[0]) * cells_[1] * cells_[2];
    std::vector<uint32_t> count(total, 0);
    std::vector<LaneInts> from(n), to(n);
    uint64_t copies = 0;
    for (size_t i = 0; i < n; ++i) {
        if (HasNaN(boxes[i])) continue;
        Lanes a, b;
        Interval(boxes[i], &a, &b);
        from[i] = CellOf(a);
        to[i] = CellOf(b);
        copies += uint64_t(to[i][0] - from[i][0] + 1) * uint64_t(to[i][1] - from[i][1] + 1) *
                  uint64_t(to[i][2] - from[i][2] + 1);
        if (copies > kCopiesPerBox * n) {
            Clear();
            return;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (HasNaN(boxes[i])) {
            loose_.push_back(uint32_t(i));
            loose_box_.push_back(boxes[i]);
            continue;
        }
        for (int32_t z = from[i][2]; z <= to[i][2]; ++z)
            for (int32_t y = from[i][1]; y <= to[i][1]; ++y)
                for (int32_t x = from[i][0]; x <= to[i][0]; ++x)
                    ++count[(size_t(z) * cells_[1] + size_t(y)) * cells_[0] + size_t(x)];
    }
    if (*std::max_element(count.begin(), count.end()) > kMaxBoxesPerCell) {
        Clear();
        return;
    }
    start_.assign(total + 1, 0);
    for (size_t c = 0; c < total; ++c) start_[c + 1] = start_[c] + (count[c] + 3) / 4;
    groups_.assign(start_[total], Group{});

    // Fill in index order; a cell's filled lanes so far are count again.
    std::fill(count.begin(), count.end(), 0u);
    for (size_t i = 0; i < n; ++i) {
        if (HasNaN(boxes[i])) continue;
        const float corner[2][3] = {{boxes[i].lo.x, boxes[i].lo.y, boxes[i].lo.z},
                                    {boxes[i].hi.x, boxes[i].hi.y, boxes[i].hi.z}};
        for (int32_t z = from[i][2]; z <= to[i][2]; ++z) {
            for (int32_t y = from[i][1]; y <= to[i][1]; ++y) {
                for (int32_t x = from[i][0]; x <= to[i][0]; ++x) {
                    const size_t c = (size_t(z) * cells_[1] + size_t(y)) * cells_[0] + size_t(x);
                    const uint32_t k = count[c]++;
                    Group& group = groups_[start_[c] + k / 4];
                    // A group's first box fills every lane; the next ones
                    // take their own.
                    const uint32_t through = k % 4 == 0 ? 4u : k % 4 + 1;
                    for (uint32_t lane = k % 4; lane < through; ++lane) {
                        for (int axis = 0; axis < 3; ++axis) {
                            group.lo[axis][lane] = corner[0][axis];
                            group.hi[axis][lane] = corner[1][axis];
                        }
                        group.index[lane] = uint32_t(i);
                    }
                }
            }
        }
    }
}

} // namespace zarEngine
