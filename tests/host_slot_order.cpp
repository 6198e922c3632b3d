// The host calls every operation through its slot in the virtual table, so the
// slot of each operation is the binary interface: a reorder in zarQHost.h must
// fail here, not in an engine. Destructors take two slots (complete and
// deleting) where they are declared.
#include <gtest/gtest.h>

#include <cstdint>

#include "slot_of.h"
#include <zarq/zarQHost.h>

namespace {

// One row of a slot table. The name is carried along just for the failure message; the check
// itself compares the slot SlotOf finds with a number written by hand, so the expected side does
// not move when the header does.
struct SlotCase {
    const char* operation;
    int slot;
    int expected;
};

// Uses EXPECT and not ASSERT, so a single run shows the whole damage: two swapped operations fail
// as two rows, while one inserted in the middle fails the rows after it, each shifted by one.
void ExpectSlots(const SlotCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(cases[i].slot, cases[i].expected) << cases[i].operation;
}

using GetParamByName = zarParam* (zarModuleClass::*)(const char*);
using GetParamByIndex = zarParam* (zarModuleClass::*)(int32_t);

// The rows run from 2 to 20 without a gap. GetParam is overloaded, so its address needs a cast to
// name one of the two functions. A virtual function added even at the end of zarModuleClass moves
// the derived classes, whose own operations start at 21.
TEST(HostSlotOrder, ModuleOperations) {
    const SlotCase cases[] = {
        {"AddParam", SlotOf(&zarModuleClass::AddParam), 2},
        {"SortParams", SlotOf(&zarModuleClass::SortParams), 3},
        {"SetModule", SlotOf(&zarModuleClass::SetModule), 4},
        {"GetModule", SlotOf(&zarModuleClass::GetModule), 5},
        {"AddRef", SlotOf(&zarModuleClass::AddRef), 6},
        {"Release", SlotOf(&zarModuleClass::Release), 7},
        {"GetRefCount", SlotOf(&zarModuleClass::GetRefCount), 8},
        {"GetParam(name)", SlotOf(static_cast<GetParamByName>(&zarModuleClass::GetParam)), 9},
        {"GetParam(index)", SlotOf(static_cast<GetParamByIndex>(&zarModuleClass::GetParam)), 10},
        {"PrintParams", SlotOf(&zarModuleClass::PrintParams), 11},
        {"Create", SlotOf(&zarModuleClass::Create), 12},
        {"Setup", SlotOf(&zarModuleClass::Setup), 13},
        {"GetName", SlotOf(&zarModuleClass::GetName), 14},
        {"GetNext", SlotOf(&zarModuleClass::GetNext), 15},
        {"SetNext", SlotOf(&zarModuleClass::SetNext), 16},
        {"PrintComments", SlotOf(&zarModuleClass::PrintComments), 17},
        {"Save", SlotOf(&zarModuleClass::Save), 18},
        {"Backup", SlotOf(&zarModuleClass::Backup), 19},
        {"backup_file", SlotOf(&zarModuleClass::backup_file), 20},
    };
    ExpectSlots(cases, sizeof cases / sizeof cases[0]);
}

// An override keeps the slot of the function it overrides, hence 6, 7 and 12 here. If its
// signature drifted from the base while it stayed virtual, it would take a new slot behind the
// inherited ones. CreateObj at 21 directly follows backup_file at 20.
TEST(HostSlotOrder, ObjectClassOperationsFollowTheModules) {
    const SlotCase cases[] = {
        {"AddRef (override)", SlotOf(&zarObjClass::AddRef), 6},
        {"Release (override)", SlotOf(&zarObjClass::Release), 7},
        {"Create (override)", SlotOf(&zarObjClass::Create), 12},
        {"CreateObj", SlotOf(&zarObjClass::CreateObj), 21},
        {"Identify", SlotOf(&zarObjClass::Identify), 22},
        {"ParamChanged", SlotOf(&zarObjClass::ParamChanged), 23},
        {"PrintInfo", SlotOf(&zarObjClass::PrintInfo), 24},
        {"LoadData", SlotOf(&zarObjClass::LoadData), 25},
        {"SaveData", SlotOf(&zarObjClass::SaveData), 26},
        {"GetDataSize", SlotOf(&zarObjClass::GetDataSize), 27},
        {"GetClassID", SlotOf(&zarObjClass::GetClassID), 28},
        {"SetClassID", SlotOf(&zarObjClass::SetClassID), 29},
    };
    ExpectSlots(cases, sizeof cases / sizeof cases[0]);
}

// Identify is an override of the object class's slot 22 and Create of the module's slot 12. Fire
// takes 30, the first number after SetClassID at 29.
TEST(HostSlotOrder, WeaponOperationsFollowTheObjectClasses) {
    const SlotCase cases[] = {
        {"Identify (override)", SlotOf(&zarWeaponClass::Identify), 22},
        {"Create (override)", SlotOf(&zarWeaponClass::Create), 12},
        {"Fire", SlotOf(&zarWeaponClass::Fire), 30},
        {"Explode", SlotOf(&zarWeaponClass::Explode), 31},
        {"LoadEffects", SlotOf(&zarWeaponClass::LoadEffects), 32},
        {"GetMat", SlotOf(&zarWeaponClass::GetMat), 33},
    };
    ExpectSlots(cases, sizeof cases / sizeof cases[0]);
}

// zarObj has a table of its own, so counting starts again at 2. Names shared with zarObjClass mean
// nothing for the slot: LoadData is 4 here and 25 there.
TEST(HostSlotOrder, ObjectOperations) {
    const SlotCase cases[] = {
        {"GetName", SlotOf(&zarObj::GetName), 2},
        {"GetClass", SlotOf(&zarObj::GetClass), 3},
        {"LoadData", SlotOf(&zarObj::LoadData), 4},
        {"SaveData", SlotOf(&zarObj::SaveData), 5},
        {"GetDataSize", SlotOf(&zarObj::GetDataSize), 6},
        {"LoadData_2", SlotOf(&zarObj::LoadData_2), 7},
        {"SaveData_2", SlotOf(&zarObj::SaveData_2), 8},
        {"GetDataSize_2", SlotOf(&zarObj::GetDataSize_2), 9},
    };
    ExpectSlots(cases, sizeof cases / sizeof cases[0]);
}

// Much of this is checked by compiling: the typed null needs the function type to exist. The
// versions have lower bounds, so raising one does not break the test.
TEST(HostSlotOrder, EntryPointAndVersionsAreDeclared) {
    const zarCreateObjClassFn none = nullptr;
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(ZARQ_CREATE_OBJ_CLASS_SYMBOL, "CreateObjClass");
    EXPECT_GE(ZARQ_ABI_VERSION, 1);
    EXPECT_GE(ZARQ_VERSION_MAJOR, 1);
    EXPECT_GE(ZARQ_VERSION_MINOR, 0);
    EXPECT_GE(ZARQ_VERSION_PATCH, 0);
}

} // namespace
