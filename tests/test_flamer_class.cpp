// The flamer class: its parameter list, the shared resources its references
// load and free, shader reloads and the factory.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flamer_fixture.h"
#include "flamer_internal.h"
#include "wpFlamerParams.h"
#include "scripted_heap.h"

namespace {

// The value text a record of a new class shows for a table default.
std::string DefaultText(const int32_t value) { return std::to_string(value); }
// Five decimals, so 0.2f becomes "0.20000". The buffer has room for the widest float in this
// format: a sign, 39 digits, the point and five decimals.
std::string DefaultText(const float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value));
    return text;
}
// The argument's type picks the overload: an unsigned default is taken as a colour and split into
// alpha, red, green and blue, while a signed one prints as a single number. 0xFF804020 gives "255
// 128 64 32".
std::string DefaultText(const uint32_t argb) {
    return std::to_string(argb >> 24) + " " + std::to_string((argb >> 16) & 0xFFu) + " " +
           std::to_string((argb >> 8) & 0xFFu) + " " + std::to_string(argb & 0xFFu);
}
std::string DefaultText(const char* text) { return text; }

// One row of the expected list. The text is an owned string because it is built at start-up from
// the default's value; the name is borrowed from the parameter table.
struct ExpectedParam {
    const char* name;
    int32_t kind;
    std::string text;
};

// Registration order with the value texts of a new class: the weapon base's
// table, then the flamer's.
#define EXPECTED_PARAM(member, name, kind, capacity, value, ...) {name, kind, DefaultText(value)},
// Each macro row ends in its own comma, so the two tables join into one initializer list with
// nothing between them. The weapon table has to stay first, since the registration test compares
// by index.
const std::vector<ExpectedParam> kParams = {ZAR_WEAPON_PARAMS(EXPECTED_PARAM) WP_FLAMER_PARAMS(EXPECTED_PARAM)};
#undef EXPECTED_PARAM

// GetValueText is given no size, so the buffer must be large enough for the longest text a record
// can show.
std::string ValueText(const zarParam* param) {
    char text[ZAR_PATH_SIZE];
    param->GetValueText(text);
    return text;
}

// The engine calls that make up loading and freeing, in order, from the
// call numbered first on.
std::vector<std::string> ResourceCalls(size_t first) {
    static const char* const kWanted[] = {
        "zarConsole_Print",        "zarQShader_CreateShader",   "zarQShader_DestroyShader",
        "zarMemLeak_Alloc",        "zarMemLeak_AllocFailed",    "zarMemLeak_Free",
        "zarQSound_RegisterSound", "zarQSound_UnregisterSound", "zarQWorld_DestroyEntity",
    };
    // Keeps order and repeats, so a vector comparison checks both the sequence and the number of
    // calls. Calls outside kWanted are dropped, and a first at or past the end of the log gives an
    // empty result.
    std::vector<std::string> calls;
    const auto& log = zarHost::CallLog();
    for (size_t i = first; i < log.size(); ++i) {
        const std::string& name = log[i];
        for (const char* wanted : kWanted) {
            if (name == wanted) calls.push_back(name);
        }
    }
    return calls;
}

size_t CreatingLines(const char* name) {
    // The printed text must match in full, with the leading line break, the two spaces and the
    // quotes. A load prints this line once, so the count tells how often the named class was
    // loaded.
    const std::string line = std::string("\n  Creating object: '") + name + "'";
    size_t n = 0;
    for (const auto& printed : zarHost::ConsoleLines()) n += (printed.text == line);
    return n;
}

} // namespace

// The tests work on the flamer of the base fixture. They fill its members directly and then move
// its reference count, because names, capacity and sound are read when a load happens. A test that
// deletes flamer puts a new object in its place before it ends.
class FlamerClassTest : public FlamerTest {
protected:
    // The array size is lost once a field is passed as a pointer, so the 32 is stated here and the
    // field must have that much room.
    void Name(char* field, const char* text) { SetText(field, 32, text); }
    // Tells the flamer that a member has changed. Set the member first: the reload reads the name
    // from the member, not from the record.
    void Changed(const char* name) { flamer->ParamChanged(flamer->GetParam(name)); }
    // Turns n, counted over the loaded flame shaders, into the index of the slot that holds it.
    int32_t Slot(int32_t n) { return FlamerTestAccess::GetShader(*flamer, n); }
};

TEST_F(FlamerClassTest, RegistersEveryParameterInOrderWithItsDefault) {
    const int32_t expected = static_cast<int32_t>(kParams.size());
    // Both counts are asserted before the loop, so index i is valid for kParams as well as for the
    // flamer's records.
    ASSERT_EQ(expected, WP_FLAMER_ALL_PARAM_COUNT);
    ASSERT_EQ(flamer->param_count, expected);
    for (int32_t i = 0; i < expected; ++i) {
        const zarParam* const param = flamer->GetParam(i);
        ASSERT_NE(param, nullptr) << i;
        const auto& want = kParams[static_cast<size_t>(i)];
        EXPECT_STREQ(param->name, want.name) << i;
        EXPECT_EQ(param->kind, want.kind) << want.name;
        EXPECT_EQ(param->extra, -1) << want.name;
        EXPECT_EQ(ValueText(param), want.text) << want.name;
    }
    // One past the last record gives null, which is how a caller can find the end of the list.
    EXPECT_EQ(flamer->GetParam(expected), nullptr);
}

TEST_F(FlamerClassTest, RecordsAreBoundToTheirMembers) {
    // The size is kept beside the address so that the overlap check below can test whole ranges,
    // not just equal starts.
    struct Bound {
        const char* name;
        const void* member;
        size_t size;
    };
// For a text parameter the member is a char array: its address equals that of its first character,
// and sizeof covers the full array.
#define BOUND_PARAM(member, name, ...) {name, &flamer->member, sizeof flamer->member},
    const Bound bound[] = {ZAR_WEAPON_PARAMS(BOUND_PARAM) WP_FLAMER_PARAMS(BOUND_PARAM)};
#undef BOUND_PARAM
    for (int32_t i = 0; i < WP_FLAMER_ALL_PARAM_COUNT; ++i) {
        const zarParam* const param = flamer->GetParam(i);
        ASSERT_NE(param, nullptr) << i;
        EXPECT_STREQ(param->name, bound[i].name) << i;
        EXPECT_EQ(param->value, bound[i].member) << bound[i].name;
        // No two records share a member, and none reaches into another's.
        const char* const begin = static_cast<const char*>(bound[i].member);
        // Testing only where the other member starts is enough, because every ordered pair is
        // visited. If two ranges overlap, the start of one lies inside the other, and one of the
        // two visits sees it.
        for (int32_t j = 0; j < WP_FLAMER_ALL_PARAM_COUNT; ++j) {
            if (j == i) continue;
            const char* const other = static_cast<const char*>(bound[j].member);
            EXPECT_FALSE(other >= begin && other < begin + bound[i].size) << bound[i].name << " " << bound[j].name;
        }
    }
    // Parameter names count from one and slots from zero, so "shader3" belongs to index 2.
    EXPECT_EQ(flamer->GetParam("shader3")->value, flamer->shader_names[2]);
    EXPECT_EQ(flamer->GetParam("flame_sound")->value, flamer->flame_sound);
    EXPECT_EQ(flamer->GetParam("frozen_ang_coeff")->value, &flamer->frozen_ang_coeff);
    EXPECT_EQ(flamer->GetParam("dlight_color")->value, &flamer->dlight_color);
    EXPECT_EQ(flamer->GetParam("master_rate")->value, &flamer->master_rate);
    EXPECT_EQ(flamer->frozen_ang_coeff, 0.2f);
    // Written straight to the members, with no call to tell the records. The new texts still
    // appear, since a record points at its member and formats what is there at that moment.
    flamer->smoke_inherit = 0.5f;
    flamer->frozen_color = 0xFF804020u;
    EXPECT_EQ(ValueText(flamer->GetParam("smoke_inherit")), "0.50000");
    EXPECT_EQ(ValueText(flamer->GetParam("frozen_color")), "255 128 64 32");
}

TEST_F(FlamerClassTest, StartsUnloadedWithTheLocalOnlyVariable) {
    EXPECT_EQ(flamer->GetRefCount(), 0);
    EXPECT_EQ(flamer->particle_pool, nullptr);
    EXPECT_EQ(flamer->sound_handle, 0);
    EXPECT_EQ(flamer->shader_count, 0);
    EXPECT_EQ(zarHost::GetVar("n_LocalOnly"), 0);
    // Set through the host by name and read back through local_only_var, which shows that both
    // reach the same variable.
    zarHost::SetVar("n_LocalOnly", 3);
    EXPECT_EQ(zarQObj_GetVar(local_only_var), 3);
}

TEST_F(FlamerClassTest, CreateSortsTheList) {
    EXPECT_EQ(flamer->Create(), 0);
    for (int32_t i = 1; i < flamer->param_count; ++i) {
        // Strictly less than zero, so the check covers the order and also rules out two equal
        // names. After Create an index no longer follows the registration order.
        EXPECT_LT(zarCompareNames(flamer->GetParam(i - 1)->name, flamer->GetParam(i)->name), 0) << i;
    }
}

// With no names set, a first reference builds the pool but makes no shader and registers no sound.
TEST_F(FlamerClassTest, DefaultLoadHasPoolButNoShaderOrSound) {
    flamer->AddRef();
    EXPECT_EQ(flamer->shader_count, 0);
    EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
    ASSERT_NE(flamer->particle_pool, nullptr);
    EXPECT_EQ(flamer->particle_pool->capacity, 1000u);
    EXPECT_EQ(flamer->particle_pool->element_size, sizeof(flamer_particle));
    EXPECT_EQ(flamer->sound_handle, 0);
    EXPECT_EQ(Calls("zarQSound_RegisterSound"), 0u);
    float m[16];
    Muzzle(m);
    // The pool exists and has room here, so the null goes with a shader_count of 0: without a
    // loaded flame shader nothing is fired.
    EXPECT_EQ(flamer->Fire(m, 7, 1.0f), nullptr);
}

TEST_F(FlamerClassTest, CountsOnlyLoadedSlotsAndPicksThemInOrder) {
    // Names are set before AddRef because that is when they are read; writing the member alone
    // loads nothing.
    Name(flamer->shader_names[0], "flame_a");
    Name(flamer->shader_names[2], "flame_b");
    Name(flamer->shader_names[3], "no_such_shader"); // named, but the engine makes none
    flamer->AddRef();
    EXPECT_EQ(flamer->shader_count, 2);
    EXPECT_EQ(zarHost::ShaderName(flamer->shader_handle[0]), "flame_a");
    EXPECT_EQ(flamer->shader_handle[1], nullptr);
    EXPECT_EQ(zarHost::ShaderName(flamer->shader_handle[2]), "flame_b");
    EXPECT_EQ(flamer->shader_handle[3], nullptr);
    // Slots 0 and 2 are loaded. For n = 1 the empty slot 1 is skipped and 2 comes back. An n at or
    // beyond the count, or below zero, falls back to slot 0.
    const struct {
        int32_t n, slot;
    } cases[] = {{0, 0}, {1, 2}, {2, 0}, {3, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(Slot(c.n), c.slot) << c.n;
}

TEST_F(FlamerClassTest, GetShaderWithOnlyTheLastSlot) {
    Name(flamer->shader_names[3], "flame_b");
    flamer->AddRef();
    EXPECT_EQ(flamer->shader_count, 1);
    EXPECT_EQ(Slot(0), 3);
    // The fallback is slot 0 even though that slot is empty here, so a caller has to keep n below
    // shader_count to get a usable shader.
    EXPECT_EQ(Slot(1), 0);
}

TEST_F(FlamerClassTest, LoadCallsTheEngineInOrder) {
    Name(flamer->shader_names[0], "flame_a");
    Name(flamer->shader_names[2], "flame_b");
    Name(flamer->smoke_shader, "smoke");
    Name(flamer->frozen_shader, "frozen");
    SetText(flamer->flame_sound, sizeof flamer->flame_sound, "flame_loop");
    flamer->Setup("flamer", "flamer.cfg", "weapons", nullptr);
    // Taken after Setup, so that calls made by Setup itself do not enter the comparison.
    const size_t first = zarHost::CallLog().size();
    flamer->AddRef();

    // Four shaders are created, the two flames first, then smoke, then frozen. The unnamed slots 1
    // and 3 cause no create call. The pool follows the shaders and the sound comes last.
    const std::vector<std::string> expected = {
        "zarConsole_Print",        "zarQShader_CreateShader", "zarQShader_CreateShader", "zarQShader_CreateShader",
        "zarQShader_CreateShader", "zarMemLeak_Alloc",        "zarQSound_RegisterSound",
    };
    EXPECT_EQ(ResourceCalls(first), expected);
    EXPECT_EQ(CreatingLines("flamer"), 1u);

    const auto& shaders = zarHost::ShaderEvents();
    // The event list runs from the start of the test, so exactly four entries also means that
    // nothing was loaded before AddRef.
    ASSERT_EQ(shaders.size(), 4u);
    const struct {
        const char* name;
        zarQShader** slot;
    } loads[] = {{"flame_a", &flamer->shader_handle[0]},
                 {"flame_b", &flamer->shader_handle[2]},
                 {"smoke", &flamer->smoke_shader_handle},
                 {"frozen", &flamer->frozen_shader_handle}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shaders[i].kind, zarHost::ShaderEvent::Create);
        EXPECT_EQ(shaders[i].name, loads[i].name);
        // The engine is handed the address of the handle member and fills it in, so comparing
        // addresses shows that each name went to its own slot.
        EXPECT_EQ(shaders[i].slot, loads[i].slot);
        EXPECT_EQ(shaders[i].arg2, 0);
        EXPECT_EQ(shaders[i].type, DEFAULT_TYPE);
        EXPECT_EQ(shaders[i].arg5, 0);
        EXPECT_NE(*loads[i].slot, nullptr);
    }

    // The pool is tagged with the flamer's source.
    const auto& tracker = zarHost::TrackerEvents();
    ASSERT_FALSE(tracker.empty());
    EXPECT_EQ(tracker.back().kind, zarHost::TrackerEvent::Alloc);
    EXPECT_EQ(tracker.back().block, flamer->particle_pool);
    EXPECT_EQ(tracker.back().file, WP_FLAMER_SOURCE);

    const auto& sounds = zarHost::SoundEvents();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].kind, zarHost::SoundEvent::Register);
    EXPECT_EQ(sounds[0].name, "flame_loop");
    EXPECT_EQ(sounds[0].arg, ZARQSOUND_CLASS);
    EXPECT_EQ(flamer->sound_handle, sounds[0].sound);
    // Zero stands for "no sound", as in the unloaded state, so a registered handle must differ
    // from it.
    EXPECT_NE(flamer->sound_handle, 0);
}

TEST_F(FlamerClassTest, ReleaseFreesEverySlotThePoolAndTheSound) {
    Name(flamer->shader_names[1], "flame_a");
    Name(flamer->smoke_shader, "smoke");
    SetText(flamer->flame_sound, sizeof flamer->flame_sound, "flame_loop");
    flamer->AddRef();
    // Both values are copied first because Release clears the members. The pool pointer is only
    // compared afterwards and must not be followed, as its block has been freed.
    const int32_t sound = flamer->sound_handle;
    const zarBlockPool* const pool = flamer->particle_pool;
    const size_t first = zarHost::CallLog().size();
    flamer->Release();

    // Six destroy calls although just two shaders are loaded: four flame slots, smoke and frozen
    // are each handed over, whether filled or empty. The pool and then the sound follow.
    const std::vector<std::string> expected = {
        "zarQShader_DestroyShader", "zarQShader_DestroyShader", "zarQShader_DestroyShader",
        "zarQShader_DestroyShader", "zarQShader_DestroyShader", "zarQShader_DestroyShader",
        "zarMemLeak_Free",          "zarQSound_UnregisterSound",
    };
    EXPECT_EQ(ResourceCalls(first), expected);
    EXPECT_EQ(zarHost::TrackerEvents().back().kind, zarHost::TrackerEvent::Free);
    EXPECT_EQ(zarHost::TrackerEvents().back().block, pool);
    EXPECT_EQ(zarHost::SoundEvents().back().kind, zarHost::SoundEvent::Unregister);
    EXPECT_EQ(zarHost::SoundEvents().back().sound, sound);

    EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 0u);
    for (zarQShader* handle : flamer->shader_handle) EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(flamer->smoke_shader_handle, nullptr);
    EXPECT_EQ(flamer->particle_pool, nullptr);
    EXPECT_EQ(flamer->sound_handle, 0);
    EXPECT_EQ(flamer->shader_count, 0);
}

TEST_F(FlamerClassTest, OnlyTheOuterReferencesLoadAndFree) {
    flamer->Setup("flamer", "flamer.cfg", "weapons", nullptr);
    // Compared as a difference below, so allocations made before this point do not count.
    const size_t allocs = Calls("zarMemLeak_Alloc");
    Load();
    flamer->AddRef();
    EXPECT_EQ(flamer->GetRefCount(), 2);
    EXPECT_EQ(CreatingLines("flamer"), 1u);
    EXPECT_EQ(Calls("zarQShader_CreateShader"), 1u);
    EXPECT_EQ(Calls("zarMemLeak_Alloc") - allocs, 1u); // one pool

    // The count goes from 2 to 1, and the shader and the pool stay.
    flamer->Release();
    EXPECT_EQ(flamer->GetRefCount(), 1);
    EXPECT_EQ(flamer->shader_count, 1);
    EXPECT_NE(flamer->particle_pool, nullptr);
    EXPECT_EQ(Calls("zarQShader_DestroyShader"), 0u);

    flamer->Release();
    EXPECT_EQ(flamer->GetRefCount(), 0);
    EXPECT_EQ(flamer->shader_count, 0);
    EXPECT_EQ(flamer->particle_pool, nullptr);
    EXPECT_EQ(zarHost::LiveShaderCount(), 0u);

    // From 0 back to 1 loads everything again. The names survived the release, so the same shader
    // returns and the console line is printed a second time.
    flamer->AddRef();
    EXPECT_EQ(CreatingLines("flamer"), 2u);
    EXPECT_EQ(flamer->shader_count, 1);
    EXPECT_NE(flamer->particle_pool, nullptr);
    EXPECT_EQ(zarHost::LiveShaderCount(), 1u);
}

TEST_F(FlamerClassTest, ParamChangedReloadsByNameWithoutRegardToCase) {
    // Fields 0-3 are the flame slots, 4 smoke, 5 frozen.
    struct Case {
        const char* param; // name of the record handed over
        int32_t field;     // whose name is set before the call
        const char* value;
        bool reloads;         // the field's slot then holds the value's shader
        int32_t shader_count; // afterwards
        size_t shader_events; // caused by the call
    };
    // Every case starts with flame_a in slot 0 and flame_b in slot 1, a count of 2. Filling an
    // empty slot costs one event. "Shader1" replaces a shader, so it costs a destroy and a create,
    // and the count stays 2. An empty name only destroys, leaving 1. Smoke and frozen do not enter
    // the count. The last two names match no shader parameter, so slot 3 stays empty although its
    // name was set.
    const Case cases[] = {
        {"SHADER3", 2, "flame_b", true, 3, 1},
        {"Shader1", 0, "frozen", true, 2, 2},
        {"shader2", 1, "", true, 1, 1},
        {"Smoke_Shader", 4, "smoke", true, 2, 1},
        {"FROZEN_shader", 5, "frozen", true, 2, 1},
        {"size", 3, "flame_a", false, 2, 0},
        {"shader_extra", 3, "flame_a", false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        // Gives each case a fresh flamer. The pointer arrays below must be filled after this, as
        // those of the previous case point into the old object.
        TearDown();
        SetUp();
        char* const names[6] = {flamer->shader_names[0], flamer->shader_names[1], flamer->shader_names[2],
                                flamer->shader_names[3], flamer->smoke_shader,    flamer->frozen_shader};
        zarQShader** const slots[6] = {&flamer->shader_handle[0], &flamer->shader_handle[1],
                                       &flamer->shader_handle[2], &flamer->shader_handle[3],
                                       &flamer->smoke_shader_handle, &flamer->frozen_shader_handle};
        Name(names[0], "flame_a");
        Name(names[1], "flame_b");
        flamer->AddRef();
        ASSERT_EQ(flamer->shader_count, 2);
        // Leaves out the events of the initial load, so that the difference holds only what
        // ParamChanged caused.
        const size_t events_before = zarHost::ShaderEvents().size();

        Name(names[c.field], c.value);
        char value[32] = "";
        zarParam record(c.param, value, -1); // only the name counts
        flamer->ParamChanged(&record);

        EXPECT_EQ(zarHost::ShaderEvents().size() - events_before, c.shader_events);
        EXPECT_EQ(flamer->shader_count, c.shader_count);
        if (c.reloads) {
            EXPECT_EQ(zarHost::ShaderName(*slots[c.field]), c.value);
            // The handle is null exactly when the name is empty, which is the "shader2" case.
            EXPECT_EQ(*slots[c.field] == nullptr, c.value[0] == '\0');
        } else {
            EXPECT_EQ(*slots[c.field], nullptr);
        }
        // As many live shaders as filled slots means that a replaced shader was really destroyed
        // and that none is held by nobody.
        size_t live = 0;
        for (zarQShader** slot : slots) live += (*slot != nullptr);
        EXPECT_EQ(zarHost::LiveShaderCount(), live);
    }
}

TEST_F(FlamerClassTest, ParamChangedWithNullDoesNothing) {
    Load();
    const size_t before = zarHost::CallLog().size();
    flamer->ParamChanged(nullptr);
    // Equal log sizes mean that not a single engine call was made.
    EXPECT_EQ(zarHost::CallLog().size(), before);
    EXPECT_EQ(flamer->shader_count, 1);
}

TEST_F(FlamerClassTest, PoolAndSoundChangesWaitForTheNextLoad) {
    SetText(flamer->flame_sound, sizeof flamer->flame_sound, "flame_loop");
    flamer->max_particles = 16;
    Load();
    const zarBlockPool* const pool = flamer->particle_pool;
    const int32_t sound = flamer->sound_handle;

    flamer->max_particles = 32;
    SetText(flamer->flame_sound, sizeof flamer->flame_sound, "other_loop");
    // Both calls come after the members have changed and still leave the old pool and sound in
    // use. Replacing the pool at this point would pull the storage from under particles that are
    // still burning.
    Changed("max_particles");
    Changed("flame_sound");
    EXPECT_EQ(flamer->particle_pool, pool);
    EXPECT_EQ(flamer->particle_pool->capacity, 16u);
    EXPECT_EQ(flamer->sound_handle, sound);
    EXPECT_EQ(Calls("zarQSound_RegisterSound"), 1u);

    // The count goes 1, 0, 1, so the pool and the sound are built anew from the current members.
    // One registered sound at the end shows that the old one was given back.
    flamer->Release();
    flamer->AddRef();
    EXPECT_EQ(flamer->particle_pool->capacity, 32u);
    EXPECT_EQ(zarHost::SoundEvents().back().kind, zarHost::SoundEvent::Register);
    EXPECT_EQ(zarHost::SoundEvents().back().name, "other_loop");
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 1u);
}

TEST_F(FlamerClassTest, NoParticlesFromAZeroOrNegativeCapacity) {
    // A negative capacity is held at 0; converted straight to an unsigned count, -5 would become a
    // huge number. The pool object still exists, so the limit shows up as a failed Alloc and not
    // as a missing pool.
    for (const int32_t max : {0, -5}) {
        SCOPED_TRACE(max);
        flamer->max_particles = max;
        Load();
        ASSERT_NE(flamer->particle_pool, nullptr);
        EXPECT_EQ(flamer->particle_pool->capacity, 0u);
        EXPECT_EQ(flamer->particle_pool->Alloc(false), nullptr);
        // Brings the count back to 0, without which the next Load would keep the pool of the
        // previous value.
        flamer->Release();
    }
}

TEST_F(FlamerClassTest, FailedPoolAllocationLeavesNoPool) {
    scripted_heap::Install();
    // Allocations fail only around Load. The heap is restored before the checks, since the test
    // code itself needs memory.
    scripted_heap::FailFromNow(true);
    Load();
    scripted_heap::FailFromNow(false);
    scripted_heap::Uninstall();

    EXPECT_EQ(flamer->particle_pool, nullptr);
    // The load does not stop at the failed pool: the flame shader is there and counted.
    EXPECT_EQ(flamer->shader_count, 1);
    const auto& tracker = zarHost::TrackerEvents();
    ASSERT_FALSE(tracker.empty());
    EXPECT_EQ(tracker.back().kind, zarHost::TrackerEvent::AllocFailed);
    EXPECT_EQ(tracker.back().file, WP_FLAMER_SOURCE);
    float m[16];
    Muzzle(m);
    EXPECT_EQ(flamer->Fire(m, 7, 1.0f), nullptr);
    // A Fire without a pool leaves no half-made stream entity behind.
    EXPECT_EQ(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).size(), 0u);

    // Release has to cope with the missing pool and still free the shader.
    flamer->Release();
    EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
}

TEST_F(FlamerClassTest, ShaderReloadedWhileUnloadedIsNotLeaked) {
    Name(flamer->shader_names[0], "flame_a");
    Name(flamer->smoke_shader, "smoke");
    // With a reference count of 0 a change still creates the shader at once, so both slots are
    // filled before the first load.
    Changed("shader1");
    Changed("smoke_shader");
    EXPECT_EQ(zarHost::LiveShaderCount(), 2u);
    flamer->AddRef();
    // Still two, not four: the load destroys what a slot holds before it creates the named shader
    // again.
    EXPECT_EQ(zarHost::LiveShaderCount(), 2u);
    EXPECT_EQ(zarHost::ShaderName(flamer->shader_handle[0]), "flame_a");
    EXPECT_EQ(zarHost::ShaderName(flamer->smoke_shader_handle), "smoke");
    flamer->Release();
    EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
}

TEST_F(FlamerClassTest, FactoryTagsTheClassAndDeleteReturnsIt) {
    delete flamer;
    // Clears the event lists, so that entry 0 below is the allocation made by the factory.
    zarHost::Reset(1);
    flamer = static_cast<zarFlamerClass*>(CreateObjClass());
    ASSERT_NE(flamer, nullptr);
    // Held by reference on purpose: the delete further down adds its event to this same list.
    const auto& tracker = zarHost::TrackerEvents();
    ASSERT_FALSE(tracker.empty());
    EXPECT_EQ(tracker[0].kind, zarHost::TrackerEvent::Alloc);
    EXPECT_EQ(tracker[0].block, static_cast<void*>(flamer));
    EXPECT_EQ(tracker[0].file, WP_FLAMER_SOURCE);
    // Only checked to be positive, because the exact number moves with every edit of the source.
    EXPECT_GT(tracker[0].line, 0);
    // Saved before the delete, after which flamer may no longer be used to name the block.
    void* const block = tracker[0].block;

    delete flamer;
    EXPECT_EQ(tracker.back().kind, zarHost::TrackerEvent::Free);
    EXPECT_EQ(tracker.back().block, block);
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u);
    // Leaves the fixture a live object in place of the deleted one.
    flamer = static_cast<zarFlamerClass*>(CreateObjClass());
    ASSERT_NE(flamer, nullptr);
}

TEST_F(FlamerClassTest, FactoryGivesNullWhenMemoryIsOut) {
    scripted_heap::Install();
    scripted_heap::FailFromNow(true);
    zarObjClass* const none = CreateObjClass();
    // Uninstalled before the checks, which may allocate. The factory reports lack of memory by a
    // null result, so its caller has to test for it.
    scripted_heap::Uninstall();
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(zarHost::TrackerEvents().back().kind, zarHost::TrackerEvent::AllocFailed);
    EXPECT_EQ(zarHost::TrackerEvents().back().file, WP_FLAMER_SOURCE);
}

TEST_F(FlamerClassTest, LastReleaseDestroysStreamsOfThisClassOnly) {
    SetText(flamer->flame_sound, sizeof flamer->flame_sound, "flame_loop");
    Load();
    zarFlamerClass* const other = static_cast<zarFlamerClass*>(CreateObjClass());
    ASSERT_NE(other, nullptr);
    SetText(other->shader_names[0], 32, "flame_b");
    other->AddRef();
    // An entity of the same type and data size that no flamer fired. It must survive, so the type
    // alone cannot decide which entities are destroyed.
    zarQEntityRef* const foreign = zarHost::SpawnDataEntity(ZARQTYPE_WEAPON_CLIENT, sizeof(flamer_client), 7);

    float m[16];
    Muzzle(m);
    zarQEntityRef* const mine_a = flamer->Fire(m, 7, 1.0f);
    zarQEntityRef* const mine_b = flamer->Fire(m, 8, 1.0f);
    zarQEntityRef* const theirs = other->Fire(m, 7, 1.0f);
    ASSERT_NE(mine_a, nullptr);
    ASSERT_NE(mine_b, nullptr);
    ASSERT_NE(theirs, nullptr);
    // Two for three fired entities: just the first flamer has a flame_sound, and other adds
    // nothing to this count.
    ASSERT_EQ(zarHost::LiveStreamCount(), 2u);

    flamer->AddRef();
    flamer->Release(); // not the last: the streams burn on
    EXPECT_TRUE(zarHost::IsAlive(mine_a));

    // The last reference goes. Both entities of this flamer are destroyed, with one message each,
    // and its pool is gone afterwards.
    flamer->Release();
    EXPECT_FALSE(zarHost::IsAlive(mine_a));
    EXPECT_FALSE(zarHost::IsAlive(mine_b));
    EXPECT_EQ(zarHost::DestroyMessagesTo(mine_a), 1u);
    EXPECT_EQ(zarHost::DestroyMessagesTo(mine_b), 1u);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
    EXPECT_EQ(flamer->particle_pool, nullptr);
    EXPECT_TRUE(zarHost::IsAlive(theirs));
    EXPECT_TRUE(zarHost::IsAlive(foreign));
    // The particle in the other flamer's pool is untouched.
    EXPECT_EQ(Client(theirs)->num_particles, 1);

    // The entities go before other is released and deleted, because their particles live in its
    // pool.
    zarHost::DestroyAllEntities();
    other->Release();
    delete other;
}

// A Release too many leaves the count at -1; the AddRef back to 0 loads (the
// count is not above 1) and the one to 1 loads again. The second load first
// frees what the first left: its streams, whose particles the new pool would
// refuse, its pool and its sound, which would otherwise leak.
TEST_F(FlamerClassTest, ReloadAfterAReleaseTooManyFreesTheEarlierLoad) {
    SetText(flamer->flame_sound, sizeof flamer->flame_sound, "flame_loop");
    Load();
    flamer->Release();
    flamer->Release(); // one too many
    EXPECT_EQ(flamer->GetRefCount(), -1);
    // The baseline with nothing loaded; later counts are compared with it, so the block of the
    // class object itself does not matter.
    const size_t unloaded = zarHost::TrackerOutstanding();

    flamer->AddRef(); // to 0: loads
    ASSERT_NE(flamer->particle_pool, nullptr);
    float m[16];
    Muzzle(m);
    zarQEntityRef* const early = flamer->Fire(m, 7, 1.0f);
    ASSERT_NE(early, nullptr);

    flamer->AddRef(); // to 1: loads again
    EXPECT_FALSE(zarHost::IsAlive(early));
    EXPECT_EQ(zarHost::DestroyMessagesTo(early), 1u);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 1u);
    // Two loads have run, but one pool is outstanding, so the first was freed. The single
    // registered sound shows the same for the sound.
    EXPECT_EQ(zarHost::TrackerOutstanding(), unloaded + 1); // the one pool

    zarQEntityRef* const later = flamer->Fire(m, 7, 1.0f);
    ASSERT_NE(later, nullptr);
    // The new particle comes from the second pool and is the only one in use there, so nothing of
    // the early stream was carried over.
    EXPECT_TRUE(flamer->particle_pool->Owns(AsElement(Client(later)->head)));
    EXPECT_EQ(flamer->particle_pool->used_count, 1u);
    flamer->Release();
    EXPECT_EQ(zarHost::TrackerOutstanding(), unloaded);
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 0u);
}
