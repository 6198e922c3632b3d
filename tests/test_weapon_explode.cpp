// The weapon base's explosion and splash pass on the reference engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "weapon_fixture.h"

namespace {

// Passed in as the owner and expected back in two places: the explosion call's owner and param2 of
// each splash message.
constexpr uint32_t kOwner = 77;
constexpr uint32_t kSolid = 0x00000001u;

// Explode first hands the engine one explosion and then, for a positive splash_radius, runs the
// splash pass: one box pick, then a damage message to each picked entity within reach. The tests
// read these stages from the engine's Explosions, Picks and Messages logs.
class WeaponExplodeTest : public WeaponTest {
protected:
    // The splash setting of the documented examples.
    void SplashSetting() {
        // With these numbers a box at distance d takes the share 1 - d / 100 of 50 damage and 100
        // impulse. At 25 units that is 37.5, cut to 37, and 75.
        weapon->splash_radius = 100;
        weapon->splash_damage = 50;
        weapon->impulse = 100.0f;
    }
    // An entity with a box of half size 1 around pos.
    static zarQEntityRef* Spawn(float x, float y, float z) {
        // The half size shifts distances by one: an entity at x = 26 has its near face 25 units
        // from the origin.
        return zarHost::SpawnEntity(kSolid, D3DXVECTOR3{x, y, z}, D3DXVECTOR3{1.0f, 1.0f, 1.0f});
    }
    static std::vector<zarHost::ReceivedMessage> DamageTo(const zarQEntityRef* e) {
        // Collects copies, so a result stays readable after later messages or a Reset.
        std::vector<zarHost::ReceivedMessage> out;
        for (const auto& m : zarHost::MessagesTo(e))
            if (m.message == ZARQMSG_DAMAGE) out.push_back(m);
        return out;
    }
    void Explode(D3DXVECTOR3 point, zarQSurfaceInfo* surface, float scale) {
        // Fixed directions for tests that do not look at them; the argument-order test calls the
        // weapon directly with its own.
        D3DXVECTOR3 vec1{0.0f, 1.0f, 0.0f};
        D3DXVECTOR3 vec2{0.0f, 0.0f, -1.0f};
        weapon->Explode(point, vec1, vec2, surface, kOwner, scale);
    }
};

TEST_F(WeaponExplodeTest, DirectDamageIsTheFloatProductRoundedUpAndAtLeastOne) {
    struct Case {
        int32_t damage;
        float scale;
        int32_t expected;
    };
    // 10 x 0.25 is 2.5 and gives 3; 0 and -5 are lifted to 1. The float 0.1f lies slightly above
    // 0.1, so a double product with 10 would exceed 1 and round up to 2, while the float product
    // is exactly 1. 4000000000 stops at INT32_MAX. Not-a-number must end at 1, which needs care
    // because each ordered comparison with it is false.
    const Case cases[] = {
        {10, 0.0625f, 1}, {10, 0.25f, 3}, {10, 0.5f, 5},  {0, 1.0f, 1},     {10, 1.0f, 10},
        {3, 1.5f, 5},     {7, 2.0f, 14},  {-5, 1.0f, 1},  {10, 0.0f, 1},    {100, 0.999f, 100},
        // Whole in 32-bit float arithmetic though not in double: no rounding up.
        {10, 0.1f, 1},    {3, 1.0f / 3.0f, 1},
        // Products beyond the 32-bit range stop at its end instead of wrapping.
        {INT32_MAX, 1.0f, INT32_MAX}, {1000000000, 4.0f, INT32_MAX}, {-1000000000, 4.0f, 1},
        {10, std::numeric_limits<float>::quiet_NaN(), 1},
    };
    for (const Case& c : cases) {
        weapon->damage = c.damage;
        Explode(D3DXVECTOR3{0, 0, 0}, nullptr, c.scale);
        ASSERT_FALSE(zarHost::Explosions().empty());
        // The log grows over the loop, so the newest entry belongs to this case. The size check
        // after the loop confirms one explosion per call.
        EXPECT_EQ(zarHost::Explosions().back().damage, c.expected) << c.damage << " x " << c.scale;
    }
    EXPECT_EQ(zarHost::Explosions().size(), std::size(cases));
}

TEST_F(WeaponExplodeTest, HandsTheEngineEveryArgumentInOrder) {
    weapon->mat_weapon = 6;
    weapon->signature = 1234;
    weapon->impulse = 80.0f;
    weapon->rot_impulse = 3.0f;
    zarQSurfaceInfo surface{};
    D3DXVECTOR3 point{1.0f, 2.0f, 3.0f};
    D3DXVECTOR3 vec1{4.0f, 5.0f, 6.0f};
    D3DXVECTOR3 vec2{7.0f, 8.0f, 9.0f};
    // Scale 0.5 halves the default damage 10 to 5, the impulse 80 to 40 and the rotation impulse 3
    // to 1.5, while material and signature pass unscaled. The vector components all differ, so
    // swapped arguments would show.
    weapon->Explode(point, vec1, vec2, &surface, kOwner, 0.5f);

    ASSERT_EQ(zarHost::Explosions().size(), 1u);
    const zarHost::ExplodeCall& call = zarHost::Explosions()[0];
    EXPECT_EQ(call.material, 6);
    EXPECT_EQ(call.point.x, 1.0f);
    EXPECT_EQ(call.point.y, 2.0f);
    EXPECT_EQ(call.point.z, 3.0f);
    EXPECT_EQ(call.vec1.x, 4.0f);
    EXPECT_EQ(call.vec1.y, 5.0f);
    EXPECT_EQ(call.vec1.z, 6.0f);
    EXPECT_EQ(call.vec2.x, 7.0f);
    EXPECT_EQ(call.vec2.y, 8.0f);
    EXPECT_EQ(call.vec2.z, 9.0f);
    EXPECT_EQ(call.surface, &surface);
    EXPECT_EQ(call.owner, kOwner);
    EXPECT_EQ(call.damage, 5);
    EXPECT_EQ(call.impulse, 40.0f);
    EXPECT_EQ(call.rot_impulse, 1.5f);
    EXPECT_EQ(call.signature, 1234);
    EXPECT_EQ(call.flags, 0u);
    // splash_radius 0: no pick, no message.
    EXPECT_TRUE(zarHost::Picks().empty());
    EXPECT_TRUE(zarHost::Messages().empty());
}

TEST_F(WeaponExplodeTest, AFlameWeaponMarksTheExplosionAndEverySplashRecord) {
    SplashSetting();
    // 3 instead of 1 shows that a non-zero value is enough and that it is not copied into the
    // flags. The explosion gets 0x20 alone; splash records carry it together with their splash
    // bit, giving 0x21.
    weapon->flame_weapon = 3;
    zarQEntityRef* const a = Spawn(0, 0, 0);
    zarQEntityRef* const b = Spawn(26, 0, 0);
    Explode(D3DXVECTOR3{0, 0, 0}, nullptr, 1.0f);
    ASSERT_EQ(zarHost::Explosions().size(), 1u);
    EXPECT_EQ(zarHost::Explosions()[0].flags, 0x20u);
    for (const zarQEntityRef* e : {a, b}) {
        const auto got = DamageTo(e);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].damage.flags, 0x0021u);
    }
}

TEST_F(WeaponExplodeTest, SplashLeavesOutTheEntityTheSurfaceNames) {
    SplashSetting();
    zarQEntityRef* const struck = Spawn(0, 0, 0);
    zarQEntityRef* const near = Spawn(26, 0, 0);
    zarQSurfaceInfo surface{};
    // Explode takes the entity to leave out from this record. The struck entity contains the point
    // and would otherwise get the full 50, while its neighbour at 25 units still gets 37.
    surface.kind = ZARQSURF_ENTITY;
    surface.entity = struck;
    Explode(D3DXVECTOR3{0, 0, 0}, &surface, 1.0f);
    EXPECT_TRUE(DamageTo(struck).empty());
    ASSERT_EQ(DamageTo(near).size(), 1u);
    EXPECT_EQ(DamageTo(near)[0].damage.damage, 37);
}

TEST_F(WeaponExplodeTest, SplashWithoutASurfaceRecordLeavesOutNobody) {
    SplashSetting();
    zarQEntityRef* const a = Spawn(0, 0, 0);
    zarQEntityRef* const b = Spawn(26, 0, 0);
    // A null surface must be accepted and must not exclude anything: even the entity around the
    // point gets its splash message.
    Explode(D3DXVECTOR3{0, 0, 0}, nullptr, 1.0f);
    EXPECT_EQ(DamageTo(a).size(), 1u);
    EXPECT_EQ(DamageTo(b).size(), 1u);
}

TEST_F(WeaponExplodeTest, SplashPicksTheCubeAroundThePoint) {
    SplashSetting();
    D3DXVECTOR3 point{10.0f, -20.0f, 30.0f};
    // The box is the point minus and plus the radius on each axis: x runs from 10 - 100 = -90 to
    // 10 + 100 = 110. It is only a coarse choice, since its corners lie farther out than the
    // radius.
    weapon->SplashDamage(point, kOwner, nullptr, 1.0f);
    ASSERT_EQ(zarHost::Picks().size(), 1u);
    const zarHost::PickCall& pick = zarHost::Picks()[0];
    EXPECT_EQ(pick.box_min.x, -90.0f);
    EXPECT_EQ(pick.box_min.y, -120.0f);
    EXPECT_EQ(pick.box_min.z, -70.0f);
    EXPECT_EQ(pick.box_max.x, 110.0f);
    EXPECT_EQ(pick.box_max.y, 80.0f);
    EXPECT_EQ(pick.box_max.z, 130.0f);
    EXPECT_EQ(pick.capacity, 32);
    EXPECT_EQ(pick.filter, PICK_FILTER);
    EXPECT_EQ(pick.mode, 4);
}

// Splash on the documented setting (r 100, splash damage 50, impulse 100)
// for entities at chosen distances from their boxes.
TEST_F(WeaponExplodeTest, SplashFallsOffLinearlyWithTheDistanceToTheBox) {
    struct Case {
        const char* what;
        D3DXVECTOR3 pos;
        float scale;
        int32_t splash_damage;
        // Separates no message at all from a message with zero damage: an entity at exactly r is
        // still told, with 0 damage and 0 impulse.
        bool reached;
        int32_t damage;
        float impulse;
    };
    // Damage is splash damage x share x scale, cut toward zero: 50 x 0.75 x 0.5 = 18.75 gives 18,
    // and -37.5 gives -37. Results beyond the 32-bit range stop at its ends. In the last case the
    // gaps are 72 and 96, so the distance is 120: inside the cube but outside the radius, hence no
    // message.
    const Case cases[] = {
        {"box contains the point", {0.5f, -0.5f, 0.0f}, 1.0f, 50, true, 50, 100.0f},
        {"25 units", {26.0f, 0.0f, 0.0f}, 1.0f, 50, true, 37, 75.0f},
        {"25 units, below", {0.0f, -26.0f, 0.0f}, 1.0f, 50, true, 37, 75.0f},
        {"gap (30, 40, 0) is 50 units", {31.0f, 41.0f, 0.0f}, 1.0f, 50, true, 25, 50.0f},
        {"25 units at half scale", {26.0f, 0.0f, 0.0f}, 0.5f, 50, true, 18, 37.5f},
        {"negative damage cuts toward zero", {0.0f, 0.0f, 26.0f}, 1.0f, -50, true, -37, 75.0f},
        {"exactly r", {-101.0f, 0.0f, 0.0f}, 1.0f, 50, true, 0, 0.0f},
        {"largest damage stops at the range's end", {0.5f, -0.5f, 0.0f}, 1.0f, INT32_MAX, true, INT32_MAX, 100.0f},
        {"most negative product stays there", {0.5f, -0.5f, 0.0f}, 2.0f, INT32_MIN, true, INT32_MIN, 200.0f},
        {"corner of the cube at 120", {73.0f, 97.0f, 0.0f}, 1.0f, 50, false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case an empty message log; the weapon itself stays in use across the Reset.
        // SplashSetting has to run before the next line, which replaces its splash damage.
        zarHost::Reset(1);
        SplashSetting();
        weapon->splash_damage = c.splash_damage;
        zarQEntityRef* const e = zarHost::SpawnEntity(kSolid, c.pos, D3DXVECTOR3{1.0f, 1.0f, 1.0f});
        // Listed by script so that even a box only touching the cube is offered.
        zarHost::ScriptPick({e});
        D3DXVECTOR3 point{0.0f, 0.0f, 0.0f};
        weapon->SplashDamage(point, kOwner, nullptr, c.scale);
        const auto got = DamageTo(e);
        if (!c.reached) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].has_damage);
        EXPECT_EQ(got[0].damage.damage, c.damage);
        // Allows a few units in the last place, as this value comes out of a distance and a
        // division, whereas the damage is a whole number and must match exactly.
        EXPECT_FLOAT_EQ(got[0].damage.impulse, c.impulse);
        EXPECT_EQ(got[0].param2, kOwner);
    }
}

TEST_F(WeaponExplodeTest, SplashRecordCarriesPointDirAndFlags) {
    SplashSetting();
    // Non-zero here, so that the zeros expected in the record prove that these two members are not
    // copied into it.
    weapon->rot_impulse = 9.0f;
    weapon->signature = 55;
    zarQEntityRef* const e = Spawn(10, 0, 0);
    D3DXVECTOR3 origin{0, 0, 0};
    weapon->SplashDamage(origin, kOwner, nullptr, 1.0f);
    auto got = DamageTo(e);
    ASSERT_EQ(got.size(), 1u);
    // A reference into got, valid only until got is assigned again below; the second half
    // therefore reads got[0] afresh.
    const zarQDamageInfo& d = got[0].damage;
    EXPECT_EQ(d.point.x, 0.0f);
    EXPECT_EQ(d.point.y, 0.0f);
    EXPECT_EQ(d.point.z, 0.0f);
    // The direction is the entity's position minus the point, with 24 added to y, and it is not
    // normalised: (10, 0, 0) from the origin gives (10, 24, 0).
    EXPECT_EQ(d.dir.x, 10.0f);
    EXPECT_EQ(d.dir.y, 24.0f);
    EXPECT_EQ(d.dir.z, 0.0f);
    EXPECT_EQ(d.flags, ZARQDMG_SPLASH);
    EXPECT_EQ(d.reserved, 0);
    // Not part of a splash: the record is sent zero-filled there.
    EXPECT_EQ(d.rot_impulse, 0.0f);
    EXPECT_EQ(d.signature, 0);

    // The weapon keeps its splash settings through this Reset. With the point at (5, 5, 5) the
    // direction becomes (10 - 5, 24 - 5, 0 - 5) = (5, 19, -5).
    zarHost::Reset(1);
    zarQEntityRef* const f = Spawn(10, 0, 0);
    D3DXVECTOR3 point{5.0f, 5.0f, 5.0f};
    weapon->SplashDamage(point, kOwner, nullptr, 1.0f);
    got = DamageTo(f);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].damage.point.y, 5.0f);
    EXPECT_EQ(got[0].damage.dir.x, 5.0f);
    EXPECT_EQ(got[0].damage.dir.y, 19.0f);
    EXPECT_EQ(got[0].damage.dir.z, -5.0f);
}

TEST_F(WeaponExplodeTest, SplashSkipsTheGivenEntityEvenInsideTheBlast) {
    SplashSetting();
    zarQEntityRef* const skip = Spawn(0, 0, 0);
    // Its box spans y from 1 to 3, so it is 1 unit from the blast and well within reach.
    zarQEntityRef* const other = Spawn(0, 2, 0);
    D3DXVECTOR3 origin{0, 0, 0};
    weapon->SplashDamage(origin, kOwner, skip, 1.0f);
    EXPECT_TRUE(DamageTo(skip).empty());
    EXPECT_EQ(DamageTo(other).size(), 1u);
}

TEST_F(WeaponExplodeTest, SplashVisitsThePickInItsOrderAndAtMost32) {
    SplashSetting();
    std::vector<zarQEntityRef*> all;
    // z cycles through 0, 1 and 2, which keeps all 40 within 1 unit of the point, so distance
    // rules out none of them.
    for (int i = 0; i < 40; ++i) all.push_back(Spawn(0, 0, static_cast<float>(i % 3)));
    // Listed in reverse, so the expected order cannot come from the order of spawning. The last 8
    // of the list must get nothing, as the pick holds 32.
    std::vector<zarQEntityRef*> listed(all.rbegin(), all.rend());
    zarHost::ScriptPick(listed);
    D3DXVECTOR3 origin{0, 0, 0};
    weapon->SplashDamage(origin, kOwner, nullptr, 1.0f);

    std::vector<zarQEntityRef*> order;
    for (const auto& m : zarHost::Messages())
        if (m.message == ZARQMSG_DAMAGE) order.push_back(m.target);
    EXPECT_EQ(order, std::vector<zarQEntityRef*>(listed.begin(), listed.begin() + 32));
}

TEST_F(WeaponExplodeTest, NoSplashForRadiusZeroOrNegative) {
    zarQEntityRef* const e = Spawn(0, 0, 0);
    D3DXVECTOR3 origin{0, 0, 0};
    weapon->splash_damage = 50;
    // The radius is still at its default 0 here, and the call has to return before it makes a
    // pick.
    weapon->SplashDamage(origin, kOwner, nullptr, 1.0f);
    EXPECT_TRUE(zarHost::Picks().empty());

    weapon->splash_radius = -10;
    // Offers the entity even if a pick is made with the negative radius. What counts here is that
    // no damage message follows, although the entity contains the point.
    zarHost::ScriptPick({e});
    weapon->SplashDamage(origin, kOwner, nullptr, 1.0f);
    EXPECT_TRUE(DamageTo(e).empty());
}

} // namespace
