// What a careless host does to the shipped weapons, loaded as plug-ins from
// the installed package: each misuse gives its one line on stderr and no
// crash, and the frames after it run no code of a class that is gone. The
// proper path (DestroyPluginClass, then UnloadPlugin) says nothing and leaves
// nothing behind.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include <zarq/host/zarQLoader.h>
#include <zarq/zarQHost.h>

namespace {

struct ShippedWeapon {
    const char* name;
    const char* path;
    const char* shader;       // a shader the engine must know before the class fires, or null
    const char* shader_param; // the string parameter to name it in, or null: the default names it
    size_t leaked_blocks;     // tracked blocks a delete without the last Release leaves (the flamer's pool)
    const char* leaked_at;    // where the first of them was allocated, as the tracker names it (null: none)
};

const ShippedWeapon kWeapons[] = {
    {"flamer", WP_FLAMER_SO, "flame1", "shader1", 1, "CODE/WEAPONS/wpFlamer/wpFlamer:"},
    {"rocket", WP_ROCKET_SO, nullptr, nullptr, 0, nullptr},
    {"spark", WP_SPARK_SO, "spark", nullptr, 0, nullptr},
    {"freeze", WP_FREEZE_SO, "frost", nullptr, 0, nullptr}, // one beam per owner, held between shots
};

void PrintTo(const ShippedWeapon& weapon, std::ostream* out) { *out << weapon.name; }

// What the misuses leaked, still reachable when the process ends: the leak
// is the misuse's own and the tracker's report is checked; the sanitizer's
// leak check judges everything else.
std::vector<void*>& Leaked() {
    static std::vector<void*>* const leaked = new std::vector<void*>();
    return *leaked;
}

// The blocks the tracker has seen allocated and not freed.
std::vector<void*> Outstanding() {
    std::vector<void*> blocks;
    for (const zarHost::TrackerEvent& event : zarHost::TrackerEvents()) {
        if (event.kind == zarHost::TrackerEvent::Alloc) blocks.push_back(event.block);
        if (event.kind == zarHost::TrackerEvent::Free)
            blocks.erase(std::remove(blocks.begin(), blocks.end(), event.block), blocks.end());
    }
    return blocks;
}

enum class Misuse {
    UnloadWhileFiring,      // the class and its shots alive
    UnloadWithAClass,       // a class alive, nothing fired
    UnloadWithEntitiesOnly, // a class the loader never saw (made by the factory itself), its shots alive
    DeleteWithoutRelease,   // delete while the class holds its reference and its shots fly
};

struct MisuseCase {
    Misuse misuse;
    const char* label;
    const char* line; // what the one stderr line says after the weapon's path
};

#define ZAR_KEPT_LOADED(alive) ": kept loaded: " alive " alive (DestroyPluginClass ends a class and its entities)"
const MisuseCase kMisuses[] = {
    {Misuse::UnloadWhileFiring, "UnloadWhileFiring", ZAR_KEPT_LOADED("1 class and 2 entities of it are")},
    {Misuse::UnloadWithAClass, "UnloadWithAClass", ZAR_KEPT_LOADED("1 class of it is")},
    {Misuse::UnloadWithEntitiesOnly, "UnloadWithEntitiesOnly", ZAR_KEPT_LOADED("2 entities of it are")},
    {Misuse::DeleteWithoutRelease, "DeleteWithoutRelease",
     ": a class was deleted without its last Release while 2 entities of its library lived: retired without a "
     "message (what they held stays with the tracker)"},
};
#undef ZAR_KEPT_LOADED

struct Case {
    ShippedWeapon weapon;
    MisuseCase misuse;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.weapon.name << "/" << c.misuse.label; }

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const ShippedWeapon& weapon : kWeapons)
        for (const MisuseCase& misuse : kMisuses) cases.push_back({weapon, misuse});
    return cases;
}

size_t Lines(const std::string& text) {
    size_t n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}

class WeaponMisuseTest : public EngineTest {
protected:
    void TearDown() override {
        if (plugin.library != nullptr) {
            zarHost::DestroyPluginClass(weapon);
            zarHost::UnloadPlugin(plugin);
        }
        EngineTest::TearDown();
    }

    // Loads the weapon and makes its class, through the loader or (not
    // through_loader) with the factory alone, set up and ready to fire.
    void Load(const ShippedWeapon& shipped, bool through_loader) {
        plugin = zarHost::LoadPlugin(shipped.path);
        ASSERT_NE(plugin.create_obj_class, nullptr) << plugin.error;
        ASSERT_NO_FATAL_FAILURE(MakeClass(shipped, through_loader, &weapon));
    }
    // Another class of the loaded library.
    void MakeClass(const ShippedWeapon& shipped, bool through_loader, zarWeaponClass** out) {
        zarObjClass* const made = through_loader ? zarHost::CreatePluginClass(plugin) : plugin.create_obj_class();
        ASSERT_NE(made, nullptr) << plugin.error;
        ASSERT_EQ(made->Identify("weapon"), 1);
        zarWeaponClass* const cls = static_cast<zarWeaponClass*>(made);
        *out = cls;
        cls->Setup(shipped.name, "weapon.txt", "weapons", nullptr);
        cls->Create();
        if (shipped.shader != nullptr) zarHost::RegisterShader(shipped.shader);
        if (shipped.shader_param != nullptr) {
            zarParam* const slot = cls->GetParam(shipped.shader_param);
            ASSERT_NE(slot, nullptr);
            std::snprintf(static_cast<char*>(slot->value), 32, "%s", shipped.shader);
            cls->ParamChanged(slot);
        }
    }
    // Two owners' shots of the class, still in flight after `frames` frames.
    static void FireTwo(zarWeaponClass* cls, zarQEntityRef** out, int frames = 3) {
        cls->AddRef();
        float muzzle[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        out[0] = cls->Fire(muzzle, 7, 1.0f);
        out[1] = cls->Fire(muzzle, 8, 1.0f);
        ASSERT_NE(out[0], nullptr);
        ASSERT_NE(out[1], nullptr);
        for (int frame = 0; frame < frames; ++frame) zarHost::RunFrame();
        ASSERT_TRUE(zarHost::IsAlive(out[0]));
        ASSERT_TRUE(zarHost::IsAlive(out[1]));
    }
    void FireTwo() { FireTwo(weapon, shots); }
    // Nothing of the weapon is left in the engine.
    static void ExpectBalanced() {
        EXPECT_EQ(zarHost::LiveEntityCount(), 0u);
        EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
        EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
        EXPECT_EQ(zarHost::LiveLightCount(), 0u);
        EXPECT_EQ(zarHost::RegisteredSoundCount(), 0u);
    }

    zarHost::Plugin plugin{};
    zarWeaponClass* weapon = nullptr;
    zarQEntityRef* shots[2] = {};
};

class MisuseTableTest : public WeaponMisuseTest, public ::testing::WithParamInterface<Case> {};

TEST_P(MisuseTableTest, GivesItsLineAndRunsNoCodeOfAGoneClass) {
    const Case& c = GetParam();
    const Misuse misuse = c.misuse.misuse;
    ASSERT_NO_FATAL_FAILURE(Load(c.weapon, misuse != Misuse::UnloadWithEntitiesOnly));
    if (misuse == Misuse::UnloadWithAClass) {
        weapon->AddRef(); // held, as a host holds the class it may fire
    } else {
        ASSERT_NO_FATAL_FAILURE(FireTwo());
    }

    ::testing::internal::CaptureStderr();
    bool unloaded = false;
    if (misuse == Misuse::DeleteWithoutRelease) {
        delete weapon;
        weapon = nullptr;
    } else {
        unloaded = zarHost::UnloadPlugin(plugin);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, c.weapon.path + std::string(c.misuse.line) + "\n");
    EXPECT_EQ(Lines(said), 1u);

    if (misuse == Misuse::DeleteWithoutRelease) {
        // Retired without a message: the class they point into is gone.
        EXPECT_FALSE(zarHost::IsAlive(shots[0]));
        EXPECT_FALSE(zarHost::IsAlive(shots[1]));
        EXPECT_EQ(zarHost::DestroyMessagesTo(shots[0]), 0u);
        for (int frame = 0; frame < 3; ++frame) zarHost::RunFrame();
        EXPECT_EQ(zarHost::LiveEntityCount(), zarHost::LiveLightCount());
        // Nothing of the library runs any more, so it closes; the tracker lists what the misuse leaked.
        EXPECT_TRUE(zarHost::UnloadPlugin(plugin)) << plugin.error;
        // One line per block the misuse leaked, naming where it was allocated.
        EXPECT_EQ(zarHost::TrackerOutstanding(), c.weapon.leaked_blocks) << zarHost::LeakReport();
        EXPECT_EQ(Lines(zarHost::LeakReport()), zarHost::TrackerOutstanding());
        if (c.weapon.leaked_blocks > 0) {
            EXPECT_NE(zarHost::LeakReport().find(c.weapon.leaked_at), std::string::npos) << zarHost::LeakReport();
        }
        const std::vector<void*> leaked = Outstanding();
        EXPECT_EQ(leaked.size(), zarHost::TrackerOutstanding());
        Leaked().insert(Leaked().end(), leaked.begin(), leaked.end());
        return;
    }
    // Refused: the library stays, the weapon goes on working, and the frames run its code safely.
    EXPECT_FALSE(unloaded);
    EXPECT_NE(plugin.library, nullptr);
    EXPECT_EQ(plugin.error + "\n", said);
    for (int frame = 0; frame < 3; ++frame) zarHost::RunFrame();
    if (misuse != Misuse::UnloadWithAClass) {
        EXPECT_TRUE(zarHost::IsAlive(shots[0]));
    }

    // The proper path from here: ended, then closed. Nothing of the unused
    // class outlives its last Release, so a plain delete is one too.
    ::testing::internal::CaptureStderr();
    if (misuse == Misuse::UnloadWithAClass) {
        weapon->Release();
        delete weapon;
    } else {
        zarHost::DestroyPluginClass(weapon);
    }
    weapon = nullptr;
    EXPECT_TRUE(zarHost::UnloadPlugin(plugin)) << plugin.error;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(plugin.library, nullptr);
    for (int frame = 0; frame < 3; ++frame) zarHost::RunFrame();
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Shipped, MisuseTableTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.weapon.name) + "_" + param.param.misuse.label;
                         });

class ProperPathTest : public WeaponMisuseTest, public ::testing::WithParamInterface<ShippedWeapon> {};

// DestroyPluginClass while the host still holds its reference and the shots
// fly: released, streams ended, deleted, then the library closes.
TEST_P(ProperPathTest, DestroyThenUnloadSaysNothingAndBalances) {
    ASSERT_NO_FATAL_FAILURE(Load(GetParam(), true));
    ASSERT_NO_FATAL_FAILURE(FireTwo());
    ::testing::internal::CaptureStderr();
    zarHost::DestroyPluginClass(weapon);
    weapon = nullptr;
    EXPECT_FALSE(zarHost::IsAlive(shots[0]));
    EXPECT_FALSE(zarHost::IsAlive(shots[1]));
    EXPECT_TRUE(zarHost::UnloadPlugin(plugin)) << plugin.error;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    for (int frame = 0; frame < 3; ++frame) zarHost::RunFrame();
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Shipped, ProperPathTest, ::testing::ValuesIn(kWeapons),
                         [](const ::testing::TestParamInfo<ShippedWeapon>& param) {
                             return std::string(param.param.name);
                         });

// Two classes of one library: ending one properly (Release, delete) while
// the other's shots fly retires nothing; a delete of the other without its
// last Release retires exactly its own shots.
class TwoClassesTest : public WeaponMisuseTest, public ::testing::WithParamInterface<ShippedWeapon> {};

TEST_P(TwoClassesTest, ADeletedClassTakesOnlyItsOwnEntities) {
    const ShippedWeapon& shipped = GetParam();
    ASSERT_NO_FATAL_FAILURE(Load(shipped, true));
    zarWeaponClass* other = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeClass(shipped, true, &other));
    ASSERT_NO_FATAL_FAILURE(FireTwo(weapon, shots, 1));
    zarQEntityRef* other_shots[2] = {};
    ASSERT_NO_FATAL_FAILURE(FireTwo(other, other_shots, 1));

    // Checked at once: a shot may end on its own in later frames (the freeze ray's beam lingers briefly).
    ::testing::internal::CaptureStderr();
    other->Release();
    delete other;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(zarHost::IsAlive(other_shots[0]));
    EXPECT_TRUE(zarHost::IsAlive(shots[0]));
    EXPECT_TRUE(zarHost::IsAlive(shots[1]));

    // Now the misuse on a new one: its own two go, the first class's stay.
    ASSERT_NO_FATAL_FAILURE(MakeClass(shipped, true, &other));
    ASSERT_NO_FATAL_FAILURE(FireTwo(other, other_shots, 0));
    ::testing::internal::CaptureStderr();
    delete other;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string(shipped.path) +
                  ": a class was deleted without its last Release while 2 entities of its library lived: retired "
                  "without a message (what they held stays with the tracker)\n");
    EXPECT_FALSE(zarHost::IsAlive(other_shots[0]));
    EXPECT_FALSE(zarHost::IsAlive(other_shots[1]));
    EXPECT_TRUE(zarHost::IsAlive(shots[0]));
    EXPECT_TRUE(zarHost::IsAlive(shots[1]));
    for (int frame = 0; frame < 3; ++frame) zarHost::RunFrame();
    const std::vector<void*> leaked = Outstanding();
    Leaked().insert(Leaked().end(), leaked.begin(), leaked.end());
}

INSTANTIATE_TEST_SUITE_P(Shipped, TwoClassesTest, ::testing::ValuesIn(kWeapons),
                         [](const ::testing::TestParamInfo<ShippedWeapon>& param) {
                             return std::string(param.param.name);
                         });

// dlopen hands the same library out to a second LoadPlugin: closing one
// share leaves it mapped, so that refuses nothing; the last share answers
// for every class of the library.
TEST_F(WeaponMisuseTest, TheLastOfTwoLoadsAnswersForBothClasses) {
    ASSERT_NO_FATAL_FAILURE(Load(kWeapons[0], true));
    weapon->AddRef(); // its shader, named before, is released by the last Release
    zarHost::Plugin second = zarHost::LoadPlugin(kWeapons[0].path);
    ASSERT_EQ(second.library, plugin.library) << second.error;
    zarObjClass* const other = zarHost::CreatePluginClass(second);
    ASSERT_NE(other, nullptr) << second.error;

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(zarHost::UnloadPlugin(second));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(zarHost::UnloadPlugin(plugin));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string(kWeapons[0].path) +
                  ": kept loaded: 2 classes of it are alive (DestroyPluginClass ends a class and its entities)\n");

    zarHost::DestroyPluginClass(other);
    zarHost::DestroyPluginClass(weapon);
    weapon = nullptr;
    EXPECT_TRUE(zarHost::UnloadPlugin(plugin)) << plugin.error;
    ExpectBalanced();
}

} // namespace
