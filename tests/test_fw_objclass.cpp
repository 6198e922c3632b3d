// Object classes and objects: references, the first-reference console line,
// tracked objects and the class's small operations.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "engine_fixture.h"
#include "scripted_heap.h"
#include <zarq/zarQObjClass.h>

namespace {

using zarHost::TrackerEvent;

// Checks that object classes count the objects made from them, announce the first reference on the
// console and act as plain modules otherwise. CreateObj allocates a tracked object that takes a
// reference on its class, and deleting the object drops it, so objects must be deleted before
// their class. The fixture's class counts both operations and passes them on, which lets tests
// compare calls made with the resulting reference count. Console texts and tracker events gathered
// since set-up serve as evidence for the rest.
static_assert(!std::is_copy_constructible_v<zarObjClass> && !std::is_copy_assignable_v<zarObjClass> &&
                  !std::is_copy_constructible_v<zarObj> && !std::is_copy_assignable_v<zarObj>,
              "a copy would release references it never took");

// Counts the reference operations reached through the virtual table.
struct CountingClass : zarObjClass {
    // Passing the call on keeps the real reference count and the console line working.
    void AddRef() override {
        ++add_refs;
        zarObjClass::AddRef();
    }
    void Release() override {
        ++releases;
        zarObjClass::Release();
    }
    // These two are running totals that never go down, unlike the class's own reference count.
    int add_refs = 0;
    int releases = 0;
};

// Supplies a named class with no references, allocated from the scripted heap.
class ObjClassTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        scripted_heap::Install();
        obj_class = new (__FILE__, __LINE__) CountingClass;
        ASSERT_NE(obj_class, nullptr);
        // The name set here is the one that appears in the console line and as each object's name.
        obj_class->Setup("flamer", "flamer.txt", "weapons", nullptr);
    }
    // The class returns its block before the scripted heap is removed.
    void TearDown() override {
        delete obj_class;
        scripted_heap::Uninstall();
        EngineTest::TearDown();
    }
    // Picks out the first-reference lines, so a test can count them apart from other console
    // output.
    static std::vector<std::string> CreatingLines() {
        std::vector<std::string> lines;
        for (const auto& text : ConsoleTexts())
            if (text.find("Creating object") != std::string::npos) lines.push_back(text);
        return lines;
    }
    CountingClass* obj_class = nullptr;
};

TEST_F(ObjClassTest, FirstReferencePrintsTheCreatingLine) {
    zarObj* a = obj_class->CreateObj();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ConsoleTexts(), std::vector<std::string>({"\n  Creating object: 'flamer'"}));
    EXPECT_EQ(obj_class->GetRefCount(), 1);

    zarObj* b = obj_class->CreateObj();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ConsoleTexts().size(), 1u);
    EXPECT_EQ(obj_class->GetRefCount(), 2);

    delete a;
    delete b;
    EXPECT_EQ(obj_class->GetRefCount(), 0);
    zarObj* c = obj_class->CreateObj();
    ASSERT_NE(c, nullptr);
    // The line belongs to each step from 0 to 1, not to the class's lifetime: once a and b are
    // gone, c prints it again.
    EXPECT_EQ(CreatingLines().size(), 2u);
    delete c;
}

TEST_F(ObjClassTest, HostReferenceAloneAlsoPrintsTheLine) {
    obj_class->AddRef();
    obj_class->AddRef();
    EXPECT_EQ(ConsoleTexts(), std::vector<std::string>({"\n  Creating object: 'flamer'"}));
    obj_class->Release();
    obj_class->Release();
    obj_class->Release();
    EXPECT_EQ(obj_class->GetRefCount(), -1);
    // The count is allowed to go below zero, and only a step that starts at 0 prints. Here the
    // total stays at the one line from the first AddRef.
    obj_class->AddRef(); // from -1 to 0 is not the first reference
    EXPECT_EQ(CreatingLines().size(), 1u);
}

TEST_F(ObjClassTest, ObjectsTakeAndDropReferencesThroughTheVirtualTable) {
    zarObj* obj = obj_class->CreateObj();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj_class->add_refs, 1);
    EXPECT_EQ(obj->GetClass(), obj_class);
    delete obj;
    EXPECT_EQ(obj_class->releases, 1);
    EXPECT_EQ(obj_class->GetRefCount(), 0);
}

TEST_F(ObjClassTest, ObjectsLiveInTrackedMemoryTaggedWithTheFramework) {
    // SetUp has already logged the class's own allocation, so events are counted from here.
    const size_t before = zarHost::TrackerEvents().size();
    zarObj* obj = obj_class->CreateObj();
    ASSERT_NE(obj, nullptr);
    const auto& events = zarHost::TrackerEvents();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events[before].kind, TrackerEvent::Alloc);
    EXPECT_EQ(events[before].block, static_cast<void*>(obj));
    // The file is the framework's and not this test's, because the allocation happens inside
    // CreateObj.
    EXPECT_EQ(events[before].file, "CODE/_INCLUDE/zarQObjClass.cpp");
    EXPECT_GT(events[before].line, 0);
    EXPECT_EQ(scripted_heap::S().requests.back().bytes, sizeof(zarObj));

    delete obj;
    // The name events refers to the live log, so it now includes the release without being fetched
    // again.
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events[before + 1].kind, TrackerEvent::Free);
    EXPECT_EQ(events[before + 1].block, static_cast<void*>(obj));
}

TEST_F(ObjClassTest, FailedCreateObjTakesNoReference) {
    scripted_heap::FailFromNow(true);
    // A failed allocation must leave no trace on the class: no AddRef call, no count and no
    // console line, so the caller has nothing to undo.
    EXPECT_EQ(obj_class->CreateObj(), nullptr);
    EXPECT_EQ(obj_class->GetRefCount(), 0);
    EXPECT_EQ(obj_class->add_refs, 0);
    EXPECT_TRUE(ConsoleTexts().empty());
    ASSERT_FALSE(zarHost::TrackerEvents().empty());
    EXPECT_EQ(zarHost::TrackerEvents().back().kind, TrackerEvent::AllocFailed);
    EXPECT_EQ(zarHost::TrackerEvents().back().bytes, sizeof(zarObj));
    EXPECT_EQ(zarHost::TrackerEvents().back().file, "CODE/_INCLUDE/zarQObjClass.cpp");
}

TEST_F(ObjClassTest, ObjectNameFollowsTheClass) {
    zarObj* obj = obj_class->CreateObj();
    ASSERT_NE(obj, nullptr);
    EXPECT_STREQ(obj->GetName(), "flamer");
    obj_class->Setup("torch", "torch.txt", "weapons", nullptr);
    EXPECT_STREQ(obj->GetName(), "torch");
    // Equal pointers show that the object holds no name of its own, so renaming the class renames
    // existing objects at once.
    EXPECT_EQ(obj->GetName(), obj_class->GetName());
    delete obj;
}

TEST_F(ObjClassTest, ClassIdIgnoresZero) {
    EXPECT_EQ(obj_class->GetClassID(), 1u);
    obj_class->SetClassID(7);
    EXPECT_EQ(obj_class->GetClassID(), 7u);
    // Zero is refused and the previous id stays, so this setter cannot reset an id to 0.
    obj_class->SetClassID(0);
    EXPECT_EQ(obj_class->GetClassID(), 7u);
    EXPECT_EQ(obj_class->class_id, 7u);
}

TEST_F(ObjClassTest, BaseClassIsOfNoTypeAndHasNoData) {
    // The base answers 0 to whatever it is asked here, even to the class's own name and its type
    // name.
    for (const char* type : {"", "weapon", "flamer", "zarObjClass"}) EXPECT_EQ(obj_class->Identify(type), 0) << type;
    EXPECT_EQ(obj_class->GetDataSize(), 0u);
    zarObj* obj = obj_class->CreateObj();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetDataSize(), 0u);
    EXPECT_EQ(obj->GetDataSize_2(), 0u);
    // The data hooks leave cursor and buffer alone.
    uint8_t buffer[4] = {1, 2, 3, 4};
    uint8_t* cursor = buffer;
    // Object hooks take the address of a cursor, which they could advance, while the class hooks
    // below take the buffer itself. In the base neither moves nor writes anything.
    obj->LoadData(&cursor);
    obj->SaveData(&cursor);
    obj->LoadData_2(&cursor);
    obj->SaveData_2(&cursor);
    obj_class->LoadData(buffer);
    obj_class->SaveData(buffer);
    obj_class->PrintInfo();
    obj_class->ParamChanged(nullptr);
    EXPECT_EQ(cursor, buffer);
    // The sum 1 + 2 + 3 + 4 = 10 stands for the untouched contents.
    EXPECT_EQ(buffer[0] + buffer[1] + buffer[2] + buffer[3], 10);
    delete obj;
    EXPECT_EQ(CreatingLines().size(), 1u);
    EXPECT_EQ(ConsoleTexts().size(), 1u); // PrintInfo printed nothing
}

TEST_F(ObjClassTest, CreateSortsLikeAModule) {
    int32_t v = 0;
    obj_class->AddParam(NewIntParam("b", &v, -1));
    obj_class->AddParam(NewIntParam("a", &v, -1));
    // No flag is set here, so this also shows that a class sorts its parameters by default.
    EXPECT_EQ(obj_class->Create(), 0);
    EXPECT_STREQ(obj_class->GetParam(0)->name, "a");
}

} // namespace
