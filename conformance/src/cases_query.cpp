// cases_query.cpp - segment and box queries, and damage to what they strike.
//
// Distances are compared with a tolerance: an engine of triangles computes
// its hits in other arithmetic than one of boxes, and both are right.
#include <cmath>
#include <cstring>
#include <set>

#include "actors.h"

namespace zarConformance {

namespace {

// Of the segment's length, how far a reported fraction may lie from the face.
constexpr float kFractionTolerance = 2e-3f;

// What one query left behind. It is filled by Query and judged by IsHit, which compares every
// field with what the case expects.
struct Answer {
    int32_t hit;
    zarQSurfaceInfo surface;
    D3DXVECTOR3 out;
};

// Stands in for an entity the engine must overwrite on every hit.
zarQEntityRef g_unwritten;

// Runs one segment query on a record filled beforehand with marker values, so that a field the
// engine reports a hit without writing shows up as wrong. The vectors are taken by value, so the
// engine is handed the addresses of copies and the caller's points stay as they were.
Answer Query(Case& c, D3DXVECTOR3 start, D3DXVECTOR3 end, uint32_t owner) {
    Answer a;
    // Clears the record before the two markers are set; the other way round would wipe them. The
    // fraction thus starts at 0, which gives ZeroLength a defined value to read even after a miss.
    std::memset(&a.surface, 0, sizeof a.surface);
    a.surface.kind = -7;
    a.surface.entity = &g_unwritten;
    // Far outside the coordinates the cases use, which run from -50 to 100, so a point left
    // unwritten fails the position test in IsHit.
    a.out = {-1e9f, -1e9f, -1e9f};
    a.hit = c.svc.zarQWorld_FindIntersection(&start, &end, &a.out, &a.surface, owner, ZARQ_HIT_MASK, ZARQ_HIT_MODE);
    return a;
}

// The bound is inclusive. A NaN on either side makes the comparison false, so a NaN fraction or
// point counts as wrong.
bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

// Makes a cube from its centre and half its edge: half 5 at x 35 spans 30 to 40. A failure is
// recorded in the case but null is still returned, so callers test c.Failed() before they use the
// pointer.
zarQEntityRef* Target(Case& c, D3DXVECTOR3 pos, float half, uint32_t owner = 0) {
    const D3DXVECTOR3 extent = {half, half, half};
    zarQEntityRef* const t = c.engine.spawn_target(ZARQTYPE_BURNABLE_A, &pos, &extent, owner);
    c.Expect(t != nullptr, "the adapter made no target");
    return t;
}

// Takes two opposite corners, unlike Target with its centre and half size. No handle comes back: a
// hit on the wall is expected to carry a null entity.
void Wall(Case& c, D3DXVECTOR3 lo, D3DXVECTOR3 hi) { c.engine.add_world_box(&lo, &hi); }

// What a hit is, in words, for failure lines.
std::string Describe(const Answer& a, const std::vector<std::pair<zarQEntityRef*, const char*>>& names) {
    // After a miss the surface still holds Query's markers, so none of it is put into the text.
    if (a.hit == 0) return "a miss";
    char text[160];
    const char* who = "an unknown entity";
    if (a.surface.entity == nullptr) who = "no entity";
    if (a.surface.entity == &g_unwritten) who = "an entity field left unwritten";
    // Runs last, so a name the case supplies wins over the general wordings above. An entity that
    // is not in the list keeps the text chosen before.
    for (const auto& n : names)
        if (n.first == a.surface.entity) who = n.second;
    // The text is cut to fit the buffer, so a long name shortens the failure line instead of
    // running past the end.
    std::snprintf(text, sizeof text, "a hit of kind %d, %s, at fraction %.4f", a.surface.kind, who,
                  double(a.surface.fraction));
    return text;
}

// A hit on entity (null: the world) at the fraction, with out on the segment there.
bool IsHit(const Answer& a, zarQEntityRef* entity, float fraction, D3DXVECTOR3 start, D3DXVECTOR3 end) {
    if (a.hit == 0) return false;
    // The expected kind follows from the entity, and both must agree: a world hit that names an
    // entity fails, and so does an entity hit with a null one.
    const int32_t kind = entity != nullptr ? ZARQSURF_ENTITY : ZARQSURF_WORLD;
    if (a.surface.kind != kind || a.surface.entity != entity) return false;
    if (!Near(a.surface.fraction, fraction, kFractionTolerance)) return false;
    const float length = std::sqrt((end.x - start.x) * (end.x - start.x) + (end.y - start.y) * (end.y - start.y) +
                                   (end.z - start.z) * (end.z - start.z));
    // The tolerance for the point is that of the fraction turned into distance: a segment of
    // length 100 allows 0.2 on each axis. Below length 1 it stays at 0.002, so a segment of no
    // length still has some room for rounding.
    const float tolerance = kFractionTolerance * (length > 1.0f ? length : 1.0f);
    // The point is held against the expected fraction, not the reported one, so a right fraction
    // with a wrong point fails, and the reverse too.
    return Near(a.out.x, start.x + (end.x - start.x) * fraction, tolerance) &&
           Near(a.out.y, start.y + (end.y - start.y) * fraction, tolerance) &&
           Near(a.out.z, start.z + (end.z - start.z) * fraction, tolerance);
}

// Nothing is built here, so any nonzero return fails, whatever the record says.
void EmptyWorld(Case& c) {
    const Answer a = Query(c, {0, 0, 0}, {100, 0, 0}, 0);
    c.Expect(a.hit == 0, "a segment in an empty world gave %s", Describe(a, {}).c_str());
}

// The farther target is made first, so that the first one found is the wrong one.
void NearestTarget(Case& c) {
    zarQEntityRef* const far = Target(c, {65, 0, 0}, 5);
    zarQEntityRef* const near = Target(c, {35, 0, 0}, 5);
    // Needed before the pointers are compared: IsHit takes a null entity to mean the world, so a
    // target that was not made would quietly change what is expected.
    if (c.Failed()) return;
    const std::vector<std::pair<zarQEntityRef*, const char*>> names = {{near, "the near target"},
                                                                        {far, "the far target"}};
    // The near target spans x 30 to 40, so its face lies at 30 of 100, or 0.30. The far one would
    // give 0.60.
    const Answer ahead = Query(c, {0, 0, 0}, {100, 0, 0}, 0);
    c.Expect(IsHit(ahead, near, 0.30f, {0, 0, 0}, {100, 0, 0}),
             "through two targets the segment gave %s; the near target's face is at 0.30",
             Describe(ahead, names).c_str());
    // From x 100 the far target's face at 70 is 30 units away, again 0.30. The equal fractions
    // leave it to the entity and the point to tell the targets apart. An engine that simply
    // returns the target made last passes the first query and fails this one.
    const Answer back = Query(c, {100, 0, 0}, {0, 0, 0}, 0);
    c.Expect(IsHit(back, far, 0.30f, {100, 0, 0}, {0, 0, 0}),
             "the same segment reversed gave %s; the far target's face is at 0.30", Describe(back, names).c_str());
}

// Along x the solids lie in the order target 30 to 40, wall 50 to 55, target 65 to 75. World boxes
// and entities must therefore be compared by distance with each other, not one group searched
// ahead of the other.
void NearestWorld(Case& c) {
    Wall(c, {50, -10, -10}, {55, 10, 10});
    zarQEntityRef* const before = Target(c, {35, 0, 0}, 5);
    zarQEntityRef* const behind = Target(c, {70, 0, 0}, 5);
    if (c.Failed()) return;
    const std::vector<std::pair<zarQEntityRef*, const char*>> names = {{before, "the target before the wall"},
                                                                        {behind, "the target behind the wall"}};
    const Answer first = Query(c, {0, 0, 0}, {100, 0, 0}, 0);
    c.Expect(IsHit(first, before, 0.30f, {0, 0, 0}, {100, 0, 0}),
             "a target before a wall gave %s; the target's face is at 0.30", Describe(first, names).c_str());
    // Starts at x 45, past the first target, so the wall is the nearest solid: 5 units of 55, or
    // 0.0909.
    const Answer wall = Query(c, {45, 0, 0}, {100, 0, 0}, 0);
    c.Expect(IsHit(wall, nullptr, 5.0f / 55.0f, {45, 0, 0}, {100, 0, 0}),
             "a wall before a target gave %s; the wall (kind %d, no entity) is at 0.0909",
             Describe(wall, names).c_str(), ZARQSURF_WORLD);
}

void Misses(Case& c) {
    Wall(c, {50, -10, -10}, {55, 10, 10});
    Target(c, {35, 0, 0}, 5);
    if (c.Failed()) return;
    // Each segment would hit if one bound were ignored. The target reaches y 5 and the wall y 10,
    // against a segment at y 20; the target begins at x 30, against an end at 25; the wall's top
    // is at z 10, against a slant held at z 20; and the wall ends at x 55, one unit past the end
    // at 56.
    const struct {
        D3DXVECTOR3 start, end;
        const char* what;
    } misses[] = {
        {{0, 20, 0}, {100, 20, 0}, "a segment passing beside a target and a wall"},
        {{0, 0, 0}, {25, 0, 0}, "a segment ending short of a target"},
        {{0, 0, 20}, {100, 20, 20}, "a slanting segment above both"},
        {{100, 0, 0}, {56, 0, 0}, "a segment ending short of the wall's far side"},
    };
    for (const auto& m : misses) {
        const Answer a = Query(c, m.start, m.end, 0);
        c.Expect(a.hit == 0, "%s gave %s", m.what, Describe(a, {}).c_str());
    }
}

void Owner(Case& c) {
    // The first 5 is half the edge, the last one the owner.
    zarQEntityRef* const own = Target(c, {35, 0, 0}, 5, 5);
    zarQEntityRef* const other = Target(c, {65, 0, 0}, 5, 0);
    if (c.Failed()) return;
    const std::vector<std::pair<zarQEntityRef*, const char*>> names = {{own, "owner 5's target"},
                                                                        {other, "the target behind it"}};
    // The query's owner equals that of the first target, so the span from 30 to 40 is ignored and
    // the face at x 60 answers, at 0.60.
    const Answer mine = Query(c, {0, 0, 0}, {100, 0, 0}, 5);
    c.Expect(IsHit(mine, other, 0.60f, {0, 0, 0}, {100, 0, 0}),
             "owner 5's query gave %s; it passes its own target and meets the next at 0.60",
             Describe(mine, names).c_str());
    // Another owner and owner 0 must both be stopped by owner 5's target, so neither a mismatch
    // nor a zero may switch the owner test into skipping it.
    for (const uint32_t owner : {6u, 0u}) {
        const Answer a = Query(c, {0, 0, 0}, {100, 0, 0}, owner);
        c.Expect(IsHit(a, own, 0.30f, {0, 0, 0}, {100, 0, 0}), "owner %u's query gave %s; owner 5's target is at 0.30",
                 owner, Describe(a, names).c_str());
    }
}

// A segment that starts inside a solid: an engine of boxes answers the box
// at once; one of two-sided triangles meets the far side; one of one-sided
// triangles passes out and meets what lies beyond. Exactly those three.
struct Inside {
    zarQEntityRef* entity; // null: the world
    // Fractions of the query's segment at which each of the three accepted answers would lie.
    float at_start, far_side, beyond;
    // Null means the world here too.
    zarQEntityRef* beyond_entity;
};

// Tries the accepted answers in turn and returns the wording of the one that fits, or null when
// none does. The fractions the case passes lie much further apart than the tolerance, so no answer
// can fit two of them.
const char* StartInsideAnswer(const Answer& a, const Inside& w, D3DXVECTOR3 start, D3DXVECTOR3 end) {
    if (IsHit(a, w.entity, w.at_start, start, end)) return "solid, hit at the start";
    if (IsHit(a, w.entity, w.far_side, start, end)) return "surface, hit on its far side";
    if (IsHit(a, w.beyond_entity, w.beyond, start, end)) return "one-sided surface, passed out to what lies beyond";
    return nullptr;
}

void StartInside(Case& c) {
    zarQEntityRef* const inside = Target(c, {10, 0, 0}, 5);
    Wall(c, {50, -10, -10}, {55, 10, 10});
    zarQEntityRef* const beyond = Target(c, {80, 0, 0}, 5);
    if (c.Failed()) return;
    const std::vector<std::pair<zarQEntityRef*, const char*>> names = {{inside, "the target it starts in"},
                                                                        {beyond, "the target beyond the wall"}};
    // Starts at the target's centre. The length is 90, the target ends 5 units on (5/90 = 0.0556)
    // and the wall begins 40 units on (40/90 = 0.4444).
    const Answer a = Query(c, {10, 0, 0}, {100, 0, 0}, 0);
    const char* const target_answer = StartInsideAnswer(a, {inside, 0.0f, 5.0f / 90.0f, 40.0f / 90.0f, nullptr},
                                                        {10, 0, 0}, {100, 0, 0});
    c.Expect(target_answer != nullptr,
             "starting inside a target gave %s; accepted: the target at 0, the target at 0.0556 (its far side) or "
             "the wall at 0.4444",
             Describe(a, names).c_str());
    // The same inside the wall, with a length of 48: its far side at x 55 is 3 units on (0.0625)
    // and the next target's face at x 75 is 23 units on (0.4792).
    const Answer w = Query(c, {52, 0, 0}, {100, 0, 0}, 0);
    const char* const world_answer = StartInsideAnswer(w, {nullptr, 0.0f, 3.0f / 48.0f, 23.0f / 48.0f, beyond},
                                                       {52, 0, 0}, {100, 0, 0});
    c.Expect(world_answer != nullptr,
             "starting inside a wall gave %s; accepted: the wall at 0, the wall at 0.0625 (its far side) or the "
             "target beyond at 0.4792",
             Describe(w, names).c_str());
    // Reached only when both answers fitted, since adding a null pointer to a std::string is
    // undefined. The text records which of the accepted behaviours the engine showed.
    if (!c.Failed()) c.answer = std::string("target: ") + target_answer + "; wall: " + world_answer;
}

// A segment of no length is a point: it misses, or it hits the solid that
// holds it (at its one point); it never reports anything else.
void ZeroLength(Case& c) {
    zarQEntityRef* const target = Target(c, {35, 0, 0}, 5);
    Wall(c, {50, -10, -10}, {55, 10, 10});
    if (c.Failed()) return;
    const std::vector<std::pair<zarQEntityRef*, const char*>> names = {{target, "the target"}};
    const Answer outside = Query(c, {-50, 0, 0}, {-50, 0, 0}, 0);
    c.Expect(outside.hit == 0, "a point outside everything gave %s", Describe(outside, names).c_str());
    std::string answers;
    const struct {
        D3DXVECTOR3 at;
        zarQEntityRef* holder;
        const char* what;
    } points[] = {{{35, 0, 0}, target, "a point inside a target"}, {{52, 0, 0}, nullptr, "a point inside a wall"}};
    for (const auto& p : points) {
        const Answer a = Query(c, p.at, p.at, 0);
        // With start and end equal, every fraction names the same point, so whatever the engine
        // reports from 0 to 1 is passed back as the expected one. IsHit then still checks the
        // kind, the entity and that the point is p.at, within 0.002.
        const bool holder_hit = a.surface.fraction >= 0.0f && a.surface.fraction <= 1.0f &&
                                IsHit(a, p.holder, a.surface.fraction, p.at, p.at);
        c.Expect(a.hit == 0 || holder_hit, "%s gave %s; accepted: a miss, or what holds it at that point", p.what,
                 Describe(a, names).c_str());
        // Joined in the order of the points, so the target's answer stands before the wall's.
        answers += std::string(answers.empty() ? "" : ", ") + (a.hit == 0 ? "a miss" : "a hit");
    }
    if (!c.Failed()) c.answer = "inside target and wall: " + answers;
}

// Along x the targets span -5 to 5, 7 to 17 and 95 to 105, and the box covers -1 to 8. It overlaps
// the second by one unit while that target's centre, at 12, lies outside, so an engine that tests
// centres lists one too few.
void Pick(Case& c) {
    zarQEntityRef* const a = Target(c, {0, 0, 0}, 5);
    zarQEntityRef* const b = Target(c, {12, 0, 0}, 5);
    Target(c, {100, 0, 0}, 5);
    if (c.Failed()) return;
    zarQEntityRef* out[8];
    zarQEntityRef* const unwritten = &g_unwritten;
    for (auto& e : out) e = unwritten;
    const D3DXVECTOR3 lo = {-1, -1, -1}, hi = {8, 1, 1};
    const int32_t n = c.svc.zarQWorld_PickEntities(&lo, &hi, out, 8, PICK_FILTER, ZARQ_PICK_MODE);
    // A count outside 1 to 8 gives an empty set, so the array is not read past its end. The set
    // leaves the order open, and an entity listed twice shrinks to one member and fails though the
    // count is 2.
    const std::set<zarQEntityRef*> got(out, out + (n > 0 && n <= 8 ? n : 0));
    c.Expect(n == 2 && got == std::set<zarQEntityRef*>{a, b},
             "a box meeting two of three targets listed %d entities, not those two", n);
    // Marks the array afresh, because the first call filled out[1] and the next check needs to see
    // that slot untouched.
    for (auto& e : out) e = unwritten;
    const int32_t one = c.svc.zarQWorld_PickEntities(&lo, &hi, out, 1, PICK_FILTER, ZARQ_PICK_MODE);
    c.Expect(one == 1 && (out[0] == a || out[0] == b) && out[1] == unwritten,
             "capacity 1 gave %d entities (or wrote beyond it), not one of the two", one);
    // Lies in the gap between the second target's end at 17 and the third's start at 95.
    const D3DXVECTOR3 empty_lo = {40, -1, -1}, empty_hi = {60, 1, 1};
    const int32_t none = c.svc.zarQWorld_PickEntities(&empty_lo, &empty_hi, out, 8, PICK_FILTER, ZARQ_PICK_MODE);
    c.Expect(none == 0, "a box meeting nothing listed %d entities", none);
}

// A destroyed entity is no longer alive: no query meets it, no box lists it.
void DestroyedTarget(Case& c) {
    zarQEntityRef* const gone = Target(c, {35, 0, 0}, 5);
    zarQEntityRef* const behind = Target(c, {65, 0, 0}, 5);
    if (c.Failed()) return;
    // From here on the pointer serves just as a value to compare with, so that a failure line can
    // name the destroyed target.
    c.svc.zarQWorld_DestroyEntity(gone);
    const std::vector<std::pair<zarQEntityRef*, const char*>> names = {{gone, "the destroyed target"},
                                                                        {behind, "the target behind it"}};
    const Answer a = Query(c, {0, 0, 0}, {100, 0, 0}, 0);
    c.Expect(IsHit(a, behind, 0.60f, {0, 0, 0}, {100, 0, 0}),
             "with the near target destroyed the segment gave %s; the one behind it is at 0.60",
             Describe(a, names).c_str());
    zarQEntityRef* out[4] = {};
    const D3DXVECTOR3 lo = {30, -1, -1}, hi = {40, 1, 1};
    const int32_t n = c.svc.zarQWorld_PickEntities(&lo, &hi, out, 4, PICK_FILTER, ZARQ_PICK_MODE);
    c.Expect(n == 0, "a box around the destroyed target listed %d entities", n);
}

// Builds a record in which the amount is the one thing that varies between calls. The memset gives
// members not set below a value of zero instead of stack leftovers.
zarQDamageInfo Damage(int32_t amount) {
    zarQDamageInfo info;
    std::memset(&info, 0, sizeof info);
    info.damage = amount;
    info.impulse = 1.0f;
    info.point = {0, 0, 0};
    info.dir = {1, 0, 0};
    info.flags = ZARQDMG_FLAME;
    info.signature = 99;
    return info;
}

// The record lives on the sender's stack and is reused: what counts is what
// the target read while the message was handled.
void DamageDelivered(Case& c) {
    zarQEntityRef* const struck = Target(c, {35, 0, 0}, 5);
    zarQEntityRef* const spared = Target(c, {35, 40, 0}, 5);
    if (c.Failed()) return;
    const Answer a = Query(c, {0, 0, 0}, {100, 0, 0}, 0);
    // Stops here on a wrong answer, so that no message goes to a null entity, to the marker or to
    // some other target.
    if (!c.Expect(a.hit != 0 && a.surface.entity == struck, "the query did not find the target to damage")) return;
    zarQDamageInfo info = Damage(12);
    c.svc.zarQWorld_SendMessage(a.surface.entity, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 3u);
    // Overwrites the record the first message pointed to. An engine that kept the address and read
    // it later would add up 5 or 1000 where 12 was sent, and the total would not be 17.
    info = Damage(5);
    c.svc.zarQWorld_SendMessage(a.surface.entity, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 3u);
    info = Damage(1000);
    // Starts at -1, so a total the adapter does not write cannot pass for a sum.
    int64_t total = -1;
    const uint32_t count = c.engine.damage_received(struck, &total);
    c.Expect(count == 2 && total == 17, "two damage messages of 12 and 5 left %u messages and %lld damage", count,
             static_cast<long long>(total));
    // The spared target spans y 35 to 45, well off the segment at y 0. Its zero count shows that
    // damage is kept for each target and not as one sum.
    int64_t spared_total = -1;
    const uint32_t spared_count = c.engine.damage_received(spared, &spared_total);
    c.Expect(spared_count == 0 && spared_total == 0, "a target nothing struck counts %u messages, %lld damage",
             spared_count, static_cast<long long>(spared_total));
}

// The plug-in's way: an entity's update queries and damages what it strikes.
void BurnAhead(Actor& actor, uint32_t message) {
    // Other messages are ignored, so the damage count equals the number of updates that found a
    // target.
    if (message != ZARQMSG_UPDATE) return;
    const D3DXVECTOR3 start = {0, 0, 0}, end = {100, 0, 0};
    D3DXVECTOR3 out;
    zarQSurfaceInfo surface;
    std::memset(&surface, 0, sizeof surface);
    // The surface is looked at only after a nonzero return. A world hit or a null entity ends the
    // update without sending anything.
    if (actor.svc->zarQWorld_FindIntersection(&start, &end, &out, &surface, 0, ZARQ_HIT_MASK, ZARQ_HIT_MODE) == 0 ||
        surface.kind != ZARQSURF_ENTITY || surface.entity == nullptr)
        return;
    zarQDamageInfo info = Damage(4);
    actor.svc->zarQWorld_SendMessage(surface.entity, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 1u);
}

void DamageInFrame(Case& c) {
    zarQEntityRef* const target = Target(c, {35, 0, 0}, 5);
    Actor burner;
    burner.react = BurnAhead;
    // The actor is a local that has to outlive the frames stepped below, since its reaction is
    // called from them.
    if (c.Failed() || Spawn(c, &burner) == nullptr) return;
    // One update in each of three frames, at 4 damage each, makes 3 messages and 12 damage. A
    // skipped or doubled update changes both numbers.
    for (int frame = 0; frame < 3; ++frame) c.engine.step_frame();
    int64_t total = -1;
    const uint32_t count = c.engine.damage_received(target, &total);
    c.Expect(count == 3 && total == 12, "three frames of an update burning what it meets left %u messages, %lld damage",
             count, static_cast<long long>(total));
}

} // namespace

// Appends, so cases already in the list stay. The part of a name before the dot is what --only can
// select as a group, and the second text is what --list prints.
void AddQueryCases(std::vector<CaseDef>* out) {
    out->insert(out->end(), {
        {"query.empty_world", "a segment in an empty world misses", EmptyWorld},
        {"query.nearest_target", "of two targets on the segment, the nearer, at its face", NearestTarget},
        {"query.nearest_world", "a target before a wall, a wall (no entity) before a target", NearestWorld},
        {"query.miss", "segments beside, short of and above the solids miss", Misses},
        {"query.owner", "a query passes its owner's solids and meets everyone else's", Owner},
        {"query.start_inside", "a segment starting inside a solid: at the start, its far side, or beyond",
         StartInside},
        {"query.zero_length", "a point misses, or hits what holds it", ZeroLength},
        {"query.pick", "a box lists the solids it meets, at most the capacity", Pick},
        {"query.destroyed_target", "a destroyed target is neither hit nor listed", DestroyedTarget},
        {"damage.delivered", "damage sent to the entity struck is read while the message is handled",
         DamageDelivered},
        {"damage.in_frame", "an update querying and damaging what it strikes, frame after frame", DamageInFrame},
    });
}

} // namespace zarConformance
