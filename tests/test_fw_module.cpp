// Modules: the parameter list (growth, order, look-up, printing), set-up,
// references and destruction.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "engine_fixture.h"
#include "scripted_heap.h"
#include <zarq/zarQModule.h>

namespace {

using zarHost::TrackerEvent;

// Exercises a module's parameter list, its set-up texts, its reference count and its destruction.
// The fixture allocates a module from a scripted heap that logs requests and can be told to fail,
// while the host's tracker logs the same memory as events; tests compare the two logs with the
// list's state. A module owns the records added to it and the array that holds them, so deleting
// it must free both. Tests that delete the module themselves first clear the fixture's pointer.
const char kModuleSource[] = "CODE/_INCLUDE/zarQModule.cpp";

// The destructor deletes the records and the array, so a member-wise copy would free both twice.
static_assert(!std::is_copy_constructible_v<zarModuleClass> && !std::is_copy_assignable_v<zarModuleClass>,
              "two modules must never share one parameter list");

// A record that counts its destruction.
struct CountedParam : zarParam {
    CountedParam(const char* param_name, int32_t* bound, int* death_count)
        : zarParam(param_name, bound, -1), deaths(death_count) {}
    // Runs when the record is deleted through a zarParam pointer, which is how the module deletes
    // it; the counter therefore has to outlive the record.
    ~CountedParam() override { ++*deaths; }
    int* deaths;
};

// Counts SortParams calls so that Create can be seen to call it virtually.
struct SortCounter : zarModuleClass {
    // Forwards to the base so that the list is really sorted as well as counted.
    void SortParams() override {
        ++sorts;
        zarModuleClass::SortParams();
    }
    int sorts = 0;
};

// Gives each test a fresh module whose own allocation is already in the heap and tracker logs.
class ModuleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The scripted heap must be in place before the module is created, so that the module's
        // block comes from it and can go back to it in TearDown.
        scripted_heap::Install();
        // This form of new goes through the tracker with a file and line and can yield null, hence
        // the check that follows.
        module = new (__FILE__, __LINE__) zarModuleClass;
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        // Deleting comes before Uninstall because the block belongs to the scripted heap. Tests
        // that have already deleted the module leave null here, which delete ignores.
        delete module;
        scripted_heap::Uninstall();
        EngineTest::TearDown();
    }
    // Registers int records with these names, all bound to one value.
    void AddInts(const std::vector<const char*>& names) {
        // Ownership of each record passes to the module, so nothing here deletes them.
        for (const char* n : names) module->AddParam(NewIntParam(n, &value, -1));
    }
    // Lists the names in stored order, with a placeholder for null records so that positions stay
    // visible.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < module->param_count; ++i)
            names.push_back(module->params[i] ? module->params[i]->name : "(null)");
        return names;
    }
    zarModuleClass* module = nullptr;
    int32_t value = 10;
};

// Only class_id and flags start at 1; the pointers, counts and texts are expected to be zero or
// empty.
TEST_F(ModuleTest, ConstructorSetsItsFieldsAndLeavesTheZeroedRest) {
    EXPECT_EQ(module->class_id, 1u);
    EXPECT_EQ(module->params, nullptr);
    EXPECT_EQ(module->param_count, 0);
    EXPECT_EQ(module->flags, 1u);
    EXPECT_EQ(module->ref_count, 0);
    EXPECT_STREQ(module->GetName(), "");
    EXPECT_STREQ(module->GetModule(), "");
    EXPECT_STREQ(module->file, "");
    EXPECT_EQ(module->GetNext(), nullptr);
}

TEST_F(ModuleTest, ListGrowsByTensInTrackedMemory) {
    scripted_heap::Install(); // forget the module's own allocation
    // The module's allocation event from SetUp carries this test's file name and would fail the
    // file check below.
    zarHost::Reset(1);
    std::vector<zarParam*> added;
    for (int i = 0; i < 21; ++i) {
        added.push_back(NewIntParam(("p" + std::to_string(i)).c_str(), &value, -1));
        module->AddParam(added.back());
    }
    const auto& requests = scripted_heap::S().requests;
    // Three requests for 21 records also show that the records themselves do not come from this
    // heap; only the array does.
    ASSERT_EQ(requests.size(), 3u); // at the 1st, 11th and 21st record
    EXPECT_EQ(requests[0].bytes, 10 * sizeof(zarParam*));
    EXPECT_EQ(requests[1].bytes, 20 * sizeof(zarParam*));
    EXPECT_EQ(requests[2].bytes, 30 * sizeof(zarParam*));
    EXPECT_EQ(module->params, requests[2].block);
    // Each old array went back to tracked memory after the move.
    const auto& releases = scripted_heap::S().releases;
    // Two arrays are released for three requests: the third is still the module's list.
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].block, requests[0].block);
    EXPECT_EQ(releases[1].block, requests[1].block);

    for (const auto& e : zarHost::TrackerEvents()) {
        if (e.kind == TrackerEvent::Alloc) {
            EXPECT_EQ(e.file, kModuleSource);
        }
    }
    ASSERT_EQ(module->param_count, 21);
    // Order of adding must survive both moves to a larger array.
    for (int32_t i = 0; i < 21; ++i) EXPECT_EQ(module->GetParam(i), added[static_cast<size_t>(i)]);
}

TEST_F(ModuleTest, FailedGrowthLeavesTheListAsItWasAndUsable) {
    int deaths = 0;
    // Ten records fill the first array exactly, so the next one forces growth to 20.
    for (int i = 0; i < 10; ++i) module->AddParam(NewIntParam(("p" + std::to_string(i)).c_str(), &value, -1));
    zarParam** const list = module->params;

    scripted_heap::FailFromNow(true);
    module->AddParam(new CountedParam("lost", &value, &deaths));
    EXPECT_EQ(module->param_count, 10);
    EXPECT_EQ(module->params, list);
    EXPECT_EQ(deaths, 1); // the record that could not be held is not leaked
    ASSERT_FALSE(zarHost::TrackerEvents().empty());
    // This refers to an entry in the tracker's log, so it is read before the next AddParam adds
    // more events.
    const TrackerEvent& failed = zarHost::TrackerEvents().back();
    EXPECT_EQ(failed.kind, TrackerEvent::AllocFailed);
    EXPECT_EQ(failed.bytes, 20 * sizeof(zarParam*));
    EXPECT_EQ(failed.file, kModuleSource);
    EXPECT_EQ(module->GetParam("p9"), module->GetParam(9));

    scripted_heap::FailFromNow(false);
    // With memory back, the same growth is tried again and succeeds; the lost record left no gap,
    // so this one lands at index 10.
    module->AddParam(NewIntParam("later", &value, -1));
    EXPECT_EQ(module->param_count, 11);
    EXPECT_STREQ(module->GetParam(10)->name, "later");
    EXPECT_STREQ(module->GetParam(0)->name, "p0");
}

TEST_F(ModuleTest, FailedFirstGrowthLeavesAnEmptyList) {
    int deaths = 0;
    scripted_heap::FailFromNow(true);
    module->AddParam(new CountedParam("lost", &value, &deaths));
    EXPECT_EQ(module->param_count, 0);
    EXPECT_EQ(module->params, nullptr);
    EXPECT_EQ(deaths, 1);
    // With a null array and a count of 0, printing, sorting and look-up must all stop at the
    // count.
    module->PrintParams();
    module->SortParams();
    EXPECT_EQ(module->GetParam(0), nullptr);
}

TEST_F(ModuleTest, IndexLookUpKeepsToTheList) {
    EXPECT_EQ(module->GetParam(0), nullptr);
    AddInts({"a", "b"});
    // Valid indices are 0 to param_count - 1, here 0 and 1; both sides of that range give null.
    EXPECT_EQ(module->GetParam(-1), nullptr);
    EXPECT_EQ(module->GetParam(2), nullptr);
    EXPECT_STREQ(module->GetParam(1)->name, "b");
}

TEST_F(ModuleTest, NameLookUpIgnoresCaseAndTakesTheFirstMatch) {
    AddInts({"speed", "damage", "Damage"});
    zarParam* const first = module->GetParam(1);
    EXPECT_EQ(module->GetParam("DAMAGE"), first);
    EXPECT_EQ(module->GetParam("damage"), first);
    // Names must match over their whole length: neither a prefix nor a longer name finds "damage".
    EXPECT_EQ(module->GetParam("dam"), nullptr);
    EXPECT_EQ(module->GetParam("damages"), nullptr);
    EXPECT_EQ(module->GetParam(""), nullptr);
}

TEST_F(ModuleTest, NullRecordsAreStoredAndSkipped) {
    module->AddParam(nullptr);
    AddInts({"damage"});
    module->AddParam(nullptr);
    EXPECT_EQ(module->param_count, 3);
    EXPECT_EQ(module->GetParam(0), nullptr);
    EXPECT_STREQ(module->GetParam("damage")->name, "damage");
    EXPECT_EQ(module->GetParam("nothing"), nullptr);

    module->PrintParams();
    // The number is the position in the list counted from 1, null records included, so the record
    // at index 1 prints as 2.
    EXPECT_EQ(ConsoleTexts(), std::vector<std::string>({"\n 2: damage = 10"}));

    module->SortParams();
    // Sorting puts null records last instead of comparing their names.
    EXPECT_EQ(Names(), std::vector<std::string>({"damage", "(null)", "(null)"}));
}

TEST_F(ModuleTest, SortOrdersNamesCaseBlind) {
    AddInts({"spread", "size_var", "zeta", "Size", "a_b", "a1", "ab", "_x", "9"});
    module->SortParams();
    // The underscore's place shows that letters compare as lower case: it lies between 'Z' and 'a'
    // in ASCII, so a_b comes before ab. Folding to upper case would reverse them. A name that is a
    // prefix of another, such as Size, comes first.
    EXPECT_EQ(Names(), std::vector<std::string>({"9", "_x", "a1", "a_b", "ab", "Size", "size_var", "spread", "zeta"}));
}

TEST_F(ModuleTest, SortKeepsEveryRecordOfEqualNames) {
    int32_t other = 2;
    module->AddParam(NewIntParam("b", &value, -1));
    module->AddParam(NewIntParam("A", &value, -1));
    module->AddParam(NewIntParam("a", &other, -1));
    zarParam* const upper = module->GetParam(1);
    zarParam* const lower = module->GetParam(2);
    module->SortParams();
    EXPECT_STREQ(module->GetParam(2)->name, "b");
    const zarParam* firsts[] = {module->GetParam(0), module->GetParam(1)};
    // The sort need not be stable, so either order of the two equal names passes; what matters is
    // that neither record is lost or doubled.
    EXPECT_TRUE((firsts[0] == upper && firsts[1] == lower) || (firsts[0] == lower && firsts[1] == upper));
}

TEST_F(ModuleTest, SortAndPrintOnAnEmptyModuleDoNothing) {
    module->SortParams();
    module->PrintParams();
    EXPECT_EQ(module->params, nullptr);
    EXPECT_TRUE(ConsoleTexts().empty());
}

TEST_F(ModuleTest, PrintParamsWritesOneLinePerRecord) {
    float speed = 0.5f;
    char sound[16] = "";
    module->AddParam(NewIntParam("damage", &value, -1));
    module->AddParam(NewFloatParam("speed", &speed, -1));
    module->AddParam(new zarParam("flame_sound", sound, -1));
    for (int i = 4; i <= 10; ++i) AddInts({("p" + std::to_string(i)).c_str()});
    module->PrintParams();
    std::vector<std::string> expected = {"\n 1: damage = 10", "\n 2: speed = 0.50000", "\n 3: flame_sound = "};
    for (int i = 4; i <= 9; ++i) expected.push_back("\n " + std::to_string(i) + ": p" + std::to_string(i) + " = 10");
    // Numbers are padded to two places, so the tenth line loses the space the others have. Floats
    // print with five decimals.
    expected.push_back("\n10: p10 = 10");
    EXPECT_EQ(ConsoleTexts(), expected);
}

TEST_F(ModuleTest, CreateSortsOnlyWhenTheFlagIsSet) {
    SortCounter* counter = new (__FILE__, __LINE__) SortCounter;
    ASSERT_NE(counter, nullptr);
    for (const char* n : {"b", "a"}) counter->AddParam(NewIntParam(n, &value, -1));

    // The constructor sets flags to 1, so the unsorted case has to clear them first.
    counter->flags = 0;
    EXPECT_EQ(counter->Create(), 0);
    EXPECT_EQ(counter->sorts, 0);
    EXPECT_STREQ(counter->GetParam(0)->name, "b");

    counter->flags = ZAR_MODULE_SORT;
    // Calling through the base type shows that Create reaches the override, and the delete below
    // must reach the derived destructor.
    zarModuleClass* as_module = counter;
    EXPECT_EQ(as_module->Create(), 0);
    EXPECT_EQ(counter->sorts, 1);
    EXPECT_STREQ(counter->GetParam(0)->name, "a");
    delete as_module;
}

TEST_F(ModuleTest, SetupCopiesTextsAndChainsClassIds) {
    zarModuleClass* next = new (__FILE__, __LINE__) zarModuleClass;
    ASSERT_NE(next, nullptr);
    next->class_id = 5;
    module->Setup("flamer", "weapons/flamer.txt", "weapons", next);
    EXPECT_STREQ(module->GetName(), "flamer");
    EXPECT_STREQ(module->file, "weapons/flamer.txt");
    EXPECT_STREQ(module->GetModule(), "weapons");
    EXPECT_EQ(module->GetNext(), next);
    // The id is one more than that of the next class: 5 + 1 = 6.
    EXPECT_EQ(module->class_id, 6u);
    EXPECT_EQ(module->GetName(), module->name); // the field itself, not a copy
    EXPECT_EQ(module->GetModule(), module->module);

    // The module does not own its successor, so the test unlinks it before deleting it.
    module->SetNext(nullptr);
    EXPECT_EQ(module->GetNext(), nullptr);
    delete next;
}

// With no successor there is no id to count from, and the constructor's 1 stays.
TEST_F(ModuleTest, SetupWithoutNextKeepsTheClassId) {
    module->Setup("a", "b", "c", nullptr);
    EXPECT_EQ(module->class_id, 1u);
}

TEST_F(ModuleTest, TextsAreCutToTheirFields) {
    const std::string long_text(400, 't');
    module->Setup(long_text.c_str(), long_text.c_str(), long_text.c_str(), nullptr);
    // Each text keeps one place for its terminator: 63 characters for name and module, 255 for
    // file.
    EXPECT_EQ(std::string(module->GetName()), long_text.substr(0, 63));
    EXPECT_EQ(std::string(module->GetModule()), long_text.substr(0, 63));
    EXPECT_EQ(std::string(module->file), long_text.substr(0, 255));
    module->SetModule("weapons");
    EXPECT_STREQ(module->GetModule(), "weapons");
    EXPECT_EQ(module->GetNext(), nullptr); // the fields after the texts are untouched
}

TEST_F(ModuleTest, TextsMayComeFromTheModulesOwnFields) {
    module->Setup("flamer", "weapons/flamer.txt", "weapons", nullptr);
    // A host renaming a class passes back what it read; a field may also be
    // given a tail of itself.
    module->Setup(module->GetName(), module->file, module->GetModule(), nullptr);
    EXPECT_STREQ(module->GetName(), "flamer");
    EXPECT_STREQ(module->file, "weapons/flamer.txt");
    EXPECT_STREQ(module->GetModule(), "weapons");
    // Source and destination overlap here, so the copy must neither clear the field first nor
    // overwrite characters it has yet to read.
    module->SetModule(module->GetModule() + 3);
    EXPECT_STREQ(module->GetModule(), "pons");
}

TEST_F(ModuleTest, ReferencesCountWithoutFreeing) {
    module->AddRef();
    module->AddRef();
    EXPECT_EQ(module->GetRefCount(), 2);
    module->Release();
    module->Release();
    module->Release();
    // The count goes 2, 1, 0, -1: Release neither stops at zero nor deletes the module, whose
    // lifetime stays with its creator.
    EXPECT_EQ(module->GetRefCount(), -1);
    EXPECT_EQ(zarHost::TrackerOutstanding(), 1u); // the module is still there
}

TEST_F(ModuleTest, DeletionFreesRecordsThenTheListThenTheModule) {
    int deaths = 0;
    for (int i = 0; i < 12; ++i) module->AddParam(new CountedParam("p", &value, &deaths));
    module->AddParam(nullptr);
    zarParam** const list = module->params;
    zarModuleClass* const doomed = module;
    module = nullptr;
    // Growing to 12 records has already released one array, so only events after this mark belong
    // to the deletion.
    const size_t before = zarHost::TrackerEvents().size();

    delete doomed;
    // The null thirteenth record is skipped, and the value the records are bound to is left alone.
    EXPECT_EQ(deaths, 12);
    EXPECT_EQ(value, 10);
    const auto& events = zarHost::TrackerEvents();
    // Only the array and the module are tracked blocks. The array goes first, because the module's
    // own block is released after its destructor has run.
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events[before].kind, TrackerEvent::Free);
    EXPECT_EQ(events[before].block, static_cast<void*>(list));
    EXPECT_EQ(events[before + 1].kind, TrackerEvent::Free);
    EXPECT_EQ(events[before + 1].block, static_cast<void*>(doomed));
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u);
}

TEST_F(ModuleTest, DeletingAnEmptyModuleFreesOnlyItself) {
    zarModuleClass* const doomed = module;
    module = nullptr;
    delete doomed;
    // Event 0 is the allocation from SetUp; with no array ever made, the module's own release is
    // the only other one.
    ASSERT_EQ(zarHost::TrackerEvents().size(), 2u);
    EXPECT_EQ(zarHost::TrackerEvents()[1].block, static_cast<void*>(doomed));
}

} // namespace
