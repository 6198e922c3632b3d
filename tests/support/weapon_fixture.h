// A plain weapon class in tracked memory on a fresh reference engine.
#ifndef ZAR_TEST_WEAPON_FIXTURE_H
#define ZAR_TEST_WEAPON_FIXTURE_H

#include "engine_fixture.h"
#include <zarq/zarWeaponClass.h>

class WeaponTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        weapon = new (__FILE__, __LINE__) zarWeaponClass;
        ASSERT_NE(weapon, nullptr);
    }
    void TearDown() override {
        delete weapon;
        EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        EngineTest::TearDown();
    }
    zarWeaponClass* weapon = nullptr;
};

#endif // ZAR_TEST_WEAPON_FIXTURE_H
