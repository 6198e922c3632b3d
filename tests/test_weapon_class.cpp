// The weapon base: members, parameter list, type name, precache, muzzle rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "weapon_fixture.h"

namespace {

// Opens the protected muzzle split to the tests.
class OpenWeapon : public zarWeaponClass {
public:
    using zarWeaponClass::GetMuzzlePoint;
};

using WeaponClassTest = WeaponTest;

// The zero splash_radius matters to other tests: a weapon left at its defaults explodes without a
// splash pass.
TEST_F(WeaponClassTest, MembersStartAtTheirDefaults) {
    EXPECT_EQ(weapon->velocity, 0.0f);
    EXPECT_EQ(weapon->damage, 10);
    EXPECT_EQ(weapon->splash_radius, 0);
    EXPECT_EQ(weapon->splash_damage, 0);
    EXPECT_EQ(weapon->mat_weapon, 0);
    EXPECT_EQ(weapon->impulse, 100.0f);
    EXPECT_EQ(weapon->rot_impulse, 5.0f);
    EXPECT_EQ(weapon->signature, 0);
    EXPECT_EQ(weapon->effects_loaded, 0);
    EXPECT_EQ(weapon->slowdown_enabled, 1);
    EXPECT_EQ(weapon->flame_weapon, 0);
}

TEST_F(WeaponClassTest, ComesFromTrackedMemoryTaggedWithItsSite) {
    const auto& events = zarHost::TrackerEvents();
    ASSERT_FALSE(events.empty());
    // The weapon's own block must be the first event, so the fixture may not make another tracked
    // allocation before it. Later allocations only add events behind this one.
    EXPECT_EQ(events.front().kind, zarHost::TrackerEvent::Alloc);
    EXPECT_EQ(events.front().block, static_cast<void*>(weapon));
    EXPECT_EQ(events.front().file, "tests/support/weapon_fixture.h");
}

// The value pointers tie each record to the member itself, not to a copy. The texts show the two
// formats: whole numbers plain, floats with five decimals, so 100 reads "100.00000".
TEST_F(WeaponClassTest, ListsTheTenParametersInCreationOrder) {
    struct Expected {
        const char* name;
        int32_t kind;
        void* value;
        const char* text;
    };
    const Expected expected[] = {
        {"damage", PARAM_INT, &weapon->damage, "10"},
        {"splash_radius", PARAM_INT, &weapon->splash_radius, "0"},
        {"splash_damage", PARAM_INT, &weapon->splash_damage, "0"},
        {"velocity", PARAM_FLOAT, &weapon->velocity, "0.00000"},
        {"mat_weapon", PARAM_INT, &weapon->mat_weapon, "0"},
        {"signature", PARAM_INT, &weapon->signature, "0"},
        {"impulse", PARAM_FLOAT, &weapon->impulse, "100.00000"},
        {"rot_impulse", PARAM_FLOAT, &weapon->rot_impulse, "5.00000"},
        {"slowdown_enabled", PARAM_INT, &weapon->slowdown_enabled, "1"},
        {"flame_weapon", PARAM_INT, &weapon->flame_weapon, "0"},
    };
    // Stops the test on a wrong count, so the loop below does not ask for records that are not
    // there.
    ASSERT_EQ(weapon->param_count, 10);
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(expected[i].name);
        zarParam* const p = weapon->GetParam(i);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, expected[i].name);
        EXPECT_EQ(p->kind, expected[i].kind);
        EXPECT_EQ(p->value, expected[i].value);
        EXPECT_EQ(p->extra, -1);
        // GetValueText is given no length, so the caller has to provide a buffer that is large
        // enough.
        char text[ZAR_PATH_SIZE];
        p->GetValueText(text);
        EXPECT_STREQ(text, expected[i].text);
    }
}

TEST_F(WeaponClassTest, AValueWrittenThroughItsRecordIsTheMembersValue) {
    // The mixed case is deliberate: lookup by name must find "rot_impulse" regardless of case.
    zarParam* const p = weapon->GetParam("Rot_Impulse");
    ASSERT_NE(p, nullptr);
    *static_cast<float*>(p->value) = 2.5f;
    EXPECT_EQ(weapon->rot_impulse, 2.5f);
    char text[ZAR_PATH_SIZE];
    // The text is formed from the value at the time of the call, so it shows 2.5 and not the
    // default 5.
    p->GetValueText(text);
    EXPECT_STREQ(text, "2.50000");
}

TEST_F(WeaponClassTest, CreateSortsOnlyWhenAskedAndReturnsZero) {
    EXPECT_EQ(weapon->Create(), 0);
    EXPECT_STREQ(weapon->GetParam(0)->name, "damage");

    // The flag is added to those already set, and the second Create call then orders the existing
    // records by name. For example, flame_weapon moves from index 9 to 1 and velocity from 3 to 9.
    weapon->flags |= ZAR_MODULE_SORT;
    EXPECT_EQ(weapon->Create(), 0);
    const char* const sorted[] = {"damage",    "flame_weapon",     "impulse",       "mat_weapon",    "rot_impulse",
                                  "signature", "slowdown_enabled", "splash_damage", "splash_radius", "velocity"};
    for (int32_t i = 0; i < 10; ++i) EXPECT_STREQ(weapon->GetParam(i)->name, sorted[i]) << i;
}

TEST_F(WeaponClassTest, IdentifiesOnlyTheWordWeaponWithoutRegardToCase) {
    struct Case {
        const char* type;
        int32_t answer;
    };
    // The shorter, longer and space-padded words require a match over the whole string, not a
    // prefix. In the last one, byte 0xCF is a capital O (0x4F) with its top bit set, so a
    // case-blind comparison that ignored that bit would accept it. The escape ends before the n,
    // which is not a hex digit.
    const Case cases[] = {
        {"weapon", 1}, {"WEAPON", 1}, {"WeApOn", 1}, {"", 0},        {"weap", 0},      {"weapo", 0},
        {"weapons", 0}, {"weapon ", 0}, {" weapon", 0}, {"object", 0}, {"weap\xCFn", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(weapon->Identify(c.type), c.answer) << '"' << c.type << '"';
}

TEST_F(WeaponClassTest, FireReturnsNullAndTouchesNothing) {
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    // Both counts are taken before the call because set-up may already have created entities or
    // logged calls; only a change would count against Fire.
    const size_t entities = zarHost::LiveEntityCount();
    const size_t calls = zarHost::CallLog().size();
    EXPECT_EQ(weapon->Fire(matrix, 3, 1.0f), nullptr);
    EXPECT_EQ(zarHost::LiveEntityCount(), entities);
    EXPECT_EQ(zarHost::CallLog().size(), calls);
    EXPECT_TRUE(zarHost::Messages().empty());
}

// The effects_loaded flag decides, not the material number. Three calls therefore give one
// precache, of material 4, and the later change to 9 leaves the list as it was.
TEST_F(WeaponClassTest, LoadEffectsPrecachesTheMaterialOnce) {
    weapon->mat_weapon = 4;
    weapon->LoadEffects();
    EXPECT_EQ(weapon->effects_loaded, 1);
    weapon->LoadEffects();
    // A material set after the precache is not precached by the weapon.
    weapon->mat_weapon = 9;
    weapon->LoadEffects();
    EXPECT_EQ(zarHost::PrecachedMaterials(), std::vector<int32_t>{4});
}

TEST_F(WeaponClassTest, GetMatAnswersTheCurrentMaterial) {
    EXPECT_EQ(weapon->GetMat(), 0);
    // GetMat has to read the member on each call, so a new material shows at once, with no
    // LoadEffects in between.
    weapon->mat_weapon = 7;
    EXPECT_EQ(weapon->GetMat(), 7);
}

// A plain TEST without the fixture, because it needs an OpenWeapon. It therefore resets the engine
// itself at both ends and has to delete the weapon.
TEST(WeaponMuzzle, SplitsTheMatrixIntoItsRowsUnchanged) {
    zarHost::Reset(1);
    OpenWeapon* const weapon = new (__FILE__, __LINE__) OpenWeapon;
    ASSERT_NE(weapon, nullptr);
    // Distinct values show which element lands where; the fourth column is never read.
    float matrix[16] = {2, 3, 4, -1, 5, 6, 7, -1, 8, 9, 10, -1, 11, 12, 13, -1};
    D3DXVECTOR3 x{}, y{}, dir{}, pos{};
    // Elements 0 to 2 go to x, 4 to 6 to y, 8 to 10 to dir and 12 to 14 to pos. A -1 in a result
    // would mean that the fourth column had been read.
    weapon->GetMuzzlePoint(matrix, x, y, dir, pos);
    EXPECT_EQ(x.x, 2.0f);
    EXPECT_EQ(x.y, 3.0f);
    EXPECT_EQ(x.z, 4.0f);
    EXPECT_EQ(y.x, 5.0f);
    EXPECT_EQ(y.y, 6.0f);
    EXPECT_EQ(y.z, 7.0f);
    EXPECT_EQ(dir.x, 8.0f);
    EXPECT_EQ(dir.y, 9.0f);
    EXPECT_EQ(dir.z, 10.0f);
    EXPECT_EQ(pos.x, 11.0f);
    EXPECT_EQ(pos.y, 12.0f);
    EXPECT_EQ(pos.z, 13.0f);

    // Unit axes with the position 1, 2, 3 in the last row. The vectors still hold the first
    // matrix's values, so each component must be overwritten, zeros included.
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    weapon->GetMuzzlePoint(identity, x, y, dir, pos);
    EXPECT_EQ(x.x, 1.0f);
    EXPECT_EQ(y.y, 1.0f);
    EXPECT_EQ(dir.z, 1.0f);
    EXPECT_EQ(x.y + x.z + y.x + y.z + dir.x + dir.y, 0.0f);
    EXPECT_EQ(pos.x, 1.0f);
    EXPECT_EQ(pos.y, 2.0f);
    EXPECT_EQ(pos.z, 3.0f);

    delete weapon;
    // Must come after the delete and before the Reset, so that it counts what the weapon itself
    // left behind. The leak report is printed only on failure.
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
    zarHost::Reset(1);
}

} // namespace
