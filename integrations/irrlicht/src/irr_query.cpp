// irr_query.cpp - the level and the solids as Irrlicht triangle selectors;
// segment queries through the scene's collision manager, box picks, damage.
//
// Triangles answer differently from the reference engine's boxes in two
// cases, both within the contract: a segment that starts inside a solid hits
// its far side from within (the boxes answer t = 0), and a zero-length segment
// never hits (the boxes hit when the point lies inside). A hit exactly at the
// segment's end is a miss (Irrlicht keeps hits strictly inside the segment).
#include <cmath>
#include <cstring>

#include "irr_state.h"

namespace zarIrr {

namespace {

// Procedure of host solids: counts the damage they are sent.
int32_t SolidProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t param1, uint32_t param2) {
    (void)data, (void)param2;
    if (message != ZARQMSG_DAMAGE || param1 == 0) return 0;
    Entity* e = Find(entity);
    if (e == nullptr) return 0;
    const zarQDamageInfo* damage = reinterpret_cast<const zarQDamageInfo*>(param1);
    e->damage_total += damage->damage;
    ++e->damage_count;
    ++S().world.damage_messages;
    return 0;
}

irr::core::vector3df V(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

bool SamePlace(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Hosts and plug-ins move entities by writing their records: the node follows.
void FollowRecord(Entity* e) {
    if (SamePlace(e->ref.pos, e->node_pos)) return;
    const irr::core::vector3df moved = V(e->ref.pos) - V(e->node_pos);
    e->node->setPosition(e->node->getPosition() + moved);
    e->node->updateAbsolutePosition();
    e->node_pos = e->ref.pos;
}

bool BoxesOverlap(const D3DXVECTOR3& amin, const D3DXVECTOR3& amax, const D3DXVECTOR3& bmin,
                  const D3DXVECTOR3& bmax) {
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
           amax.z >= bmin.z;
}

D3DXVECTOR3 BoxMin(const zarQEntityRef& r) { return {r.pos.x - r.extent.x, r.pos.y - r.extent.y, r.pos.z - r.extent.z}; }
D3DXVECTOR3 BoxMax(const zarQEntityRef& r) { return {r.pos.x + r.extent.x, r.pos.y + r.extent.y, r.pos.z + r.extent.z}; }

// Fraction of the nearest hit of the ray on the selector, or a value above 1.
float NearestOn(irr::scene::ISceneCollisionManager* cm, const irr::core::line3df& ray, float length,
                irr::scene::ITriangleSelector* selector) {
    irr::core::vector3df point;
    irr::core::triangle3df triangle;
    irr::scene::ISceneNode* node = nullptr;
    if (!cm->getCollisionPoint(ray, selector, point, triangle, node)) return 2.0f;
    return static_cast<float>(point.getDistanceFrom(ray.start)) / length;
}

} // namespace

} // namespace zarIrr

using namespace zarIrr;

namespace zarIrr {

void AddLevelNode(irr::scene::IMeshSceneNode* node) {
    State& s = S();
    if (node == nullptr || s.device == nullptr) return;
    irr::scene::ISceneManager* smgr = s.device->getSceneManager();
    if (s.world.level == nullptr) s.world.level = smgr->createMetaTriangleSelector();
    node->updateAbsolutePosition();
    irr::scene::ITriangleSelector* selector = smgr->createTriangleSelector(node->getMesh(), node);
    s.world.level->addTriangleSelector(selector);
    selector->drop();
}

zarQEntityRef* AddSolidNode(uint32_t type, irr::scene::IMeshSceneNode* node, uint32_t owner) {
    State& s = S();
    if (node == nullptr || s.device == nullptr) return nullptr;
    Entity* e = NewEntity(type, 0, 0);
    node->updateAbsolutePosition();
    const irr::core::aabbox3df box = node->getTransformedBoundingBox();
    const irr::core::vector3df centre = box.getCenter(), half = box.getExtent() * 0.5f;
    e->ref.pos = {centre.X, centre.Y, centre.Z};
    e->ref.extent = {half.X, half.Y, half.Z};
    e->ref.proc = SolidProc;
    e->node = node;
    e->node_pos = e->ref.pos;
    e->owner = owner;
    e->selector = s.device->getSceneManager()->createTriangleSelector(node->getMesh(), node);
    s.world.solids.push_back(e);
    return &e->ref;
}

int64_t DamageReceived(const zarQEntityRef* entity) {
    const Entity* e = Find(entity);
    return e != nullptr ? e->damage_total : 0;
}

uint32_t DamageMessagesReceived(const zarQEntityRef* entity) {
    const Entity* e = Find(entity);
    return e != nullptr ? e->damage_count : 0;
}

uint32_t QueriesStoppedBy(const zarQEntityRef* entity) {
    const Entity* e = Find(entity);
    return e != nullptr ? e->stopped : 0;
}

uint64_t IntersectionQueries() { return S().world.queries; }
uint64_t DamageMessages() { return S().world.damage_messages; }

} // namespace zarIrr

extern "C" {

ZARQ_API int32_t zarQWorld_FindIntersection(const D3DXVECTOR3* start, const D3DXVECTOR3* end, D3DXVECTOR3* out,
                                            zarQSurfaceInfo* surface, uint32_t owner, uint32_t mask, int32_t mode) {
    (void)mask, (void)mode;
    State& s = S();
    ++s.world.queries;
    // Nothing to hit: a miss, which touches no output. Streams query every
    // pass, so this path stays a few loads.
    if (s.world.solids.empty() && s.world.level == nullptr) return 0;
    if (start == nullptr || end == nullptr || s.device == nullptr) return 0;
    const irr::core::line3df ray(V(*start), V(*end));
    const float length = static_cast<float>(ray.getLength());
    if (!(length > 0.0f)) return 0;
    irr::scene::ISceneCollisionManager* cm = s.device->getSceneManager()->getSceneCollisionManager();
    const D3DXVECTOR3 lo = {std::fmin(start->x, end->x), std::fmin(start->y, end->y), std::fmin(start->z, end->z)};
    const D3DXVECTOR3 hi = {std::fmax(start->x, end->x), std::fmax(start->y, end->y), std::fmax(start->z, end->z)};

    // Solids first; on an exact tie the solid wins over the wall behind it.
    float best = 2.0f;
    Entity* best_entity = nullptr;
    for (Entity* e : s.world.solids) {
        if (owner != 0 && e->owner == owner) continue;
        if (!BoxesOverlap(lo, hi, BoxMin(e->ref), BoxMax(e->ref))) continue;
        FollowRecord(e);
        const float t = NearestOn(cm, ray, length, e->selector);
        if (t < best) {
            best = t;
            best_entity = e;
        }
    }
    if (s.world.level != nullptr) {
        const float t = NearestOn(cm, ray, length, s.world.level);
        if (t < best) {
            best = t;
            best_entity = nullptr;
        }
    }
    if (!(best <= 1.0f)) return 0; // a miss touches no output

    if (best_entity != nullptr) ++best_entity->stopped;
    zarQSurfaceInfo info;
    std::memset(&info, 0, sizeof info);
    info.kind = best_entity != nullptr ? ZARQSURF_ENTITY : ZARQSURF_WORLD;
    info.material = -1;
    info.fraction = best;
    info.entity = best_entity != nullptr ? &best_entity->ref : nullptr;
    if (surface != nullptr) *surface = info;
    const D3DXVECTOR3 delta = {end->x - start->x, end->y - start->y, end->z - start->z};
    if (out != nullptr) *out = {start->x + delta.x * best, start->y + delta.y * best, start->z + delta.z * best};
    return 1;
}

ZARQ_API int32_t zarQWorld_PickEntities(const D3DXVECTOR3* box_min, const D3DXVECTOR3* box_max, zarQEntityRef** out,
                                        int32_t capacity, int32_t filter, int32_t mode) {
    (void)filter, (void)mode;
    if (box_min == nullptr || box_max == nullptr || out == nullptr || capacity <= 0) return 0;
    int32_t count = 0;
    for (Entity* e : S().world.solids) {
        if (count == capacity) break;
        if (BoxesOverlap(*box_min, *box_max, BoxMin(e->ref), BoxMax(e->ref))) out[count++] = &e->ref;
    }
    return count;
}

ZARQ_API void zarQWorld_GetEntityBox(zarQEntityRef* entity, D3DXVECTOR3* box_min, D3DXVECTOR3* box_max) {
    const Entity* e = Find(entity);
    const D3DXVECTOR3 zero = {0.0f, 0.0f, 0.0f};
    if (box_min != nullptr) *box_min = e != nullptr ? BoxMin(e->ref) : zero;
    if (box_max != nullptr) *box_max = e != nullptr ? BoxMax(e->ref) : zero;
}

} // extern "C"
