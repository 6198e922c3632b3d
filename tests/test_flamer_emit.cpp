// Particle emission: the random draws, the cone, and every field of a new
// particle, checked against values worked out here from the formulas.
#include <cmath>
#include <iterator>
#include <vector>

#include "flamer_fixture.h"
#include "flamer_internal.h"

namespace {

// The geometry is worked out in double, so its own rounding stays far below the tolerances used in
// the comparisons.
const double kPi = 3.14159265358979323846;
// The draws' constants, each the float nearest its real value.
const float kInv = static_cast<float>(1.0 / 32767.0);
const float kPercentStep = static_cast<float>(0.01 / 32767.0);
const float kPercent = static_cast<float>(0.01);

// 1 + (p/100)(2r/32767 - 1), in the documented single-precision steps.
float RefFactor(uint32_t r, int32_t p) {
    // With p = 10 the span is 20: draw 0 gives 0.9 and draw 32767 gives 655340 steps, or 0.2, and
    // so 1.1. With p = -20 the span wraps to 4294967256, and draw 1 already gives about 1312. The
    // unsigned type has to stay for the results to agree.
    const uint32_t span = static_cast<uint32_t>(2 * p);
    return static_cast<float>(r * span) * kPercentStep + static_cast<float>(-p) * kPercent + 1.0f;
}
// The division drops the remainder before the comparison. 16547 * 200 / 32767 is 100, which is not
// above 100, so the sign is negative; 16548 gives 101 and a positive sign.
float RefSign(uint32_t r) { return r * 200u / 32767u > 100u ? 1.0f : -1.0f; }
// Whole degrees only: draw 91 gives 32760 / 32767 = 0 and draw 92 gives 1. The full 360 comes from
// the top draw alone.
float RefDegrees(uint32_t r) { return static_cast<float>(r * 360u / 32767u); }

struct Vec {
    double x, y, z;
};
Vec ToVec(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const Vec& v) { return std::sqrt(Dot(v, v)); }
Vec Cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Right-handed rotation of v about the axis k (any length) by angle radians.
Vec Rotate(const Vec& v, Vec k, double angle) {
    const double len = Length(k);
    // Scaled to length 1, as the formula below needs. The axis must not be the zero vector, which
    // would divide by zero. k is a copy, so the caller's axis is unchanged.
    k = {k.x / len, k.y / len, k.z / len};
    // The terms of the axis-angle formula: v times the cosine, the cross product times the sine,
    // and the part along the axis times one minus the cosine.
    const double c = std::cos(angle), s = std::sin(angle), d = Dot(k, v) * (1.0 - c);
    const Vec kv = Cross(k, v);
    return {v.x * c + kv.x * s + k.x * d, v.y * c + kv.y * s + k.y * d, v.z * c + kv.z * s + k.z * d};
}
// Where a cone deviation with tilt draw r1 and roll draw r2 takes dir.
Vec RefDeform(const Vec& dir, const Vec& axis, float spread, uint32_t r1, uint32_t r2) {
    // The draw scales the spread from 0 to its full value: spread 30 with draw 32767 tilts by 30
    // degrees, converted here to radians.
    const double tilt = r1 * static_cast<double>(spread) * (kPi / 180.0) / 32767.0;
    // Rounded down to a whole degree, as in RefDegrees; draw 8192 is 90.003 degrees and counts as
    // 90.
    const double roll = std::floor(r2 * 360.0 / 32767.0) * kPi / 180.0;
    // Tilt first, then roll about the untilted direction. The roll keeps the angle to dir and
    // spreads the result around the cone. In the opposite order it would do nothing, since dir
    // turned about itself stays put.
    return Rotate(Rotate(dir, axis, tilt), dir, roll);
}
double AngleDegrees(const Vec& a, const Vec& b) {
    const double c = Dot(a, b) / (Length(a) * Length(b));
    // Rounding can push the quotient slightly past 1 or -1 for parallel vectors, where acos would
    // give no number, so it is held to the range first.
    return std::acos(c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c)) * 180.0 / kPi;
}

void ExpectNear(const D3DXVECTOR3& got, const Vec& want, double tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A muzzle turned away from the world axes, so that rows cannot be mixed up:
// x axis +y, y axis +z, firing along +x, standing at (1, 2, 3).
void TurnedMuzzle(float m[16]) {
    // Four floats to a row: x axis, y axis, firing direction, position. The rows still form a
    // right-handed frame, since +y cross +z is +x.
    const float rows[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 2, 3, 1};
    std::memcpy(m, rows, sizeof rows);
}

} // namespace

using FlamerRandom = EngineTest;

TEST_F(FlamerRandom, VariationFactorFollowsItsFormula) {
    // Both ends of the draw range, its smallest step and the two draws on either side of the
    // middle.
    const uint32_t draws[] = {0, 1, 16383, 16384, 32767};
    const int32_t percents[] = {0, 10, 25, 50, 100, -20};
    for (const int32_t p : percents) {
        for (const uint32_t r : draws) {
            zarHost::ScriptRandom({r});
            const float got = VariationFactor(p);
            EXPECT_FLOAT_EQ(got, RefFactor(r, p)) << "r " << r << " p " << p;
            // A negative percentage wraps in the unsigned product and has no
            // closed form; the others are uniform in [1 - p/100, 1 + p/100].
            if (p >= 0) {
                EXPECT_NEAR(got, 1.0 + p / 100.0 * (2.0 * r / 32767.0 - 1.0), 1e-5) << "r " << r << " p " << p;
            }
            // Exactly 1, not just near it: the span is 0, so both terms vanish and a setting
            // without variation changes nothing.
            if (p == 0) { EXPECT_EQ(got, 1.0f); }
        }
    }
    // One draw per call, 30 in all, also for p = 0. Skipping the draw there would shift every
    // later value of a particle.
    EXPECT_EQ(zarHost::RandomDraws(), std::size(draws) * std::size(percents));
}

TEST_F(FlamerRandom, SignAndDegreesUseWholeNumberQuotients) {
    struct Case {
        uint32_t r;
        float sign;
        float degrees;
    };
    // The pairs sit on either side of a step: degrees change between 91 and 92, the sign between
    // 16547 and 16548.
    const Case cases[] = {
        {0, -1.0f, 0.0f},      {91, -1.0f, 0.0f},      {92, -1.0f, 1.0f},
        {16547, -1.0f, 181.0f}, {16548, 1.0f, 181.0f}, {32767, 1.0f, 360.0f},
    };
    for (const Case& c : cases) {
        zarHost::ScriptRandom({c.r, c.r});
        EXPECT_EQ(RandomSign(), c.sign) << c.r;
        EXPECT_EQ(RandomDegrees(), c.degrees) << c.r;
        // The reference helpers are held to the same fixed numbers, because the particle test
        // below relies on them.
        EXPECT_EQ(RefSign(c.r), c.sign) << c.r;
        EXPECT_EQ(RefDegrees(c.r), c.degrees) << c.r;
    }
}

TEST(FlamerRotation, AxisMatrixNormalisesItsAxisAndKeepsTheIdentityRim) {
    D3DXMATRIX m;
    // An axis used at its length of 5 would distort the matrix, so agreement with the reference
    // shows that it was scaled to 1 first.
    const D3DXVECTOR3 axis = {0.0f, 3.0f, 4.0f}; // length 5
    ASSERT_EQ(D3DXMatrixRotationAxis(&m, &axis, 0.7f), &m);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.m[i][3], 0.0f);
        EXPECT_EQ(m.m[3][i], 0.0f);
    }
    EXPECT_EQ(m.m[3][3], 1.0f);

    const Vec basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int row = 0; row < 3; ++row) {
        // Row i of a row-vector matrix is where basis vector i goes.
        const Vec want = Rotate(basis[row], ToVec(axis), 0.7);
        EXPECT_NEAR(m.m[row][0], want.x, 1e-6) << row;
        EXPECT_NEAR(m.m[row][1], want.y, 1e-6) << row;
        EXPECT_NEAR(m.m[row][2], want.z, 1e-6) << row;
    }
}

TEST(FlamerRotation, TransformNormalIgnoresTranslationAndMayWorkInPlace) {
    // All entries differ, so swapped rows and columns would show. The expected result is (11, 13,
    // 15); any use of the last row would add hundreds.
    D3DXMATRIX m = {{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {100, 200, 300, 1}}};
    D3DXVECTOR3 v = {1.0f, -1.0f, 2.0f};
    // Input and output are the same vector, so all three components must be read before the first
    // is written.
    ASSERT_EQ(D3DXVec3TransformNormal(&v, &v, &m), &v);
    EXPECT_EQ(v.x, 1.0f * 1 - 1.0f * 4 + 2.0f * 7);
    EXPECT_EQ(v.y, 1.0f * 2 - 1.0f * 5 + 2.0f * 8);
    EXPECT_EQ(v.z, 1.0f * 3 - 1.0f * 6 + 2.0f * 9);
}

// Drives emission directly on a client held by the fixture, with no entity around it. Each Emit
// call adds one particle at the tail and returns 1, or returns 0 when the pool has none left.
class FlamerEmitTest : public FlamerTest {
protected:
    void SetUp() override {
        FlamerTest::SetUp();
        // No Fire call sets this client up, so its link to the flamer is made by hand.
        client.flamer = flamer;
    }
    void TearDown() override {
        // No entity owns this client, so its particles are handed back here, before the base
        // fixture takes the flamer down. Tests that never load have no pool and nothing to return.
        if (flamer->particle_pool != nullptr) flamer->DestroyParticles(&client);
        FlamerTest::TearDown();
    }
    // The index decides between master and follower. Its default of 0 makes a master at any rate.
    int32_t Emit(float* muzzle, float scale = 1.0f, int32_t index = 0) {
        return FlamerTestAccess::ProcessFire(*flamer, &client, nullptr, muzzle, scale, index);
    }
    // Walks from head along stream_next, which gives the particles in the order they were emitted.
    std::vector<flamer_particle*> Chain() const {
        std::vector<flamer_particle*> out;
        for (flamer_particle* p = client.head; p != nullptr; p = p->stream_next) out.push_back(p);
        return out;
    }

    flamer_client client{};
};

TEST_F(FlamerEmitTest, EveryFieldFollowsTheScriptedDraws) {
    Load();
    // With one loaded shader any pick lands on slot 0, so the last draw is free to take any value.
    ASSERT_EQ(flamer->shader_count, 1);
    flamer->velocity = 300.0f;
    flamer->duration = 1000;
    flamer->ang_speed = 90.0f;

    struct Case {
        std::vector<uint32_t> draws; // in the order they are handed out
        float spread;
        float range_min;
        float range;
        int32_t velocity_var, duration_var, size_var, ang_speed_var;
    };
    // The third case, all draws 0: distance 5, speed 300 * 0.9 = 270, lifetime about 800, size 0.7
    // and spin -90 * 0.6 = -54. The fourth, all draws at the top: distance 20, speed 330, lifetime
    // about 1200, size 1.3 and spin 126. A list may be longer than needed: the fifth has nine
    // draws, of which eight are used.
    const Case cases[] = {
        {std::vector<uint32_t>(8, 0), 0.0f, 5.0f, 20.0f, 0, 0, 0, 0},
        {std::vector<uint32_t>(8, 32767), 0.0f, 5.0f, 20.0f, 0, 0, 0, 0},
        {std::vector<uint32_t>(10, 0), 15.0f, 5.0f, 20.0f, 10, 20, 30, 40},
        {std::vector<uint32_t>(10, 32767), 15.0f, 5.0f, 20.0f, 10, 20, 30, 40},
        {{100, 32000, 1000, 30000, 2000, 25000, 16548, 12345, 4}, 0.0f, 8.0f, 8.0f, 10, 20, 30, 40},
        {{20000, 9000, 31000, 100, 29000, 3000, 27000, 16547, 32767, 7}, 30.0f, 0.0f, 40.0f, 50, 5, 25, 75},
        {{5, 6, 7, 8, 9, 10, 11, 12}, 0.0f, 8.0f, 8.0f, 0, 0, 0, 0},
    };
    float muzzle[16];
    TurnedMuzzle(muzzle);
    const Vec x_axis = {0, 1, 0}, fire_dir = {1, 0, 0}, origin = {1, 2, 3};

    int32_t emitted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << emitted << " spread " << c.spread);
        flamer->spread = c.spread;
        flamer->start_range_min = c.range_min;
        flamer->start_range = c.range;
        flamer->velocity_var = c.velocity_var;
        flamer->duration_var = c.duration_var;
        flamer->size_var = c.size_var;
        flamer->ang_speed_var = c.ang_speed_var;

        zarHost::ScriptRandom(c.draws);
        const uint64_t draws_before = zarHost::RandomDraws();
        ASSERT_EQ(Emit(muzzle, 0.75f), 1);
        ++emitted;
        // The cone takes two draws and is skipped without a spread, which moves every later draw
        // forward by two.
        ASSERT_EQ(zarHost::RandomDraws() - draws_before, c.spread > 0.0f ? 10u : 8u);

        // The documented order: cone (tilt, roll), distance, speed, lifetime,
        // size, spin factor, spin sign, angle, shader.
        size_t next = 0;
        Vec dir = fire_dir;
        if (c.spread > 0.0f) {
            dir = RefDeform(fire_dir, x_axis, c.spread, c.draws[0], c.draws[1]);
            next = 2;
        }
        // Each variable in a declaration is finished before the next begins, so next++ hands out
        // the draws from left to right.
        const uint32_t r_distance = c.draws[next++], r_speed = c.draws[next++], r_life = c.draws[next++];
        // The spin factor is drawn before its sign, although the product below names the sign
        // first.
        const uint32_t r_size = c.draws[next++], r_spin = c.draws[next++], r_sign = c.draws[next++];
        const uint32_t r_angle = c.draws[next++];

        const flamer_particle* p = client.tail;
        // Runs from range_min at draw 0 to range at draw 32767. When the two are equal the random
        // part is zero and the distance is exact.
        const float d = static_cast<float>(r_distance) * (c.range - c.range_min) * kInv + c.range_min;
        const double speed = 300.0 * RefFactor(r_speed, c.velocity_var);
        ExpectNear(p->position, {origin.x + dir.x * d, origin.y + dir.y * d, origin.z + dir.z * d}, 1e-4);
        ExpectNear(p->vel, {dir.x * speed, dir.y * speed, dir.z * speed}, 1e-3);
        // Compared exactly, so the factor must be built in the same single-precision steps: a
        // last-bit difference just below a whole number would change the truncated result by one.
        EXPECT_EQ(p->lifetime, static_cast<int32_t>(1000.0f * RefFactor(r_life, c.duration_var)));
        EXPECT_FLOAT_EQ(p->size_scale, RefFactor(r_size, c.size_var));
        EXPECT_FLOAT_EQ(p->ang_vel, RefSign(r_sign) * 90.0f * RefFactor(r_spin, c.ang_speed_var));
        EXPECT_EQ(p->angle, RefDegrees(r_angle));
        EXPECT_EQ(p->shader_slot, 0);
        EXPECT_EQ(p->state, PARTICLE_MASTER);
        EXPECT_EQ(p->age, 0);
        EXPECT_EQ(p->damage_scale, 0.75f);
        EXPECT_EQ(p->stream_next, nullptr);
        EXPECT_EQ(p->light, nullptr);
        // The light anchor starts at the particle's own position, to the bit.
        EXPECT_EQ(p->light_anchor.x, p->position.x);
        EXPECT_EQ(p->light_anchor.y, p->position.y);
        EXPECT_EQ(p->light_anchor.z, p->position.z);
        EXPECT_EQ(p->is_free, 0);

        if (c.range_min == c.range) { EXPECT_EQ(d, c.range); }
        if (c.spread == 0.0f) {
            // On the firing line exactly, at exactly the drawn distance.
            EXPECT_EQ(p->position.x, 1.0f + d);
            EXPECT_EQ(p->position.y, 2.0f);
            EXPECT_EQ(p->position.z, 3.0f);
        }
        if (c.velocity_var == 0 && c.spread == 0.0f) { EXPECT_EQ(p->vel.x, 300.0f); }
        if (c.duration_var == 0) { EXPECT_EQ(p->lifetime, 1000); }
        if (c.size_var == 0) { EXPECT_EQ(p->size_scale, 1.0f); }
        // Without variation the spin is the set speed with a sign, and the sign turns positive
        // above draw 16547.
        if (c.ang_speed_var == 0) { EXPECT_EQ(p->ang_vel, r_sign > 16547 ? 90.0f : -90.0f); }
    }
    // The particles of all cases stay in one stream, so the id counter and the chain length both
    // equal the number emitted.
    EXPECT_EQ(client.next_id, emitted);
    EXPECT_EQ(Chain().size(), static_cast<size_t>(emitted));
}

// A lifetime beyond the int range stops at the range's end instead of being an
// undefined conversion; in range it is the truncated product.
TEST_F(FlamerEmitTest, LifetimeIsHeldAtTheIntRange) {
    struct Case {
        int32_t duration, duration_var;
        uint32_t r_life; // the third draw without spread
        int32_t lifetime;
    };
    const Case cases[] = {
        {INT32_MAX, 0, 0, INT32_MAX},       // 2^31 as a float: one past the range
        {INT32_MAX, 100, 32767, INT32_MAX}, // twice that
        {INT32_MIN, 0, 0, INT32_MIN},       // exactly the range's lower end
        {INT32_MIN, 100, 32767, INT32_MIN},
        {1000, 50, 0, 500},
    };
    flamer->spread = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " var " << c.duration_var);
        flamer->duration = c.duration;
        flamer->duration_var = c.duration_var;
        Load();
        // The 16384 draws sit in the middle of the range and only fill the places around the one
        // under test. With duration 1000, variation 50 and draw 0 the factor is 0.5, giving 500.
        zarHost::ScriptRandom({16384, 16384, c.r_life, 16384, 16384, 16384, 16384, 16384});
        float muzzle[16];
        Muzzle(muzzle);
        zarQEntityRef* stream = flamer->Fire(muzzle, 7, 1.0f);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(Client(stream)->head->lifetime, c.lifetime);
        // The stream goes before the reference, so that its particle is back in the pool when the
        // pool is freed and the next case starts from a count of 0.
        zarQWorld_DestroyEntity(stream);
        flamer->Release();
    }
}

TEST_F(FlamerEmitTest, ShaderPickAmongOneOrTwoLoadedSlots) {
    struct Config {
        const char* names[4];
        std::vector<uint8_t> loaded;
    };
    const Config configs[] = {
        {{"flame_a", "", "", ""}, {0}},
        {{"flame_a", "", "flame_b", ""}, {0, 2}},
    };
    const uint32_t picks[] = {0, 3, 4, 7, 10, 16384, 32767};
    flamer->spread = 0.0f; // eight draws, the pick last
    float muzzle[16];
    Muzzle(muzzle);
    for (const Config& config : configs) {
        while (flamer->GetRefCount() > 0) flamer->Release();
        // Every slot is written, the empty names too, so that no shader name of the previous
        // configuration remains.
        for (int slot = 0; slot < 4; ++slot)
            SetText(flamer->shader_names[slot], sizeof flamer->shader_names[slot], config.names[slot]);
        flamer->AddRef();
        ASSERT_EQ(flamer->shader_count, static_cast<int32_t>(config.loaded.size()));
        for (const uint32_t r : picks) {
            zarHost::ScriptRandom({1, 2, 3, 4, 5, 6, 7, r});
            ASSERT_EQ(Emit(muzzle), 1);
            // The whole quotient is taken modulo the number of loaded slots. Draw 3 gives 0 and
            // the first slot; draw 4 gives 1, which with two loaded means slot 2; draw 7 gives 2
            // and the first again. The largest product, 327670000, fits in 32 bits.
            const uint32_t q = r * 10000u / 32767u;
            EXPECT_EQ(client.tail->shader_slot, config.loaded[q % config.loaded.size()])
                << "pick " << r << " with " << config.loaded.size() << " loaded";
        }
        // The particles are returned before the next configuration releases the flamer and its
        // pool with it.
        flamer->DestroyParticles(&client);
    }
}

TEST_F(FlamerEmitTest, IdsWrapAtTwoHundredFiftySix) {
    Load();
    float muzzle[16];
    Muzzle(muzzle);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(Emit(muzzle), 1) << i;
    const std::vector<flamer_particle*> chain = Chain();
    ASSERT_EQ(chain.size(), 300u);
    // The id wraps while next_id runs on to 300: the last particle is number 299 and gets 299 -
    // 256 = 43. Numbers 0 and 256 are alive together with the same id, so an id alone does not
    // single out a particle in a long stream.
    for (size_t k = 0; k < chain.size(); ++k) EXPECT_EQ(chain[k]->id, k % 256) << k;
    EXPECT_EQ(chain[256]->id, 0);
    EXPECT_EQ(client.tail->id, 43);
    EXPECT_EQ(client.next_id, 300);
    EXPECT_EQ(client.head, chain.front());
}

TEST_F(FlamerEmitTest, MastersAreTheMultiplesOfTheRate) {
    Load();
    float muzzle[16];
    Muzzle(muzzle);
    // 0 has no multiples but 0 itself; a negative rate selects like its size.
    const int32_t rates[] = {10, 1, 3, 0, -10, -3};
    for (const int32_t rate : rates) {
        flamer->master_rate = rate;
        for (int32_t i = 0; i < 25; ++i) {
            ASSERT_EQ(Emit(muzzle, 1.0f, i), 1);
            const int32_t size = rate < 0 ? -rate : rate;
            // Zero is handled first because a remainder by zero is undefined. Index 0 is a master
            // at every rate; rate 3 then picks 3, 6, 9 and so on, and -3 picks the same ones.
            const bool master = size == 0 ? i == 0 : i % size == 0;
            EXPECT_EQ(client.tail->state, master ? PARTICLE_MASTER : PARTICLE_FOLLOWER)
                << "rate " << rate << " i " << i;
        }
    }
}

TEST_F(FlamerEmitTest, EmptyPoolFailsWithoutTouchingTheStream) {
    // Set before Load, as the capacity is read when the pool is built.
    flamer->max_particles = 2;
    Load();
    float muzzle[16];
    Muzzle(muzzle);
    ASSERT_EQ(Emit(muzzle), 1);
    ASSERT_EQ(Emit(muzzle), 1);
    flamer_particle* const tail = client.tail;
    const uint64_t draws = zarHost::RandomDraws();
    const size_t lines = zarHost::ConsoleLines().size();

    // The pool is asked before anything else happens, so a failure consumes no draws, no id and no
    // place in the chain, and leaves one urgent console line.
    EXPECT_EQ(Emit(muzzle), 0);
    EXPECT_EQ(client.next_id, 2);
    EXPECT_EQ(client.tail, tail);
    EXPECT_EQ(tail->stream_next, nullptr);
    EXPECT_EQ(zarHost::RandomDraws(), draws);
    ASSERT_EQ(zarHost::ConsoleLines().size(), lines + 1);
    EXPECT_EQ(zarHost::ConsoleLines().back().text, "failed to allocate particle");
    EXPECT_TRUE(zarHost::ConsoleLines().back().urgent);
}

TEST_F(FlamerEmitTest, DeformFollowsTheTwoRotations) {
    struct Case {
        D3DXVECTOR3 dir;
        D3DXVECTOR3 axis;
        float spread;
        uint32_t tilt_r;
        uint32_t roll_r;
    };
    // The first case by hand: +z tilted 30 degrees about +x is (0, -0.5, 0.866), and the roll of
    // 90 degrees about +z takes it to (0.5, 0, 0.866). Later cases use vectors that are not of
    // length 1, and in the last the axis is not at a right angle to the direction.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, 30.0f, 32767, 8192},  {{0, 0, 1}, {1, 0, 0}, 30.0f, 0, 0},
        {{0, 0, 2}, {0, 5, 0}, 45.0f, 16000, 30000}, {{1, 1, 0}, {0, 0, 1}, 10.0f, 32767, 32767},
        {{0.6f, 0, 0.8f}, {0.3f, 1, 0.2f}, 90.0f, 20000, 5000},
    };
    for (const Case& c : cases) {
        flamer->spread = c.spread;
        zarHost::ScriptRandom({c.tilt_r, c.roll_r});
        D3DXVECTOR3 dir = c.dir;
        FlamerTestAccess::DeformDirection(*flamer, dir, c.axis);
        ExpectNear(dir, RefDeform(ToVec(c.dir), ToVec(c.axis), c.spread, c.tilt_r, c.roll_r), 1e-5);
    }
    EXPECT_EQ(zarHost::RandomDraws(), 2 * std::size(cases));
}

TEST_F(FlamerEmitTest, DeformKeepsLengthAndStaysInsideTheCone) {
    flamer->spread = 20.0f;
    const D3DXVECTOR3 start = {0.0f, 0.0f, 2.0f};
    const D3DXVECTOR3 axis = {1.0f, 0.0f, 0.0f};
    double widest = 0.0;
    for (int i = 0; i < 500; ++i) {
        D3DXVECTOR3 dir = start;
        FlamerTestAccess::DeformDirection(*flamer, dir, axis);
        EXPECT_NEAR(Length(ToVec(dir)), 2.0, 1e-5);
        const double angle = AngleDegrees(ToVec(dir), ToVec(start));
        // The axis is at a right angle to the start, so the angle equals the tilt and cannot
        // exceed the spread; the small allowance is for rounding.
        EXPECT_LE(angle, 20.0 + 1e-3);
        widest = angle > widest ? angle : widest;
    }
    EXPECT_GT(widest, 10.0); // the cone is actually used
}

TEST_F(FlamerEmitTest, NoSpreadLeavesTheDirectionAndDrawsNothing) {
    const float spreads[] = {0.0f, -5.0f};
    for (const float spread : spreads) {
        flamer->spread = spread;
        D3DXVECTOR3 dir = {0.3f, -0.4f, 0.5f};
        FlamerTestAccess::DeformDirection(*flamer, dir, {1.0f, 0.0f, 0.0f});
        EXPECT_EQ(dir.x, 0.3f);
        EXPECT_EQ(dir.y, -0.4f);
        EXPECT_EQ(dir.z, 0.5f);
    }
    // The early exit takes no draws, which is why a particle without spread uses eight instead of
    // ten.
    EXPECT_EQ(zarHost::RandomDraws(), 0u);
}
