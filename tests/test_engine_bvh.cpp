// Segment queries through the box trees give the plain scan's answers: same
// result, same point bits, same surface bytes, same entity, same tie winner,
// while entities move, spawn and die between queries.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Answer {
    int32_t hit;
    uint8_t out[sizeof(D3DXVECTOR3)];
    uint8_t surface[sizeof(zarQSurfaceInfo)];
};

Answer Ask(const D3DXVECTOR3& start, const D3DXVECTOR3& end, uint32_t owner, bool linear) {
    zarHost::SetLinearQueries(linear);
    D3DXVECTOR3 out;
    std::memset(&out, 0xCD, sizeof out);
    zarQSurfaceInfo surface;
    std::memset(&surface, 0xAB, sizeof surface);
    Answer a;
    a.hit = zarQWorld_FindIntersection(&start, &end, &out, &surface, owner, ZARQ_HIT_MASK, ZARQ_HIT_MODE);
    std::memcpy(a.out, &out, sizeof out);
    std::memcpy(a.surface, &surface, sizeof surface);
    return a;
}

std::string Show(const D3DXVECTOR3& v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%a, %a, %a)", double(v.x), double(v.y), double(v.z));
    return text;
}

zarQSurfaceInfo SurfaceOf(const Answer& a) {
    zarQSurfaceInfo s;
    std::memcpy(&s, a.surface, sizeof s);
    return s;
}

// Both ways of answering; a failure names the segment exactly. Returns the
// tree's answer.
Answer ExpectSameAnswer(const D3DXVECTOR3& start, const D3DXVECTOR3& end, uint32_t owner) {
    const Answer tree = Ask(start, end, owner, false);
    const Answer scan = Ask(start, end, owner, true);
    const std::string what = Show(start) + " -> " + Show(end) + " owner " + std::to_string(owner);
    EXPECT_EQ(tree.hit, scan.hit) << what;
    EXPECT_EQ(std::memcmp(tree.out, scan.out, sizeof tree.out), 0) << what;
    EXPECT_EQ(std::memcmp(tree.surface, scan.surface, sizeof tree.surface), 0)
        << what << ": entity " << SurfaceOf(tree).entity << " vs " << SurfaceOf(scan).entity << ", fraction "
        << SurfaceOf(tree).fraction << " vs " << SurfaceOf(scan).fraction;
    return tree;
}

// A random world of boxes and solid entities, with segments of every kind
// the trees could get wrong.
class RandomWorld {
public:
    RandomWorld(uint32_t seed, float size, float grid) : rng_(seed), size_(size), grid_(grid) {}

    // grid > 0 puts every coordinate on multiples of it, so faces coincide
    // and equally near hits are common.
    float Coord(float lo, float hi) {
        const float v = std::uniform_real_distribution<float>(lo, hi)(rng_);
        return grid_ > 0.0f ? std::round(v / grid_) * grid_ : v;
    }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    D3DXVECTOR3 Point() { return {Coord(-size_, size_), Coord(-size_, size_), Coord(-size_, size_)}; }

    // A box: ordinary, flat on an axis, a point, inverted on an axis, a copy
    // of the one before, or a slab across the whole world.
    void RandomBox(D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
        const int kind = Pick(12);
        if (kind == 0 && have_last_) {
            *lo = last_lo_;
            *hi = last_hi_;
            return;
        }
        *lo = Point();
        const float reach = size_ * 0.1f;
        *hi = {lo->x + Coord(0, reach), lo->y + Coord(0, reach), lo->z + Coord(0, reach)};
        float* l = &lo->x;
        float* h = &hi->x;
        const int axis = Pick(3);
        if (kind == 1) h[axis] = l[axis];
        if (kind == 2) *hi = *lo;
        if (kind == 3) std::swap(l[axis], h[axis]);
        if (kind == 4) {
            l[axis] = -size_ * 2;
            h[axis] = size_ * 2;
        }
        last_lo_ = *lo;
        last_hi_ = *hi;
        have_last_ = true;
    }

    void AddWorldBoxes(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            D3DXVECTOR3 lo, hi;
            RandomBox(&lo, &hi);
            zarHost::AddWorldBox(lo, hi);
            boxes_.push_back({lo, hi});
        }
    }

    void SetEntityBox(zarQEntityRef* e) {
        D3DXVECTOR3 lo, hi;
        RandomBox(&lo, &hi);
        // The box is pos -+ extent: an inverted box gets a negative extent.
        e->pos = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        e->extent = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    }

    void Spawn() {
        zarQEntityRef* e = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 0}, {0, 0, 0}, uint32_t(Pick(4)));
        SetEntityBox(e);
        solids_.push_back(e);
    }

    // Moves, resizes, destroys and spawns solids, the way hosts and
    // plug-ins do between queries: by writing the records directly.
    void Stir() {
        for (zarQEntityRef* e : solids_) {
            const int what = Pick(4);
            if (what == 0) SetEntityBox(e);
            if (what == 1) e->pos.x += Coord(-size_ * 0.05f, size_ * 0.05f);
        }
        const int deaths = solids_.empty() ? 0 : Pick(int(solids_.size()) / 3 + 1);
        for (int i = 0; i < deaths && !solids_.empty(); ++i) {
            const size_t k = size_t(Pick(int(solids_.size())));
            zarQWorld_DestroyEntity(solids_[k]);
            solids_.erase(solids_.begin() + std::ptrdiff_t(k));
        }
        const int births = Pick(8);
        for (int i = 0; i < births; ++i) Spawn();
    }

    // A segment: long across the world, a particle step, along an axis,
    // from inside (or on the corner of) a box, of zero length.
    void Segment(D3DXVECTOR3* a, D3DXVECTOR3* b) {
        const int kind = Pick(7);
        *a = Point();
        if (kind == 3 || kind == 4) {
            // From the centre or a corner of a world box or a solid.
            const bool solid = boxes_.empty() || (!solids_.empty() && Pick(2) == 0);
            if (solid && !solids_.empty()) {
                const zarQEntityRef* e = solids_[size_t(Pick(int(solids_.size())))];
                *a = kind == 3 ? e->pos
                               : D3DXVECTOR3{e->pos.x - e->extent.x, e->pos.y - e->extent.y, e->pos.z - e->extent.z};
            } else if (!boxes_.empty()) {
                const Corners& box = boxes_[size_t(Pick(int(boxes_.size())))];
                *a = kind == 3 ? D3DXVECTOR3{(box.lo.x + box.hi.x) * 0.5f, (box.lo.y + box.hi.y) * 0.5f,
                                             (box.lo.z + box.hi.z) * 0.5f}
                               : box.lo;
            }
        }
        if (kind == 0 || kind == 3) {
            *b = Point();
        } else if (kind == 1 || kind == 4) {
            const float step = size_ * 0.02f;
            *b = {a->x + Coord(-step, step), a->y + Coord(-step, step), a->z + Coord(-step, step)};
        } else if (kind == 2) {
            *b = *a;
            (&b->x)[Pick(3)] = Coord(-size_ * 1.5f, size_ * 1.5f);
        } else if (kind == 5) {
            *b = *a;
        } else {
            // Reaching well beyond the world.
            *b = {a->x * -4.0f, a->y * 3.0f, a->z + size_ * 4.0f};
        }
    }

    uint32_t Owner() { return uint32_t(Pick(5)); }
    size_t SolidCount() const { return solids_.size(); }

private:
    struct Corners {
        D3DXVECTOR3 lo, hi;
    };
    std::mt19937 rng_;
    float size_;
    float grid_;
    std::vector<Corners> boxes_;
    std::vector<zarQEntityRef*> solids_;
    D3DXVECTOR3 last_lo_{}, last_hi_{};
    bool have_last_ = false;
};

using QueryTreeTest = EngineTest;

struct WorldCase {
    const char* name;
    uint32_t seed;
    size_t boxes;       // world boxes at the start
    size_t added;       // world boxes added between rounds
    size_t solids;      // solid entities at the start
    float grid;         // 0: anywhere; else coordinates on this grid
    bool stir;          // move, spawn and destroy solids between rounds
};

TEST_F(QueryTreeTest, RandomWorldsGiveTheScansAnswers) {
    zarHost::SetRecording(false);
    const WorldCase cases[] = {
        {"empty world", 1, 0, 0, 0, 0.0f, false},
        {"one box", 2, 1, 0, 0, 0.0f, false},
        {"boxes only", 3, 3000, 0, 0, 0.0f, false},
        {"boxes on a grid", 4, 2000, 0, 0, 1.0f, false},
        {"few solids", 5, 500, 0, 5, 1.0f, true},
        {"many solids, no boxes", 6, 0, 0, 60, 1.0f, true},
        {"many solids on a grid", 7, 1500, 0, 40, 2.0f, true},
        {"many solids anywhere", 8, 1500, 0, 40, 0.0f, true},
        {"boxes added between queries", 9, 40, 25, 12, 1.0f, true},
        {"fine grid, many ties", 10, 800, 3, 30, 4.0f, true},
    };
    for (const WorldCase& c : cases) {
        SCOPED_TRACE(c.name);
        zarHost::Reset(1);
        zarHost::SetRecording(false);
        RandomWorld world(c.seed, 100.0f, c.grid);
        world.AddWorldBoxes(c.boxes);
        for (size_t i = 0; i < c.solids; ++i) world.Spawn();
        size_t hits = 0, entity_hits = 0, queries = 0;
        for (int round = 0; round < 20; ++round) {
            for (int q = 0; q < 200; ++q) {
                D3DXVECTOR3 a, b;
                world.Segment(&a, &b);
                const Answer answer = ExpectSameAnswer(a, b, world.Owner());
                ++queries;
                hits += answer.hit != 0;
                entity_hits += answer.hit != 0 && SurfaceOf(answer).entity != nullptr;
                if (HasFailure()) return;
            }
            if (c.stir) world.Stir();
            world.AddWorldBoxes(c.added);
        }
        // The comparison means something only where things are hit.
        if (c.boxes + c.solids > 1) {
            EXPECT_GT(hits, queries / 10);
        }
        if (c.solids > 0) {
            EXPECT_GT(entity_hits, 0u);
        }
    }
}

TEST_F(QueryTreeTest, OddNumbersGiveTheScansAnswers) {
    // Boxes with infinite and NaN corners, segments that are not finite, with
    // a delta whose reciprocal overflows, or far beyond the float range; with
    // few solids (scanned four at a time) and with many (walked in a tree).
    for (const int spawned : {4, 20}) {
        SCOPED_TRACE(spawned == 4 ? "few solids" : "many solids");
        zarHost::Reset(1);
        zarHost::SetRecording(false);
        RandomWorld world(77, 100.0f, 1.0f);
        world.AddWorldBoxes(400);
        zarHost::AddWorldBox({-kInf, -5, -5}, {kInf, 5, 5});
        zarHost::AddWorldBox({kNaN, 0, 0}, {10, 10, 10});
        zarHost::AddWorldBox({0, 0, 0}, {10, kNaN, 10});
        zarHost::AddWorldBox({20, -kInf, 20}, {30, 0, 30});
        for (int i = 0; i < spawned; ++i) world.Spawn();
        zarQEntityRef* odd = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {kNaN, 0, 0}, {1, 1, 1});
        zarQEntityRef* endless = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 50, 0}, {kInf, 1, 1});
        const float tiny = 1e-40f; // subnormal: 1 / tiny is infinite
        const D3DXVECTOR3 segments[][2] = {
            {{-200, 0, 0}, {200, 0, 0}},
            {{0, -200, 3}, {0, 200, 3}},
            {{5, 5, 5}, {5, 5, 5}},
            {{0, 5, 5}, {tiny, 5, 5}},
            {{5, 0, 5}, {5, tiny, 5}},
            {{-kInf, 0, 0}, {0, 0, 0}},
            {{0, 0, 0}, {kInf, 0, 0}},
            {{kNaN, 0, 0}, {10, 0, 0}},
            {{0, 0, 0}, {0, kNaN, 0}},
            {{-3e38f, 0, 0}, {3e38f, 0, 0}}, // delta overflows
            {{-1e38f, 1, 1}, {1e38f, 1, 1}},
            {{0, 50, 0}, {0, 60, 0}},
            {{-200, 50, 0}, {-100, 50, 0}},
            {{25, -1e30f, 25}, {25, 10, 25}},
        };
        for (int round = 0; round < 3; ++round) {
            for (const auto& s : segments)
                for (uint32_t owner : {0u, 1u, 2u}) ExpectSameAnswer(s[0], s[1], owner);
            for (int q = 0; q < 500; ++q) {
                D3DXVECTOR3 a, b;
                world.Segment(&a, &b);
                ExpectSameAnswer(a, b, world.Owner());
            }
            // NaN moves from one entity to another: the trees must follow.
            odd->pos = {0, 0, 0};
            endless->extent.y = kNaN;
            world.Stir();
        }
    }
}

// Boxes on a lattice of round numbers, side by side and overlapping, so that
// their faces, edges and corners lie on the walls between cells of any grid
// whose sides are powers of two; segments end on a face, start on one, run
// along one, have no length or cross the level. Every coordinate is scaled
// by a power of two, so huge and tiny levels have the same layout.
struct LatticeCase {
    const char* name;
    uint32_t seed;
    float unit;    // a power of two: the scale of the whole level
    int boxes;
    bool flat;     // every box of no height at y 0: the level is one cell high
    bool inverted; // a third of the boxes with corners swapped on an axis
    bool extras;   // a floor under everything, an endless box, a NaN corner, solids
};

class LatticeWorld {
public:
    explicit LatticeWorld(const LatticeCase& c) : c_(c), rng_(c.seed) {}

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    float Slot(int n) { return float(Pick(n) - n / 2) * 256.0f * c_.unit; }
    float Off(float reach) { return std::uniform_real_distribution<float>(-reach, reach)(rng_) * c_.unit; }

    void Build() {
        for (int i = 0; i < c_.boxes; ++i) {
            D3DXVECTOR3 lo = {Slot(16), c_.flat ? 0.0f : Slot(4), Slot(16)};
            const float size = float(1 + Pick(2)) * 256.0f * c_.unit;
            D3DXVECTOR3 hi = {lo.x + size, c_.flat ? 0.0f : lo.y + size, lo.z + size};
            if (c_.inverted && Pick(3) == 0) {
                const int axis = Pick(3);
                std::swap((&lo.x)[axis], (&hi.x)[axis]);
            }
            Add(lo, hi);
        }
        if (c_.extras) {
            Add({-4096 * c_.unit, -1024 * c_.unit, -4096 * c_.unit}, {4096 * c_.unit, -512 * c_.unit, 4096 * c_.unit});
            Add({-kInf, 0, 0}, {kInf, 256 * c_.unit, 256 * c_.unit});
            Add({kNaN, 0, 0}, {256 * c_.unit, 256 * c_.unit, 256 * c_.unit});
            for (int i = 0; i < 4; ++i) {
                const float half = 128.0f * c_.unit;
                zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {Slot(16) + half, Slot(4) + half, Slot(16) + half},
                                     {half, half, half});
            }
        }
    }

    // A point on a face of a listed box, at one of its corners, edges or
    // anywhere on it; the face's axis and which side it faces.
    D3DXVECTOR3 OnFace(int* axis, float* outward) {
        const Corners& b = boxes_[size_t(Pick(int(boxes_.size())))];
        *axis = Pick(3);
        const bool upper = Pick(2) == 1;
        D3DXVECTOR3 p;
        for (int k = 0; k < 3; ++k) {
            const float l = (&b.lo.x)[k], h = (&b.hi.x)[k];
            const int where = Pick(3);
            float v = where == 0 ? l : where == 1 ? h : l + (h - l) * std::uniform_real_distribution<float>(0, 1)(rng_);
            if (k == *axis) v = upper ? h : l;
            (&p.x)[k] = v;
        }
        *outward = upper == ((&b.hi.x)[*axis] >= (&b.lo.x)[*axis]) ? 1.0f : -1.0f;
        return p;
    }

    void Segment(D3DXVECTOR3* a, D3DXVECTOR3* b) {
        const int kind = Pick(7);
        int axis = 0;
        float outward = 1.0f;
        const float step = 12.0f;
        if (kind == 4) {
            *a = {Slot(16) + Off(256), Slot(4) + Off(256), Slot(16) + Off(256)};
            *b = {a->x + Off(step), a->y + Off(step), a->z + Off(step)};
            return;
        }
        if (kind == 5) {
            *a = {Slot(16), Slot(4), Slot(16)};
            *b = {Slot(16) + Off(256), Slot(4), Slot(16) + Off(256)};
            return;
        }
        D3DXVECTOR3 p = OnFace(&axis, &outward);
        if (kind == 6) {
            // From afar along the axis to a few floats either side of the
            // face: start + delta is not the end, and the slab test rounds.
            float& end = (&p.x)[axis];
            for (int k = Pick(5) - 2; k != 0; k += k > 0 ? -1 : 1) end = std::nextafter(end, k > 0 ? kInf : -kInf);
            *a = p;
            (&a->x)[axis] += outward * std::uniform_real_distribution<float>(256.0f, 1536.0f)(rng_) * c_.unit;
            *b = p;
            return;
        }
        D3DXVECTOR3 q = {p.x + Off(step), p.y + Off(step), p.z + Off(step)};
        // From outside the face, or along its plane.
        const float lean = std::fabs((&q.x)[axis] - (&p.x)[axis]);
        (&q.x)[axis] = kind == 3 ? (&p.x)[axis] : (&p.x)[axis] + outward * lean;
        if (kind == 0) {
            *a = q, *b = p; // ends on the face
        } else if (kind == 1) {
            *a = p, *b = q; // starts on it
        } else if (kind == 2) {
            *a = p, *b = p; // no length
        } else {
            *a = p, *b = q; // along it
        }
    }

private:
    struct Corners {
        D3DXVECTOR3 lo, hi;
    };
    void Add(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
        zarHost::AddWorldBox(lo, hi);
        if (!std::isnan(lo.x)) boxes_.push_back({lo, hi});
    }
    LatticeCase c_;
    std::mt19937 rng_;
    std::vector<Corners> boxes_;
};

TEST_F(QueryTreeTest, LatticeWorldsGiveTheScansAnswers) {
    const LatticeCase cases[] = {
        {"touching boxes", 1, 1.0f, 400, false, false, false},
        {"flat level", 2, 1.0f, 300, true, false, false},
        {"inverted corners", 3, 1.0f, 400, false, true, false},
        {"floor, endless box, NaN corner, solids", 4, 1.0f, 400, false, false, true},
        {"huge level", 5, 0x1p90f, 400, false, false, true},
        {"tiny level", 6, 0x1p-100f, 400, false, false, true},
        {"few boxes", 7, 1.0f, 40, false, false, false},
    };
    for (const LatticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        zarHost::Reset(1);
        zarHost::SetRecording(false);
        LatticeWorld world(c);
        world.Build();
        size_t hits = 0;
        const size_t queries = 6000;
        for (size_t q = 0; q < queries; ++q) {
            D3DXVECTOR3 a, b;
            world.Segment(&a, &b);
            hits += ExpectSameAnswer(a, b, uint32_t(q % 3)).hit != 0;
            if (HasFailure()) return;
        }
        EXPECT_GT(hits, queries / 3);
    }
}

// Ten solids and forty world boxes: enough that both trees are walked.
class TreeTieTest : public QueryTreeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        QueryTreeTest::SetUp();
        for (int i = 0; i < 40; ++i) {
            const float x = 1000.0f + float(i) * 20.0f;
            zarHost::AddWorldBox({x, 0, 0}, {x + 10, 10, 10});
        }
        for (int i = 0; i < 10; ++i)
            fillers_.push_back(
                zarHost::SpawnEntity(ZARQTYPE_BURNABLE_B, {float(i) * 30.0f, 500, 0}, {5, 5, 5}, 0));
        zarHost::SetLinearQueries(GetParam());
    }
    static zarQSurfaceInfo Query(D3DXVECTOR3 a, D3DXVECTOR3 b, uint32_t owner, int32_t* hit) {
        zarQSurfaceInfo surface{};
        D3DXVECTOR3 out{};
        *hit = zarQWorld_FindIntersection(&a, &b, &out, &surface, owner, ZARQ_HIT_MASK, ZARQ_HIT_MODE);
        return surface;
    }
    std::vector<zarQEntityRef*> fillers_;
};

TEST_P(TreeTieTest, EqualDistancesGoToTheEntityThenTheFirstEntity) {
    // A wall whose face at x 100 is shared by three entity boxes; the segment
    // reaches all four at t 0.5.
    zarHost::AddWorldBox({100, -50, -50}, {110, 50, 50});
    zarQEntityRef* first = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {105, 0, 0}, {5, 5, 5}, 3);
    zarQEntityRef* second = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {110, 0, 0}, {10, 8, 8}, 4);
    zarQEntityRef* third = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {105, 0, 0}, {5, 5, 5}, 0);
    struct Case {
        const char* name;
        uint32_t owner;
        zarQEntityRef* winner; // null: the wall
    } cases[] = {
        {"first of three", 0, first},
        {"first is the owner's", 3, second},
        {"second is the owner's", 4, first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t hit = 0;
        const zarQSurfaceInfo s = Query({0, 0, 0}, {200, 0, 0}, c.owner, &hit);
        ASSERT_EQ(hit, 1);
        EXPECT_EQ(s.entity, c.winner);
        EXPECT_EQ(s.kind, ZARQSURF_ENTITY);
        EXPECT_FLOAT_EQ(s.fraction, 0.5f);
    }
    zarQWorld_DestroyEntity(first);
    int32_t hit = 0;
    EXPECT_EQ(Query({0, 0, 0}, {200, 0, 0}, 4, &hit).entity, third);
    zarQWorld_DestroyEntity(third);
    const zarQSurfaceInfo wall = Query({0, 0, 0}, {200, 0, 0}, 4, &hit);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(wall.kind, ZARQSURF_WORLD);
    EXPECT_EQ(wall.entity, nullptr);
    EXPECT_FLOAT_EQ(wall.fraction, 0.5f);
}

TEST_P(TreeTieTest, StartingInsideHitsAtZeroAndTheEntityWins) {
    zarHost::AddWorldBox({-10, -10, -10}, {10, 10, 10});
    zarQEntityRef* inner = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 0}, {1, 1, 1});
    D3DXVECTOR3 out = {-1, -1, -1};
    zarQSurfaceInfo surface{};
    const D3DXVECTOR3 a = {0.5f, 0.25f, 0}, b = {0.5f, 0.25f, 0}; // zero length, inside both
    ASSERT_EQ(zarQWorld_FindIntersection(&a, &b, &out, &surface, 0, ZARQ_HIT_MASK, ZARQ_HIT_MODE), 1);
    EXPECT_EQ(surface.entity, inner);
    EXPECT_EQ(surface.fraction, 0.0f);
    EXPECT_EQ(out.x, 0.5f);
    EXPECT_EQ(out.y, 0.25f);
}

TEST_P(TreeTieTest, QueriesFollowEntitiesMovedSpawnedAndDestroyed) {
    zarQEntityRef* target = fillers_[4];
    int32_t hit = 0;
    const D3DXVECTOR3 a = {-100, 0, 0}, b = {100, 0, 0};
    EXPECT_EQ(Query(a, b, 0, &hit).entity, nullptr); // nothing on the line yet
    EXPECT_EQ(hit, 0);

    target->pos = {50, 0, 0}; // written directly, as hosts do
    zarQSurfaceInfo s = Query(a, b, 0, &hit);
    EXPECT_EQ(s.entity, target);
    EXPECT_FLOAT_EQ(s.fraction, 145.0f / 200.0f);

    target->extent.x = 25;
    EXPECT_FLOAT_EQ(Query(a, b, 0, &hit).fraction, 125.0f / 200.0f);

    zarQEntityRef* nearer = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {-50, 0, 0}, {10, 10, 10});
    EXPECT_EQ(Query(a, b, 0, &hit).entity, nearer);

    zarQWorld_DestroyEntity(nearer);
    // The allocator tends to hand the freed record straight to the next
    // entity: same address, different entity, different box.
    zarQEntityRef* reborn = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 0}, {2, 2, 2}, 7);
    s = Query(a, b, 0, &hit);
    EXPECT_EQ(s.entity, reborn);
    EXPECT_FLOAT_EQ(s.fraction, 98.0f / 200.0f);
    EXPECT_EQ(Query(a, b, 7, &hit).entity, target); // its owner sees through it

    zarQWorld_DestroyEntity(target);
    zarQWorld_DestroyEntity(reborn);
    Query(a, b, 0, &hit);
    EXPECT_EQ(hit, 0);
}

TEST_P(TreeTieTest, BoxesAddedAfterQueriesAndResetAreSeen) {
    int32_t hit = 0;
    const D3DXVECTOR3 a = {0, 0, -100}, b = {0, 0, 100};
    Query(a, b, 0, &hit);
    EXPECT_EQ(hit, 0);
    // Each new box lies nearer the start than the one before.
    for (int i = 0; i < 100; ++i) {
        const float z = 90.0f - float(i);
        zarHost::AddWorldBox({-1, -1, z}, {1, 1, z + 0.5f});
        const zarQSurfaceInfo s = Query(a, b, 0, &hit);
        ASSERT_EQ(hit, 1) << i;
        EXPECT_FLOAT_EQ(s.fraction, (z + 100.0f) / 200.0f) << i;
    }
    zarHost::Reset(1);
    zarHost::SetLinearQueries(GetParam());
    Query(a, b, 0, &hit);
    EXPECT_EQ(hit, 0);
}

// Entities of a frame that move solids and ask queries from their own
// procedures, as plug-ins do: each procedure sees every solid written before
// it was entered, and every solid spawned or destroyed before its query.
struct FrameScript {
    zarQEntityRef* target = nullptr;     // moved onto or off the line
    D3DXVECTOR3 mover_puts_target_at{};  // where the mover writes it this frame
    bool mover_acts = false;
    bool asker_destroys_hit = false;     // and asks again
    std::vector<zarQEntityRef*> seen;    // what each of the asker's queries hit (null: nothing)
    std::vector<int32_t> agreed;         // 1 when the tree and the scan agreed
};
FrameScript* script = nullptr;

int32_t AskBothWays(uint32_t owner, zarQEntityRef** entity) {
    const D3DXVECTOR3 a = {-100, 0, 0}, b = {100, 0, 0};
    const Answer tree = Ask(a, b, owner, false);
    const Answer scan = Ask(a, b, owner, true);
    *entity = tree.hit != 0 ? SurfaceOf(tree).entity : nullptr;
    return tree.hit == scan.hit && std::memcmp(tree.out, scan.out, sizeof tree.out) == 0 &&
           std::memcmp(tree.surface, scan.surface, sizeof tree.surface) == 0;
}

int32_t MoverProc(zarQEntityRef*, void*, uint32_t message, intptr_t, uint32_t) {
    if (message == ZARQMSG_UPDATE && script->mover_acts) script->target->pos = script->mover_puts_target_at;
    return 0;
}

int32_t AskerProc(zarQEntityRef*, void*, uint32_t message, intptr_t, uint32_t) {
    if (message != ZARQMSG_UPDATE) return 0;
    zarQEntityRef* hit = nullptr;
    script->agreed.push_back(AskBothWays(0, &hit));
    script->seen.push_back(hit);
    if (script->asker_destroys_hit && hit != nullptr) {
        zarQWorld_DestroyEntity(hit);
        script->agreed.push_back(AskBothWays(0, &hit));
        script->seen.push_back(hit);
        // A solid spawned inside the procedure is seen by its next query.
        zarQEntityRef* const wall = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_B, {-80, 0, 0}, {2, 2, 2});
        script->agreed.push_back(AskBothWays(0, &hit));
        script->seen.push_back(hit);
        EXPECT_EQ(hit, wall);
        zarQWorld_DestroyEntity(wall);
    }
    return 0;
}

TEST_P(TreeTieTest, QueriesInsideAFrameSeeSolidsMovedBeforeTheProcedure) {
    FrameScript frame;
    script = &frame;
    frame.target = fillers_[2];
    zarQEntityRef* const mover = zarQWorld_CreateEntity(0, 0, 0);
    mover->proc = MoverProc;
    zarQEntityRef* const asker = zarQWorld_CreateEntity(0, 0, 0); // updated after the mover
    asker->proc = AskerProc;

    zarHost::RunFrame(); // nothing on the line
    frame.target->pos = {30, 0, 0}; // by the host between frames
    zarHost::RunFrame();
    frame.mover_acts = true; // inside the frame, by another entity's procedure
    frame.mover_puts_target_at = {-40, 1, 0};
    zarHost::RunFrame();
    frame.mover_puts_target_at = {0, 500, 0}; // off the line again
    zarHost::RunFrame();
    frame.mover_puts_target_at = {10, 0, 0};
    frame.asker_destroys_hit = true;
    zarHost::RunFrame();

    const std::vector<zarQEntityRef*> expected = {nullptr, frame.target, frame.target, nullptr,
                                                  frame.target, nullptr, nullptr};
    ASSERT_EQ(frame.seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // The last query's hit is the wall, checked in the procedure.
        if (i + 1 < expected.size()) {
            EXPECT_EQ(frame.seen[i], expected[i]) << "query " << i;
        }
        EXPECT_EQ(frame.agreed[i], 1) << "query " << i;
    }
    zarQWorld_DestroyEntity(mover);
    zarQWorld_DestroyEntity(asker);
    script = nullptr;
}

INSTANTIATE_TEST_SUITE_P(TreeAndScan, TreeTieTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) { return test.param ? "Scan" : "Tree"; });

} // namespace
