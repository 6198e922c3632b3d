// world_collision.h - the collision service's state: the world's static
// boxes, the trees over them and the solid entities, and the query records;
// written by world_collision.cpp alone.
#ifndef ZAR_ENGINE_WORLD_COLLISION_H
#define ZAR_ENGINE_WORLD_COLLISION_H

#include <vector>

#include "world_bvh.h"
#include "world_grid.h"
#include <zarq/host/zarEngineHost.h>

namespace zarEngine {

struct Entity;

// The solid entities as last indexed, with the position and extent each box
// was made from, to tell when to redo it. A new entity in a freed record at
// the same address needs no more than a moved one: a leaf holds only its box,
// and the owner is read from the entity at query time.
struct SolidIndex {
    std::vector<const Entity*> entities;
    std::vector<D3DXVECTOR3> pos_extent; // pos, extent, pos, extent, ...
    std::vector<Box> boxes;
    BoxTree tree;
    BoxGrid grid;        // the same boxes, for short segments: made afresh with every build or refit
    uint32_t refits = 0; // since the last Build
    uint64_t window = 0; // the dispatch window (WorldState::window) last checked in, 0 for none
};

struct WorldBox {
    D3DXVECTOR3 min, max;
};

struct CollisionState {
    std::vector<WorldBox> world_boxes;
    // Segment queries: trees over the world boxes and the solid entities,
    // brought up to date by the query itself; or the plain scan, when set.
    BoxTree world_tree;
    BoxGrid world_grid; // the same boxes, for short segments
    SolidIndex solid_index;
    bool linear_queries = false;
    std::vector<zarQEntityRef*> scripted_pick;
    bool pick_scripted = false;

    std::vector<zarHost::IntersectionCall> intersections;
    std::vector<zarHost::PickCall> picks;
};

// The world's static boxes, in the order the host added them.
const std::vector<WorldBox>& WorldBoxes();

} // namespace zarEngine

#endif // ZAR_ENGINE_WORLD_COLLISION_H
