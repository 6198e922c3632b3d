// The flamer's settings file read back: its defaults, the longest texts its
// shader and sound fields hold, and the shaders it reloads on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flamer_fixture.h"
#include "wpFlamerParams.h"
#include "settings_files.h"
#include <zarq/zarQModule.h>
#include <zarq/host/zarQSettingsLoader.h>

namespace {

namespace fs = std::filesystem;

// The flamer's text records and the bytes of their fields, from its table.
struct TextField {
    const char* name;
    uint32_t bytes;
};
#define FLAMER_TEXT_FIELD(member, name, kind, capacity, ...) {name, kind == PARAM_STRING ? capacity : 0u},
const TextField kFlamerFields[] = {WP_FLAMER_PARAMS(FLAMER_TEXT_FIELD)};
#undef FLAMER_TEXT_FIELD

static_assert(sizeof(zarFlamerClass::shader_names[0]) == 32 && sizeof(zarFlamerClass::smoke_shader) == 32 &&
                  sizeof(zarFlamerClass::frozen_shader) == 32 && sizeof(zarFlamerClass::flame_sound) == 64,
              "the flamer's text fields");

// Bytes of the flamer's text fields, as a host that knows the class gives them.
uint32_t FlamerTextCapacity(const zarParam* param) {
    for (const TextField& field : kFlamerFields) {
        if (zarCompareNames(param->name, field.name) == 0) return field.bytes;
    }
    return 0;
}

// A text of n characters, different for every field.
std::string Filled(const char* field, size_t n) {
    std::string text;
    while (text.size() < n) text += std::string(field) + "/";
    return text.substr(0, n);
}

class FlamerSettingsLoadTest : public FlamerTest {
protected:
    void SetUp() override {
        FlamerTest::SetUp();
        std::string pattern = testing::TempDir() + "zar_flamer_load_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        flamer->Setup("flamer", "", "weapons", nullptr);
        flamer->Create();
        saver = static_cast<zarFlamerClass*>(CreateObjClass());
        ASSERT_NE(saver, nullptr);
        saver->Setup("flamer", "", "weapons", nullptr);
        saver->Create();
    }
    void TearDown() override {
        delete saver;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        FlamerTest::TearDown();
    }
    // Saves saver; the file's bytes.
    std::string SaveSaver() {
        const std::string path = (dir / "saver.txt").string();
        EXPECT_EQ(saver->Save(path.c_str()), 1);
        return zarTest::ReadFile(path);
    }
    // Loads bytes into flamer and saves it again; the bytes saved.
    std::string LoadAndSave(const std::string& bytes) {
        std::string error;
        EXPECT_TRUE(zarLoadSettingsText(flamer, "flamer.txt", bytes, FlamerTextCapacity, &error)) << error;
        const std::string path = (dir / "again.txt").string();
        EXPECT_EQ(flamer->Save(path.c_str()), 1);
        return zarTest::ReadFile(path);
    }

    // Every text field filled to its last byte, numbers at their ends.
    static void SetEdges(zarFlamerClass& f) {
        for (const TextField& field : kFlamerFields) {
            if (field.bytes == 0) continue;
            zarParam* const p = f.GetParam(field.name);
            SetText(static_cast<char*>(p->value), field.bytes, Filled(field.name, field.bytes - 1).c_str());
        }
        f.damage = INT32_MIN;
        f.max_particles = INT32_MAX;
        f.size = -3.4e38f;
        f.spread = 1e-7f;
        f.viscosity = NAN;
        f.velocity = INFINITY;
        f.impulse = -INFINITY;
        f.color = 0;
        f.smoke_color = 0xFFFFFFFFu;
        f.frozen_color = 0x00FF10EFu;
    }

    fs::path dir;
    zarFlamerClass* saver = nullptr;
};

TEST_F(FlamerSettingsLoadTest, DefaultsLoadOverChangedValuesAndSaveBackToTheSameBytes) {
    // The loading class is in use, with a flame shader, a smoke shader and
    // other values than the defaults.
    SetText(flamer->smoke_shader, sizeof flamer->smoke_shader, "smoke");
    Load("flame_b");
    ASSERT_NE(flamer->shader_handle[0], nullptr);
    ASSERT_NE(flamer->smoke_shader_handle, nullptr);
    flamer->damage = -5;
    flamer->size = 123.5f;
    flamer->color = 0x01020304u;
    SetText(flamer->flame_sound, sizeof flamer->flame_sound, "loop.wav");

    const std::string defaults = SaveSaver();
    EXPECT_EQ(LoadAndSave(defaults), defaults);
    EXPECT_EQ(Texts(*flamer), Texts(*saver));
    // The emptied shader names went through ParamChanged: their shaders are gone.
    EXPECT_EQ(flamer->shader_handle[0], nullptr);
    EXPECT_EQ(flamer->smoke_shader_handle, nullptr);
    EXPECT_EQ(flamer->shader_count, 0);

    // And a named one is loaded again.
    SetText(saver->shader_names[1], sizeof saver->shader_names[1], "flame_a");
    const std::string named = SaveSaver();
    EXPECT_EQ(LoadAndSave(named), named);
    EXPECT_NE(flamer->shader_handle[1], nullptr);
    EXPECT_EQ(flamer->shader_count, 1);
}

TEST_F(FlamerSettingsLoadTest, LongestTextsAndEdgeNumbersSaveBackToTheSameBytes) {
    SetEdges(*saver);
    const std::string edges = SaveSaver();
    EXPECT_EQ(LoadAndSave(edges), edges);
    EXPECT_EQ(Texts(*flamer), Texts(*saver));
    EXPECT_EQ(std::string(flamer->flame_sound).size(), 63u);
    EXPECT_EQ(std::string(flamer->frozen_shader).size(), 31u);
}

TEST_F(FlamerSettingsLoadTest, ATextOneLongerThanItsFieldIsRefused) {
    SetEdges(*saver);
    const std::string edges = SaveSaver();
    const std::vector<std::string> before = Texts(*flamer);
    int32_t fields = 0;
    for (const TextField& text_field : kFlamerFields) {
        if (text_field.bytes == 0) continue;
        const char* const field = text_field.name;
        ++fields;
        // The field's line gets one character more; every other line stays.
        const std::string key = std::string("\n") + field + " = ";
        const size_t at = edges.find(key);
        ASSERT_NE(at, std::string::npos) << field;
        const size_t end = edges.find('\n', at + 1);
        std::string longer = edges;
        longer.insert(end == std::string::npos ? longer.size() : end, "x");
        const int32_t line = 1 + static_cast<int32_t>(std::count(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(at + 1), '\n'));
        const uint32_t bytes = FlamerTextCapacity(flamer->GetParam(field));

        std::string error;
        EXPECT_FALSE(zarLoadSettingsText(flamer, "flamer.txt", longer, FlamerTextCapacity, &error)) << field;
        EXPECT_EQ(error, "flamer.txt:" + std::to_string(line) + ": text of " + std::to_string(bytes) +
                             " characters does not fit the " + std::to_string(bytes) + "-byte field of \"" + field +
                             "\"");
        EXPECT_EQ(Texts(*flamer), before) << field;
    }
    EXPECT_EQ(fields, 7); // shader1..4, flame_sound, smoke_shader, frozen_shader
}

TEST_F(FlamerSettingsLoadTest, TheShippedSettingsLoadAndSaveBackToTheSameBytes) {
#ifdef ZAR_SHIPPED_SETTINGS
    const std::string shipped = zarTest::ReadFile(ZAR_SHIPPED_SETTINGS);
    ASSERT_FALSE(shipped.empty()) << ZAR_SHIPPED_SETTINGS;
    // The file lists the records in name order, as a sorted class saves them.
    flamer->flags |= ZAR_MODULE_SORT;
    flamer->Create();
    EXPECT_EQ(LoadAndSave(shipped), shipped);
#else
    FAIL() << "the build gives no ZAR_SHIPPED_SETTINGS path";
#endif
}

} // namespace
