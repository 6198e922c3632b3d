// The built plug-in loaded as a host loads it: dlopen, CreateObjClass, then
// nothing but virtual operations and the parameter records.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine_fixture.h"
#include "read_file.h"
#include <zarq/zarQHost.h>

namespace {

// Tag the plug-in puts on the class's storage.
const char* const kSourceTag = "CODE/WEAPONS/wpFlamer/wpFlamer";

// The host's own case-blind name order, to check the sorted list.
int CompareNames(const char* a, const char* b) {
    // The loop ends at the first difference or at a shared end. A name that is a prefix of another
    // sorts first, because its terminator is compared with a real character: "shader" against
    // "shader1" gives 0 - 49.
    for (;; ++a, ++b) {
        // The casts matter because tolower is undefined for negative values other than EOF, and
        // plain char may be signed.
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

} // namespace

// Gives every test a freshly loaded library and one new class that has not been set up. The
// teardown order matters: references go before the class, and the class goes before the library
// that holds its code.
class HostPluginTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        plugin = zarHost::LoadPlugin(WP_FLAMER_SO);
        // A fatal failure here skips the test body, but gtest still calls TearDown, which is why
        // that checks the weapon for null.
        ASSERT_NE(plugin.library, nullptr) << plugin.error;
        ASSERT_NE(plugin.create_obj_class, nullptr);
        weapon = static_cast<zarWeaponClass*>(plugin.create_obj_class());
        ASSERT_NE(weapon, nullptr);
    }
    void TearDown() override {
        // The pointer is null if SetUp stopped early or if the test deleted the class itself.
        // References that a test left behind are released before the delete.
        if (weapon != nullptr) {
            zarHost::DestroyAllEntities();
            while (weapon->GetRefCount() > 0) weapon->Release();
            delete weapon;
        }
        // Counted after the delete, since the class's own storage is tracked too, and before the
        // unload.
        EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        zarHost::UnloadPlugin(plugin);
        EngineTest::TearDown();
    }

    // Writes a text through a string record, as a host does.
    static void WriteText(zarParam* param, const char* text) {
        ASSERT_NE(param, nullptr);
        // The cast below is right only for a string record; for the other kinds, value points to a
        // number.
        ASSERT_EQ(param->kind, PARAM_STRING);
        std::strcpy(static_cast<char*>(param->value), text);
    }
    static std::string TempPath(const char* leaf) {
        // The running test's name is part of the path, so tests that use the same leaf do not
        // share a file. It is null outside a running test, so this may be called only from within
        // one.
        const ::testing::TestInfo* const info = ::testing::UnitTest::GetInstance()->current_test_info();
        return ::testing::TempDir() + info->name() + "_" + leaf;
    }

    zarHost::Plugin plugin{};
    zarWeaponClass* weapon = nullptr;
};

TEST_F(HostPluginTest, FactoryTagsTheClassStorage) {
    // The class must be the first block the tracker saw, so any tracked allocation made earlier in
    // the fixture would break the checks on event 0.
    const auto& tracker = zarHost::TrackerEvents();
    ASSERT_FALSE(tracker.empty());
    EXPECT_EQ(tracker[0].kind, zarHost::TrackerEvent::Alloc);
    EXPECT_EQ(tracker[0].block, static_cast<void*>(weapon));
    EXPECT_EQ(tracker[0].file, kSourceTag);
    EXPECT_EQ(zarHost::GetVar("n_LocalOnly"), 0);
}

TEST_F(HostPluginTest, SetupAndCreateGiveANamedSortedList) {
    weapon->Setup("flamer", "flamer.txt", "weapons", nullptr);
    EXPECT_STREQ(weapon->GetName(), "flamer");
    EXPECT_STREQ(weapon->GetModule(), "weapons");
    EXPECT_EQ(weapon->GetNext(), nullptr);
    EXPECT_EQ(weapon->Create(), 0);

    int32_t n = 0;
    while (weapon->GetParam(n) != nullptr) ++n;
    EXPECT_EQ(n, 57);
    // The comparison is strict, so it also rules out two names that differ only in case.
    for (int32_t i = 1; i < n; ++i) {
        EXPECT_LT(CompareNames(weapon->GetParam(i - 1)->name, weapon->GetParam(i)->name), 0) << i;
    }

    // The first two entries ask in a different case and must still get the record under its stored
    // spelling.
    const struct {
        const char* ask;
        const char* name;
        int32_t kind;
    } lookups[] = {{"SIZE", "size", PARAM_FLOAT},
                   {"Shader4", "shader4", PARAM_STRING},
                   {"max_particles", "max_particles", PARAM_INT},
                   {"dlight_color", "dlight_color", PARAM_COLOR},
                   {"damage", "damage", PARAM_INT}};
    for (const auto& l : lookups) {
        const zarParam* const param = weapon->GetParam(l.ask);
        ASSERT_NE(param, nullptr) << l.ask;
        EXPECT_STREQ(param->name, l.name);
        EXPECT_EQ(param->kind, l.kind);
        EXPECT_EQ(param->extra, -1);
    }
    // The value is an untyped pointer, so each cast has to agree with the record's kind.
    EXPECT_EQ(*static_cast<float*>(weapon->GetParam("size")->value), 10.0f);
    EXPECT_EQ(*static_cast<int32_t*>(weapon->GetParam("max_particles")->value), 1000);
    EXPECT_EQ(*static_cast<uint32_t*>(weapon->GetParam("dlight_color")->value), 0xFFFFFFFFu);
    EXPECT_EQ(*static_cast<float*>(weapon->GetParam("frozen_ang_coeff")->value), 0.2f);
    EXPECT_EQ(weapon->GetParam("no_such_param"), nullptr);
}

TEST_F(HostPluginTest, IdentifiesAsAWeapon) {
    EXPECT_EQ(weapon->Identify("weapon"), 1);
    EXPECT_EQ(weapon->Identify("WeApOn"), 1);
    EXPECT_EQ(weapon->Identify("flamer"), 0);
}

TEST_F(HostPluginTest, PrintParamsWritesOneLinePerRecord) {
    weapon->Setup("flamer", "flamer.txt", "weapons", nullptr);
    weapon->Create();
    // Setup and Create may already have written to the console, so the lines are counted from
    // here.
    const size_t before = zarHost::ConsoleLines().size();
    weapon->PrintParams();
    const auto& lines = zarHost::ConsoleLines();
    // This has to be fatal, because the loop below indexes 57 lines.
    ASSERT_EQ(lines.size() - before, 57u);
    EXPECT_EQ(lines[before].text, "\n 1: ang_speed = 1.00000"); // counted from 1
    for (size_t i = 0; i < 57; ++i) {
        const zarParam* const param = weapon->GetParam(static_cast<int32_t>(i));
        char head[96];
        // The number is padded to two places: record 1 starts with "\n 1: " and record 10 with
        // "\n10: ".
        std::snprintf(head, sizeof head, "\n%2d: %s = ", static_cast<int>(i + 1), param->name);
        EXPECT_EQ(lines[before + i].text.rfind(head, 0), 0u) << lines[before + i].text;
        if (std::strcmp(param->name, "shader1") == 0) {
            EXPECT_EQ(lines[before + i].text, head); // an empty value ends the line
        }
    }
}

TEST_F(HostPluginTest, ClassOperationsSitInTheirSlots) {
    weapon->SetClassID(42);
    EXPECT_EQ(weapon->GetClassID(), 42u);
    // Zero is not taken as an ID, so the earlier 42 must remain.
    weapon->SetClassID(0);
    EXPECT_EQ(weapon->GetClassID(), 42u);

    *static_cast<int32_t*>(weapon->GetParam("mat_weapon")->value) = 7;
    EXPECT_EQ(weapon->GetMat(), 7);
    EXPECT_EQ(weapon->GetDataSize(), 0u);

    // A second class chained after the first takes the next class ID.
    zarWeaponClass* const second = static_cast<zarWeaponClass*>(plugin.create_obj_class());
    ASSERT_NE(second, nullptr);
    second->Setup("flamer2", "flamer2.txt", "weapons", weapon);
    EXPECT_EQ(second->GetClassID(), 43u);
    EXPECT_EQ(second->GetNext(), weapon);
    // The second class points to the first and TearDown deletes just the first, so this one is
    // deleted here, before it.
    delete second;

    // An object holds one reference on its class while it lives.
    zarObj* const obj = weapon->CreateObj();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetClass(), weapon);
    EXPECT_EQ(weapon->GetRefCount(), 1);
    // The object's destructor gives the reference back; the test itself calls no Release.
    delete obj;
    EXPECT_EQ(weapon->GetRefCount(), 0);
}

TEST_F(HostPluginTest, SaveWritesTheSettingsFile) {
    const std::string path = TempPath("flamer.txt");
    weapon->Setup("flamer", path.c_str(), "weapons", nullptr);
    weapon->Create();
    WriteText(weapon->GetParam("shader2"), "flame_b");
    // No path is passed, and the file is then read from the path given to Setup.
    EXPECT_EQ(weapon->Save(nullptr), 1);
    const std::string text = zarTest::ReadFile(path);
    // Finding the text at position 0 fixes the start of the file: the header, the module line and
    // the first record in sorted order.
    EXPECT_EQ(text.rfind("// *** Module autosave ***\nmodule = weapons\nang_speed = 1.00000\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nshader2 = flame_b\n"), std::string::npos);
    // An empty value is written as a commented-out line. The newline at the front of these
    // searches ties the match to the start of a line, so "size" cannot match inside a longer name.
    EXPECT_NE(text.find("\n//shader1 = \n"), std::string::npos);
    EXPECT_NE(text.find("\nsize = 10.00000\n"), std::string::npos);
    EXPECT_NE(text.find("\ncolor = 255 255 255 255\n"), std::string::npos);
    // The checks above do not end the test when they fail, so the file is removed in that case
    // too.
    std::remove(path.c_str());
}

TEST_F(HostPluginTest, FiresAFlameStreamThroughTheVirtualInterface) {
    zarHost::RegisterShader("flame_a");
    weapon->Setup("flamer", "flamer.txt", "weapons", nullptr);
    weapon->Create();
    // An identity matrix: no rotation and no offset.
    float muzzle[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(weapon->Fire(muzzle, 7, 1.0f), nullptr); // nothing loaded yet

    // A shader named while unloaded is loaded at once and again on AddRef.
    zarParam* const shader1 = weapon->GetParam("shader1");
    WriteText(shader1, "flame_a");
    // Writing through the record does not tell the class anything, so the change is announced
    // here, and the shader is loaded as a result.
    weapon->ParamChanged(shader1);
    EXPECT_EQ(zarHost::LiveShaderCount(), 1u);
    WriteText(weapon->GetParam("flame_sound"), "flame_loop");
    *static_cast<float*>(weapon->GetParam("velocity")->value) = 100.0f;

    weapon->AddRef();
    EXPECT_NE(zarHost::ConsoleText().find("\n  Creating object: 'flamer'"), std::string::npos);
    // Still one, although AddRef has loaded the shader again: the second load must not leave a
    // second live shader.
    EXPECT_EQ(zarHost::LiveShaderCount(), 1u);
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 1u);

    zarQEntityRef* const stream = weapon->Fire(muzzle, 7, 1.0f);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->type, ZARQTYPE_WEAPON_CLIENT);
    EXPECT_EQ(weapon->Fire(muzzle, 7, 1.0f), stream); // one stream per owner
    EXPECT_EQ(zarHost::LiveStreamCount(), 1u);

    bool drew = false;
    // The stream may end before 60 frames are up, so it is checked before each frame. Once
    // something has been drawn, drew stays true.
    for (int frame = 0; frame < 60 && zarHost::IsAlive(stream); ++frame) {
        zarHost::RunFrame();
        drew = drew || !zarHost::DrawList().empty();
    }
    EXPECT_TRUE(drew);

    // This drops the single reference taken above, and with it must go the stream, the shader and
    // the sound.
    weapon->Release();
    EXPECT_FALSE(zarHost::IsAlive(stream));
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
    EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 0u);

    delete weapon;
    // Cleared so that TearDown does not delete the class a second time.
    weapon = nullptr;
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
}
