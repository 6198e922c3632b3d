// The flamer adds one operation to the weapon interface, at its end; the
// host-side slot test pins everything before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "slot_of.h"
#include "wpFlamer.h"

namespace {

TEST(FlamerSlots, OverridesStayInTheirBaseSlotsAndDestroyParticlesComesLast) {
    EXPECT_EQ(SlotOf(&zarFlamerClass::AddRef), 6);
    EXPECT_EQ(SlotOf(&zarFlamerClass::Release), 7);
    EXPECT_EQ(SlotOf(&zarFlamerClass::Create), 12);
    EXPECT_EQ(SlotOf(&zarFlamerClass::ParamChanged), 23);
    EXPECT_EQ(SlotOf(&zarFlamerClass::Fire), 30);
    EXPECT_EQ(SlotOf(&zarFlamerClass::DestroyParticles), 34);
    EXPECT_EQ(SlotOf(&zarBlockPool::Free), 2);
}

TEST(FlamerSlots, FactoryHasTheHostsEntryPointType) {
    EXPECT_TRUE((std::is_same<decltype(&CreateObjClass), zarCreateObjClassFn>::value));
}

} // namespace
