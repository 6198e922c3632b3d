// Reading a settings file back into a class: round trips through Save at
// every kind's edges, the line ends, and files that must be refused whole.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "settings_files.h"
#include <zarq/zarQModule.h>
#include <zarq/host/zarQSettingsLoader.h>

namespace {

namespace fs = std::filesystem;

// The text function of the custom record: the bound text as it is.
void CustomText(char* text, void* value, int32_t) { std::strcpy(text, static_cast<const char*>(value)); }

// A class with one record of every kind, which notes each ParamChanged with
// the record's value text at the time of the call.
struct KindsClass : zarObjClass {
    // The order of the AddParam calls fixes each record's index, and with it the order in which
    // the tests expect ParamChanged to be called. "int", "unused" and "odd" are bound to the same
    // int_value, so a load that wrongly wrote through either of the last two would show up in
    // "int" as well.
    KindsClass() {
        AddParam(new zarParam("shader", shader, -1));
        AddParam(new zarParam("sound", sound, -1));
        AddParam(new zarParam("note", note, -1));
        AddParam(NewIntParam("int", &int_value, -1));
        AddParam(NewFloatParam("float", &float_value, -1));
        AddParam(NewColorParam("color", &color, -1));
        AddParam(NewParam("vec2", PARAM_VEC2, vec2, -1));
        AddParam(NewParam("vec3", PARAM_VEC3, vec3, -1));
        AddParam(NewParam("vec4", PARAM_VEC4, vec4, -1));
        AddParam(NewParam("vec5", PARAM_VEC5, vec5, -1));
        AddParam(NewParam("ivec2", PARAM_IVEC2, ivec2, -1));
        AddParam(NewParam("ivec3", PARAM_IVEC3, ivec3, -1));
        AddParam(NewParam("ivec4", PARAM_IVEC4, ivec4, -1));
        AddParam(NewParam("ivec5", PARAM_IVEC5, ivec5, -1));
        // Kinds 13 and 99 have no text form. The two records check that a round trip passes over
        // them without a ParamChanged and that a file which gives them a value is refused.
        AddParam(NewParam("unused", 13, &int_value, -1));
        AddParam(NewParam("odd", 99, &int_value, -1));
        // The last argument carries the address of the text function here, where the other records
        // pass -1. The record can be turned into text through CustomText, but there is no way from
        // text back to a value.
        AddParam(NewParam("custom", PARAM_CUSTOM, custom, reinterpret_cast<intptr_t>(&CustomText)));
        // The module line of a file must match this text exactly. Body writes "module = kinds" for
        // that reason, and a file with "weapons" or with a blank after "kinds" is refused.
        SetModule("kinds");
        std::strcpy(shader, "flame");
        std::strcpy(note, "first");
        // ParsingAloneWritesNothingAndKeepsTheOldValueOnError relies on the starting values 10 and
        // 0.25 to show that nothing was written, so changing them here means changing them there.
        int_value = 10;
        float_value = 0.25f;
        color = 0xFF804020u;
    }
    // Reads the value back through the record instead of just counting calls. If the loader called
    // it before writing the value, the entry would hold the old text and the comparison with the
    // expected list would fail.
    void ParamChanged(zarParam* param) override {
        char text[ZAR_PATH_SIZE];
        param->GetValueText(text);
        changes.push_back(std::string(param->name) + "=" + text);
    }

    char shader[32] = {};
    char sound[64] = {};
    char note[48] = {}; // its size is unknown to the loader, which assumes 32
    int32_t int_value = 0;
    float float_value = 0;
    uint32_t color = 0;
    float vec2[2] = {}, vec3[3] = {}, vec4[4] = {}, vec5[5] = {};
    int32_t ivec2[2] = {}, ivec3[3] = {}, ivec4[4] = {}, ivec5[5] = {};
    char custom[16] = {};
    // Grows over the life of the object and is filled by ParamChanged alone. Direct writes to the
    // fields, as in SetLows, leave no entry, and a test that loads more than once has to clear it
    // in between.
    std::vector<std::string> changes;
};

// Tells the loader the size in bytes of a string field, terminator included, so 32 allows 31
// characters. The numbers must stay equal to the array sizes in KindsClass: a larger one would let
// a load write past the field.
uint32_t KindsCapacity(const zarParam* param) {
    if (std::strcmp(param->name, "shader") == 0) return 32;
    if (std::strcmp(param->name, "sound") == 0) return 64;
    // Zero stands for "size not known", and the loader then assumes 32 bytes. That is why a text
    // of 32 characters is refused for "note" although its real field of 48 bytes could hold it.
    return 0;
}

// The low ends of every kind, and the longest texts that fit.
void SetLows(KindsClass& k) {
    // 31 characters and the terminator fill the 32 bytes exactly. One character more is the
    // refused case shader_32_characters in the table below; sound does the same with 63 and 64.
    std::memset(k.shader, 's', 31);
    k.shader[31] = '\0';
    std::memset(k.sound, 'w', 63);
    k.sound[63] = '\0';
    std::strcpy(k.note, "a text = with \"quotes\" of 31 ch"); // 31 characters, blanks and " = " inside
    k.int_value = INT32_MIN;
    k.float_value = -3.4e38f;
    k.color = 0;
    // Each vector takes the leading part of the one array: vec2 gets -FLT_MAX and -INFINITY, and
    // only vec5 reaches -0.005f. An edge value that every vector kind should see therefore belongs
    // in the first two places.
    const float vec[5] = {-FLT_MAX, -INFINITY, -1e-7f, -0.0f, -0.005f};
    std::memcpy(k.vec2, vec, sizeof k.vec2);
    std::memcpy(k.vec3, vec, sizeof k.vec3);
    std::memcpy(k.vec4, vec, sizeof k.vec4);
    std::memcpy(k.vec5, vec, sizeof k.vec5);
    const int32_t ivec[5] = {INT32_MIN, -1, 0, INT32_MIN + 1, -2147483647};
    std::memcpy(k.ivec2, ivec, sizeof k.ivec2);
    std::memcpy(k.ivec3, ivec, sizeof k.ivec3);
    std::memcpy(k.ivec4, ivec, sizeof k.ivec4);
    std::memcpy(k.ivec5, ivec, sizeof k.ivec5);
}

// The high ends, the special floats and the empty texts.
void SetHighs(KindsClass& k) {
    // Only the first byte is cleared, which is enough for an empty C string; the characters of an
    // earlier state stay behind the terminator.
    k.shader[0] = '\0';
    k.sound[0] = '\0';
    std::strcpy(k.note, "trailing blank "); // kept: a string's text is taken whole
    k.int_value = INT32_MAX;
    k.float_value = NAN;
    k.color = 0xFFFFFFFFu;
    // The negative NaN stands at index 3, so only vec4 and vec5 receive it. The round trip test
    // looks for its sign at vec5[3].
    const float vec[5] = {FLT_MAX, INFINITY, NAN, -NAN, 1e-7f};
    std::memcpy(k.vec2, vec, sizeof k.vec2);
    std::memcpy(k.vec3, vec, sizeof k.vec3);
    std::memcpy(k.vec4, vec, sizeof k.vec4);
    std::memcpy(k.vec5, vec, sizeof k.vec5);
    const int32_t ivec[5] = {INT32_MAX, 1, 2147483646, 7, 0};
    std::memcpy(k.ivec2, ivec, sizeof k.ivec2);
    std::memcpy(k.ivec3, ivec, sizeof k.ivec3);
    std::memcpy(k.ivec4, ivec, sizeof k.ivec4);
    std::memcpy(k.ivec5, ivec, sizeof k.ivec5);
}

// Values between the edges: mixed colour channels, tiny and negative floats.
void SetMiddles(KindsClass& k) {
    // Unlike SetLows and SetHighs, this sets only part of the fields: vec2, vec3, vec4, the other
    // integer vectors and two elements of ivec3 keep what they held before. The result depends on
    // the state the object was in.
    std::strcpy(k.shader, "flame_b");
    std::strcpy(k.sound, "sounds/flame loop.wav");
    k.note[0] = '\0';
    k.int_value = -1;
    k.float_value = 1e-7f;
    // The four bytes are 1, 255, 127 and 128, all different, so channels written in one order and
    // read in another would change the text.
    k.color = 0x01FF7F80u;
    // Floats between 65536 and 131072 lie 1/128 apart, so 131071.99f is really held as
    // 131071.9921875. It has to come back to the same text although the decimal number has no
    // exact float.
    const float vec[5] = {-INFINITY, 0.125f, 131071.99f, -12345.678f, 65536.5f};
    std::memcpy(k.vec5, vec, sizeof k.vec5);
    k.ivec3[1] = -7;
}

// Gives each test two separate objects of the same class and an own temporary directory. State is
// carried from saver to loader only through the text of a settings file, so equal texts in both
// prove that the text held everything.
class LoaderTest : public EngineTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so both objects are created and
        // deleted while the engine fixture is in place.
        EngineTest::SetUp();
        std::string pattern = testing::TempDir() + "zar_loader_XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // writable buffer. The directory is taken into dir only after this succeeded, so TearDown
        // never removes a path that was not created here.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        saver = new (__FILE__, __LINE__) KindsClass;
        loader = new (__FILE__, __LINE__) KindsClass;
        ASSERT_NE(saver, nullptr);
        ASSERT_NE(loader, nullptr);
    }
    void TearDown() override {
        // Runs even when SetUp stopped at a failed ASSERT. The pointers are then still null, and
        // deleting null does nothing.
        delete saver;
        delete loader;
        // With an error code argument, remove_all reports file system errors there instead of
        // throwing, so a failed clean-up does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        EngineTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // The file Save writes for saver.
    std::string Saved() {
        const std::string path = Path("saved.txt");
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_EQ(saver->Save(path.c_str()), 1);
        return zarTest::ReadFile(path);
    }

    fs::path dir;
    KindsClass* saver = nullptr;
    KindsClass* loader = nullptr;
};

TEST_F(LoaderTest, EveryKindAtItsEdgesSavesBackToTheSameBytes) {
    void (*const states[])(KindsClass&) = {SetLows, SetHighs, SetMiddles};
    // Each state is loaded over the one before, so every value really changes
    // (strings to and from empty among them).
    SetHighs(*loader);
    // saver takes each state directly, loader only through the file. loader starts from the highs,
    // so the first load has to replace the high ends with the low ones.
    for (auto* const set : states) {
        set(*saver);
        // The same two file names serve all three passes, so Save has to replace an existing file;
        // text added to the old one would break the comparison.
        const std::string path = Path("edges.txt");
        ASSERT_EQ(saver->Save(path.c_str()), 1);
        const std::string file = zarTest::ReadFile(path);

        loader->changes.clear();
        // Starts with a text in it to prove that a successful load empties the error string
        // instead of leaving an old message there.
        std::string error = "stale";
        ASSERT_TRUE(zarLoadSettings(loader, path.c_str(), KindsCapacity, &error)) << error << "\n" << file;
        EXPECT_EQ(error, "");
        const std::string again = Path("again.txt");
        ASSERT_EQ(loader->Save(again.c_str()), 1);
        // Compares bytes and texts, not the float values, because a NaN is unequal even to itself.
        EXPECT_EQ(zarTest::ReadFile(again), file);
        EXPECT_EQ(Texts(*loader), Texts(*saver));

        // One ParamChanged per record with a text form, in file order, each
        // after its value was written; none for kinds 13, 99 and custom.
        std::vector<std::string> expected;
        for (int32_t i = 0; i < saver->param_count; ++i) {
            const zarParam* const p = saver->GetParam(i);
            // Takes the kinds from PARAM_STRING to PARAM_IVEC5 as one unbroken range. A new kind
            // with a text form outside that range would need its own condition here.
            if (p->kind >= PARAM_STRING && p->kind <= PARAM_IVEC5) {
                expected.push_back(std::string(p->name) + "=" + Texts(*saver)[static_cast<size_t>(i)]);
            }
        }
        // The list also holds records whose value stayed the same: SetMiddles leaves vec2 as
        // SetHighs set it, yet the third load must report it too. The loader therefore has to call
        // ParamChanged for each setting it reads, not only for changed ones.
        EXPECT_EQ(loader->changes, expected);
    }
    // The special floats came back as themselves, sign of the NaN included.
    EXPECT_EQ(loader->vec5[0], -INFINITY);
    SetHighs(*saver);
    // Loads from memory under the name "highs", with a null error pointer, which a caller that
    // needs no message may pass.
    ASSERT_TRUE(zarLoadSettingsText(loader, "highs", Saved(), KindsCapacity, nullptr));
    EXPECT_TRUE(std::isnan(loader->float_value));
    EXPECT_TRUE(std::isnan(loader->vec5[3]) && std::signbit(loader->vec5[3]));
    EXPECT_EQ(loader->int_value, INT32_MAX);
    EXPECT_EQ(loader->color, 0xFFFFFFFFu);
}

TEST_F(LoaderTest, LinesEndInLfOrCrLfWithOrWithoutAFinalOne) {
    SetLows(*saver);
    const std::string lf = Saved();
    std::string crlf;
    // Save ends its text without a line end, so adding one gives a single final line end. Two of
    // them would make a blank line, which is refused.
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The fourth form, LF without a final line end, is what Save itself writes and is covered by
    // the round trip test.
    for (const std::string& file : {lf + "\n", crlf, crlf + "\r\n"}) {
        // Puts the opposite values in before each load, so a load that returned true without
        // writing would fail the text comparison.
        SetHighs(*loader);
        std::string error;
        EXPECT_TRUE(zarLoadSettingsText(loader, "ends.txt", file, KindsCapacity, &error)) << error;
        EXPECT_EQ(Texts(*loader), Texts(*saver));
    }
}

struct BadFile {
    const char* label;
    // A std::string and not a C string, because one row holds a NUL byte in the middle of its
    // text.
    std::string bytes;
    int32_t line;
    std::string reason; // the whole text after "bad.txt:LINE: "
};
// googletest finds this function by the type of its argument and uses it to print the parameter.
// Without it the raw bytes of the struct would be printed in place of the row's label.
void PrintTo(const BadFile& c, std::ostream* out) { *out << c.label; }

// Must match the first line exactly: another case or a trailing blank counts as a missing header.
const std::string kHeader = "// *** Module autosave ***";
// Two good lines that would change the class come before the bad one, which
// is therefore line 5.
std::string Body(const std::string& bad) { return kHeader + "\nmodule = kinds\nnote = changed\nivec2 = 5 6\n" + bad; }

class BadFileTest : public LoaderTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, IsRefusedWholeWithFileLineAndReason) {
    const BadFile& c = GetParam();
    // Leaves note empty and ivec2 at zero, both different from the "changed" and "5 6" of the good
    // lines in Body. If the loader wrote values while still reading, the comparison with before
    // would show it.
    SetMiddles(*loader);
    const std::vector<std::string> before = Texts(*loader);
    const std::string path = Path("bad.txt");
    Write(path, c.bytes);

    std::string error;
    EXPECT_FALSE(zarLoadSettings(loader, path.c_str(), KindsCapacity, &error));
    EXPECT_EQ(error, path + ":" + std::to_string(c.line) + ": " + c.reason);
    // The same bytes given as text must be refused too, and a null error pointer must not matter
    // on the failing path either.
    EXPECT_FALSE(zarLoadSettingsText(loader, "bad.txt", c.bytes, KindsCapacity, nullptr));
    EXPECT_EQ(Texts(*loader), before);
    // A refused file must not cause a single ParamChanged, not even for the good lines ahead of
    // the bad one.
    EXPECT_TRUE(loader->changes.empty());
}

// Long enough to test line and name handling, yet well below the limit of 1048576 bytes, so those
// rows fail for their content and not for the file size.
const std::string kLongText(100000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, BadFileTest,
    ::testing::Values(
        // header and module lines
        BadFile{"empty_file", "", 1, "missing header \"// *** Module autosave ***\""},
        BadFile{"header_other_case", "// *** module autosave ***\nmodule = kinds", 1,
                "missing header \"// *** Module autosave ***\""},
        BadFile{"header_trailing_blank", kHeader + " \nmodule = kinds", 1,
                "missing header \"// *** Module autosave ***\""},
        BadFile{"header_only", kHeader + "\n", 2, "missing module line \"module = <module text>\""},
        BadFile{"module_without_blanks", kHeader + "\nmodule=kinds", 2,
                "missing module line \"module = <module text>\""},
        BadFile{"module_of_another_class", kHeader + "\nmodule = weapons\nint = 5", 2,
                "module \"weapons\" is not the class's module \"kinds\""},
        BadFile{"module_trailing_blank", kHeader + "\nmodule = kinds ", 2,
                "module \"kinds \" is not the class's module \"kinds\""},
        // lines that are not settings
        BadFile{"blank_line", Body("\nfloat = 1.00000"), 5, "blank line"},
        BadFile{"two_final_line_ends", Body("float = 1.00000\n\n"), 6, "blank line"},
        BadFile{"other_comment", Body("// tuned by hand"), 5, "comment other than \"//name = \""},
        BadFile{"comment_with_value", Body("//float = 1.00000"), 5, "comment other than \"//name = \""},
        BadFile{"comment_without_blank", Body("//sound ="), 5, "comment other than \"//name = \""},
        BadFile{"unknown_parameter", Body("x = 1"), 5, "unknown parameter \"x\""},
        BadFile{"name_with_blank", Body("int  = 1"), 5, "unknown parameter \"int \""},
        BadFile{"no_blanks_around_equals", Body("float=1.00000"), 5, "expected \"name = value\""},
        BadFile{"empty_value", Body("sound = "), 5, "empty value (an empty text is written \"//name = \")"},
        BadFile{"missing_name", Body(" = 1"), 5, "missing parameter name"},
        BadFile{"duplicate_other_case", Body("IVEC2 = 1 2"), 5, "duplicate parameter \"IVEC2\" (first on line 4)"},
        BadFile{"duplicate_comment", Body("//Note = "), 5, "duplicate parameter \"Note\" (first on line 3)"},
        BadFile{"nul_byte", Body(std::string("sound = a\0b", 11)), 5, "NUL byte"},
        BadFile{"lone_carriage_return", Body("float = 1.00000\rsound = a"), 5, "carriage return inside a line"},
        BadFile{"carriage_return_at_end", Body("float = 1.00000\r"), 5, "carriage return inside a line"},
        // values that do not parse for their kind
        BadFile{"int_letters", Body("int = 12x"), 5, "\"12x\" is not a decimal int for \"int\""},
        BadFile{"int_hex", Body("int = 0x10"), 5, "\"0x10\" is not a decimal int for \"int\""},
        BadFile{"int_trailing_blank", Body("int = 5 "), 5, "\"5 \" is not a decimal int for \"int\""},
        BadFile{"int_leading_blank", Body("int =  5"), 5, "\" 5\" is not a decimal int for \"int\""},
        BadFile{"int_sign_only", Body("int = -"), 5, "\"-\" is not a decimal int for \"int\""},
        BadFile{"int_above_range", Body("int = 2147483648"), 5, "\"2147483648\" is outside the int range for \"int\""},
        BadFile{"int_below_range", Body("int = -2147483649"), 5,
                "\"-2147483649\" is outside the int range for \"int\""},
        BadFile{"int_many_digits", Body("int = 99999999999999999999999"), 5,
                "\"99999999999999999999999\" is outside the int range for \"int\""},
        BadFile{"int_empty_comment", Body("//int = "), 5, "\"int\" cannot be empty"},
        BadFile{"float_suffix", Body("float = 1.0f"), 5, "\"1.0f\" is not a float for \"float\""},
        BadFile{"float_trailing_blank", Body("float = 1.00000 "), 5, "\"1.00000 \" is not a float for \"float\""},
        BadFile{"float_leading_blank", Body("float =  1.00000"), 5, "\" 1.00000\" is not a float for \"float\""},
        BadFile{"float_beyond_range", Body("float = 1e39"), 5, "\"1e39\" is outside the float range for \"float\""},
        BadFile{"color_three_channels", Body("color = 1 2 3"), 5,
                "\"1 2 3\" is not a colour of four numbers 0..255 for \"color\""},
        BadFile{"color_channel_256", Body("color = 1 2 3 256"), 5,
                "\"1 2 3 256\" is not a colour of four numbers 0..255 for \"color\""},
        BadFile{"color_negative", Body("color = -1 2 3 4"), 5,
                "\"-1 2 3 4\" is not a colour of four numbers 0..255 for \"color\""},
        BadFile{"color_double_blank", Body("color = 1  2 3 4"), 5,
                "\"1  2 3 4\" is not a colour of four numbers 0..255 for \"color\""},
        BadFile{"color_empty_comment", Body("//color = "), 5, "\"color\" cannot be empty"},
        BadFile{"vec3_short", Body("vec3 = 1.00 2.00"), 5,
                "\"1.00 2.00\" is not 3 floats one blank apart for \"vec3\""},
        BadFile{"vec3_long", Body("vec3 = 1.00 2.00 3.00 4.00"), 5,
                "\"1.00 2.00 3.00 4.00\" is not 3 floats one blank apart for \"vec3\""},
        BadFile{"vec2_trailing_blank", Body("vec2 = 1.00 2.00 "), 5,
                "\"1.00 2.00 \" is not 2 floats one blank apart for \"vec2\""},
        BadFile{"vec4_word", Body("vec4 = 1.00 2.00 x 4.00"), 5,
                "\"1.00 2.00 x 4.00\" is not 4 floats one blank apart for \"vec4\""},
        BadFile{"vec5_beyond_range", Body("vec5 = 1 2 3 4 -1e39"), 5,
                "\"1 2 3 4 -1e39\" is outside the float range for \"vec5\""},
        BadFile{"ivec3_fraction", Body("ivec3 = 1 2.5 3"), 5,
                "\"1 2.5 3\" is not 3 ints one blank apart for \"ivec3\""},
        BadFile{"ivec4_beyond_range", Body("ivec4 = 1 2 3 2147483648"), 5,
                "\"1 2 3 2147483648\" is outside the int range for \"ivec4\""},
        BadFile{"ivec5_tab", Body("ivec5 = 1 2 3 4\t5"), 5,
                "\"1 2 3 4\\x095\" is not 5 ints one blank apart for \"ivec5\""},
        // texts longer than their fields
        BadFile{"shader_32_characters", Body("shader = " + std::string(32, 's')), 5,
                "text of 32 characters does not fit the 32-byte field of \"shader\""},
        BadFile{"sound_64_characters", Body("sound = " + std::string(64, 'w')), 5,
                "text of 64 characters does not fit the 64-byte field of \"sound\""},
        BadFile{"note_32_characters_default_capacity",
                kHeader + "\nmodule = kinds\nivec2 = 5 6\nnote = " + std::string(32, 'n'), 4,
                "text of 32 characters does not fit the 32-byte field of \"note\""},
        BadFile{"very_long_line", Body("sound = " + kLongText), 5,
                "text of 100000 characters does not fit the 64-byte field of \"sound\""},
        BadFile{"very_long_name", Body(kLongText + " = 1"), 5,
                "unknown parameter \"" + std::string(64, 'x') + "...\""},
        // control characters in a text: Save would not write them back as one line
        BadFile{"text_with_tab", Body("sound = a\tb"), 5,
                "text for \"sound\" holds a tab at character 2: a saved file could not be read back"},
        BadFile{"text_with_escape", Body("sound = \x1b[31m"), 5,
                "text for \"sound\" holds the control character \"\\x1b\" at character 1: a saved file could not be "
                "read back"},
        BadFile{"text_with_delete", Body("shader = ab\x7f"), 5,
                "text for \"shader\" holds the control character \"\\x7f\" at character 3: a saved file could not be "
                "read back"},
        // kinds that cannot be read back
        BadFile{"custom_with_value", Body("custom = abc"), 5,
                "\"custom\" is of a custom kind and cannot be read back"},
        BadFile{"kind_13_with_value", Body("unused = 1"), 5, "\"unused\" is of kind 13 with no text form"},
        BadFile{"kind_99_with_value", Body("odd = 1"), 5, "\"odd\" is of kind 99 with no text form"}));

TEST_F(LoaderTest, FilesThatCannotBeReadNameThePathAndTheReason) {
    fs::create_directory(dir / "folder");
    // Exactly at the limit is still read (and then refused for its line);
    // one byte more is refused unread.
    const std::string head = kHeader + "\nmodule = kinds\nsound = ";
    // The head takes 50 bytes, so 1048526 characters of "w" bring the file to exactly 1048576. The
    // expected message below derives its character count from the same subtraction.
    const std::string at_limit = head + std::string(ZAR_SETTINGS_SIZE_LIMIT - head.size(), 'w');
    Write(dir / "at_limit.txt", at_limit);
    Write(dir / "over_limit.txt", at_limit + "w");
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {Path("missing.txt"), Path("missing.txt") + ": No such file or directory"},
        {Path("missing/flamer.txt"), Path("missing/flamer.txt") + ": No such file or directory"},
        {Path("folder"), Path("folder") + ": not a regular file"},
        {Path("over_limit.txt"), Path("over_limit.txt") + ": larger than 1048576 bytes"},
        {Path("at_limit.txt"), Path("at_limit.txt") + ":3: text of " + std::to_string(at_limit.size() - head.size()) +
                                   " characters does not fit the 64-byte field of \"sound\""},
    };
    SetMiddles(*loader);
    const std::vector<std::string> before = Texts(*loader);
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(zarLoadSettings(loader, c.path.c_str(), KindsCapacity, &error));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // The size limit holds for text in memory as well, and the given name takes the place of the
    // path in the message.
    EXPECT_FALSE(zarLoadSettingsText(loader, "memory", at_limit + "w", KindsCapacity, &error));
    EXPECT_EQ(error, "memory: larger than 1048576 bytes");
    // Taken once before the loop and compared once after it, so the check covers every refused
    // load above.
    EXPECT_EQ(Texts(*loader), before);
    EXPECT_TRUE(loader->changes.empty());
}

TEST_F(LoaderTest, ParsingAloneWritesNothingAndKeepsTheOldValueOnError) {
    zarParam* const int_param = loader->GetParam("int");
    zarParamValue value;
    std::string error;
    ASSERT_TRUE(zarParseParamValue(int_param, "-2147483648", nullptr, &value, &error));
    EXPECT_EQ(value.kind, PARAM_INT);
    EXPECT_EQ(value.ints[0], INT32_MIN);
    EXPECT_EQ(loader->int_value, 10);
    // One above INT32_MAX, so it fails. value must still hold INT32_MIN from the first parse,
    // since the apply step below goes on to use it.
    EXPECT_FALSE(zarParseParamValue(int_param, "2147483648", nullptr, &value, &error));
    EXPECT_EQ(value.ints[0], INT32_MIN);
    EXPECT_EQ(error, "\"2147483648\" is outside the int range for \"int\"");

    // Applied alone, the value is written and the class told of it once; a
    // value parsed for another kind writes nothing.
    zarApplyParamValue(loader, int_param, value);
    EXPECT_EQ(loader->int_value, INT32_MIN);
    // value is still of kind PARAM_INT, which does not match the float record. The float stays at
    // 0.25 and ParamChanged is not called, so the list below has just the one entry for "int".
    zarApplyParamValue(loader, loader->GetParam("float"), value);
    EXPECT_EQ(loader->float_value, 0.25f);
    EXPECT_EQ(loader->changes, std::vector<std::string>({"int=-2147483648"}));
    // A line break or carriage return parsed alone (no file line around it).
    zarParam* const sound = loader->GetParam("sound");
    // The "x" is character 1 and the line break character 2. Saved as it is, such a text would
    // spread over two lines, and the second would read as a setting of its own.
    EXPECT_FALSE(zarParseParamValue(sound, "x\ndamage = 99999", nullptr, &value, &error));
    EXPECT_EQ(error, "text for \"sound\" holds a line break at character 2: a saved file could not be read back");
    EXPECT_FALSE(zarParseParamValue(sound, "x\r", nullptr, &value, &error));
    EXPECT_EQ(error, "text for \"sound\" holds a carriage return at character 2: a saved file could not be read back");
    // The two bytes of the accented letter lie above 0x7f and are negative where char is signed.
    // The check for control characters must not mistake them for values below a blank.
    ASSERT_TRUE(zarParseParamValue(sound, "caf\xc3\xa9", nullptr, &value, &error));
}

} // namespace
