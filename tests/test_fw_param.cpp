// Parameter records: construction, value texts per kind, the array formats
// and the case-blind name order.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>

#include "internal/zarText.h"
#include <zarq/zarQModule.h>

namespace {

// Storage big enough for every kind; each case fills the part its kind reads.
union Storage {
    // 400 bytes let the long-string case store 300 characters and still leave zeros behind them,
    // so the text is terminated although the fill writes no NUL.
    char text[400];
    int32_t ints[5];
    float floats[5];
    uint32_t color;
};

// One row of the value-text table. The fill function writes the raw value into zeroed storage, and
// kind decides how those bytes are read. The label also becomes the test's name suffix, so it must
// be unique and hold nothing but letters, digits and underscores. expected is a std::string
// because two rows build theirs at run time.
struct TextCase {
    const char* label;
    int32_t kind;
    void (*fill)(Storage&);
    std::string expected;
};
// Names the case in test listings instead of a dump of its bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }

std::string ValueText(const zarParam& p) {
    // Text functions may write up to ZAR_PATH_SIZE bytes, as RecordingText does, so a smaller
    // buffer here could be overrun.
    char text[ZAR_PATH_SIZE];
    std::memset(text, 'x', sizeof text); // a stale buffer must not show through
    p.GetValueText(text);
    return text;
}

class ValueTextTest : public ::testing::TestWithParam<TextCase> {};

// Runs one row: fill zeroed storage, bind a record to it, then compare the text. The storage is
// zeroed first so that the later memcmp covers known bytes, including those the kind does not
// read.
TEST_P(ValueTextTest, MatchesTheKindsFormat) {
    const TextCase& c = GetParam();
    Storage s;
    std::memset(&s, 0, sizeof s);
    c.fill(s);
    const Storage before = s;
    const zarParam p("value", c.kind, &s, -1);
    EXPECT_EQ(ValueText(p), c.expected);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0); // reading changes nothing
}

// The string row stores 300 of these characters and expects 255 back, which with the terminator
// makes 256 bytes.
const std::string kLong255(255, 'q');

// Single floats print with five decimals, vector parts with two, so 2.006 becomes 2.01. A colour
// prints its bytes from the highest down: 0xFF804020 splits into FF, 80, 40, 20 and gives 255 128
// 64 32. Kinds 0, 13, 15 and -1 have no text form; their rows store a 5 so that a stray read as an
// int would show up instead of the expected empty text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueTextTest,
    ::testing::Values(
        TextCase{"string", PARAM_STRING, [](Storage& s) { std::strcpy(s.text, "flame.wav"); }, "flame.wav"},
        TextCase{"string_empty", PARAM_STRING, [](Storage& s) { s.text[0] = '\0'; }, ""},
        TextCase{"string_cut_to_255", PARAM_STRING, [](Storage& s) { std::memset(s.text, 'q', 300); }, kLong255},
        TextCase{"int_negative", PARAM_INT, [](Storage& s) { s.ints[0] = -3; }, "-3"},
        TextCase{"int_min", PARAM_INT, [](Storage& s) { s.ints[0] = INT32_MIN; }, "-2147483648"},
        TextCase{"float_quarter", PARAM_FLOAT, [](Storage& s) { s.floats[0] = 0.25f; }, "0.25000"},
        TextCase{"float_hundred", PARAM_FLOAT, [](Storage& s) { s.floats[0] = 100.0f; }, "100.00000"},
        TextCase{"float_rounds", PARAM_FLOAT, [](Storage& s) { s.floats[0] = -1.0f / 3.0f; }, "-0.33333"},
        TextCase{"float_largest", PARAM_FLOAT, [](Storage& s) { s.floats[0] = FLT_MAX; },
                 "340282346638528859811704183484516925440.00000"},
        TextCase{"color_argb", PARAM_COLOR, [](Storage& s) { s.color = 0xFF804020u; }, "255 128 64 32"},
        TextCase{"color_low_bytes", PARAM_COLOR, [](Storage& s) { s.color = 0x000100FEu; }, "0 1 0 254"},
        TextCase{"vec2", PARAM_VEC2, [](Storage& s) { s.floats[0] = 1.0f, s.floats[1] = 2.006f; }, "1.00 2.01"},
        TextCase{"vec3", PARAM_VEC3,
                 [](Storage& s) { s.floats[0] = 1.0f, s.floats[1] = -2.5f, s.floats[2] = 0.75f; }, "1.00 -2.50 0.75"},
        TextCase{"vec4", PARAM_VEC4, [](Storage& s) { for (int i = 0; i < 4; ++i) s.floats[i] = static_cast<float>(i) * 0.5f; },
                 "0.00 0.50 1.00 1.50"},
        TextCase{"vec5_extremes", PARAM_VEC5, [](Storage& s) { for (int i = 0; i < 5; ++i) s.floats[i] = -FLT_MAX; },
                 [] {
                     std::string all;
                     // The blank goes before every part but the first, so none trails. One part is
                     // 43 characters, sign and decimals included; five parts and four blanks make
                     // 219, which still fits uncut.
                     for (int i = 0; i < 5; ++i) all += (i ? " " : "") + std::string("-340282346638528859811704183484516925440.00");
                     return all;
                 }()},
        TextCase{"ivec2", PARAM_IVEC2, [](Storage& s) { s.ints[0] = 7, s.ints[1] = -1; }, "7 -1"},
        TextCase{"ivec3", PARAM_IVEC3, [](Storage& s) { s.ints[0] = 0, s.ints[1] = 10, s.ints[2] = -200; },
                 "0 10 -200"},
        TextCase{"ivec4", PARAM_IVEC4, [](Storage& s) { for (int i = 0; i < 4; ++i) s.ints[i] = i + 1; }, "1 2 3 4"},
        TextCase{"ivec5", PARAM_IVEC5, [](Storage& s) { for (int i = 0; i < 5; ++i) s.ints[i] = INT32_MIN; },
                 "-2147483648 -2147483648 -2147483648 -2147483648 -2147483648"},
        TextCase{"kind13", 13, [](Storage& s) { s.ints[0] = 5; }, ""},
        TextCase{"kind0", 0, [](Storage& s) { s.ints[0] = 5; }, ""},
        TextCase{"kind15", 15, [](Storage& s) { s.ints[0] = 5; }, ""},
        TextCase{"kind_negative", -1, [](Storage& s) { s.ints[0] = 5; }, ""},
        TextCase{"custom_without_function", PARAM_CUSTOM, [](Storage& s) { s.ints[0] = 5; }, ""}),
    [](const ::testing::TestParamInfo<TextCase>& test) { return std::string(test.param.label); });

// A kind-14 text function that records how it was called.
struct CustomCall {
    char* text = nullptr;
    void* value = nullptr;
    int32_t mode = 0;
    int calls = 0;
};
// A text function is a plain function pointer with no room for context, so the recorders report
// through this global. A test that counts calls must reset it first.
CustomCall g_custom;

void RecordingText(char* text, void* value, int32_t mode) {
    g_custom.text = text;
    g_custom.value = value;
    g_custom.mode = mode;
    ++g_custom.calls;
    // Reads the bound value as an int32_t, so a record using this function must be bound to one.
    std::snprintf(text, ZAR_PATH_SIZE, "custom %d", *static_cast<int32_t*>(value));
}

// Leaves the buffer alone, so whatever text the caller ends up with comes from GetValueText
// itself.
void SilentText(char*, void*, int32_t) { ++g_custom.calls; }

TEST(ParamCustom, TextFunctionGetsBufferValueAndTwo) {
    g_custom = CustomCall();
    int32_t value = 41;
    // The function's address travels in the extra field as an integer, and GetValueText turns it
    // back into a pointer for the custom kind.
    const zarParam p("custom", PARAM_CUSTOM, &value, reinterpret_cast<intptr_t>(&RecordingText));
    char text[ZAR_PATH_SIZE];
    // Called directly rather than through ValueText, because the buffer's own address is compared
    // with the one the function received.
    p.GetValueText(text);
    EXPECT_EQ(g_custom.calls, 1);
    EXPECT_EQ(g_custom.text, text);
    EXPECT_EQ(g_custom.value, &value);
    EXPECT_EQ(g_custom.mode, 2);
    EXPECT_STREQ(text, "custom 41");
}

// ValueText fills its buffer with 'x' beforehand, so an empty result means GetValueText supplies
// the terminator. The call count tells this case apart from the one where the function is skipped.
TEST(ParamCustom, FunctionThatWritesNothingGivesEmptyText) {
    g_custom = CustomCall();
    int32_t value = 0;
    const zarParam p("custom", PARAM_CUSTOM, &value, reinterpret_cast<intptr_t>(&SilentText));
    EXPECT_EQ(ValueText(p), "");
    EXPECT_EQ(g_custom.calls, 1);
}

TEST(ParamCustom, NoAddressMeansNoCall) {
    int32_t value = 0;
    // Both -1, the value passed when a record has no extra, and 0 must be taken as no function.
    // Jumping to either address would crash.
    for (const intptr_t extra : {intptr_t{-1}, intptr_t{0}}) {
        const zarParam p("custom", PARAM_CUSTOM, &value, extra);
        EXPECT_EQ(ValueText(p), "") << extra;
    }
}

TEST(ParamConstruction, EachFormSetsItsKindAddressAndExtra) {
    char text[8] = "";
    int32_t i = 0;
    float f = 0;
    uint32_t c = 0;
    double other = 0;
    // The pointer's type selects the kind in the four short forms. The long form stores kind,
    // address and extra as given: here a double is bound under kind 9 with no check that the two
    // agree.
    const zarParam ps("s", text, -1), pi("i", &i, 5), pf("f", &f, -1), pc("c", &c, -1), pg("g", 9, &other, 77);
    EXPECT_EQ(ps.kind, PARAM_STRING);
    EXPECT_EQ(ps.value, static_cast<void*>(text));
    EXPECT_EQ(pi.kind, PARAM_INT);
    EXPECT_EQ(pi.value, static_cast<void*>(&i));
    EXPECT_EQ(pi.extra, 5);
    EXPECT_EQ(pf.kind, PARAM_FLOAT);
    EXPECT_EQ(pf.value, static_cast<void*>(&f));
    EXPECT_EQ(pc.kind, PARAM_COLOR);
    EXPECT_EQ(pc.value, static_cast<void*>(&c));
    EXPECT_EQ(pg.kind, 9);
    EXPECT_EQ(pg.value, static_cast<void*>(&other));
    EXPECT_EQ(pg.extra, 77);
    EXPECT_STREQ(pg.name, "g");
}

// A name holds 63 characters plus its terminator. The 100-character name loses its tail, while one
// of exactly 63 survives whole, which pins the limit from both sides.
TEST(ParamConstruction, NameIsCutTo63Characters) {
    int32_t i = 0;
    const std::string long_name(100, 'n');
    const zarParam p(long_name.c_str(), &i, -1);
    EXPECT_EQ(std::string(p.name), long_name.substr(0, 63));
    const std::string exact(63, 'e');
    const zarParam q(exact.c_str(), &i, -1);
    EXPECT_EQ(std::string(q.name), exact);
}

TEST(ParamRegistration, FunctionsBuildTheMatchingRecords) {
    int32_t i = 10;
    float f = 1.5f;
    uint32_t c = 0x01020304u;
    // The records come back as heap objects that the caller owns until they are handed to a class,
    // hence the delete in the loop. Two of them share one colour, reached once by the typed
    // function and once by the general one.
    zarParam* const records[] = {NewIntParam("damage", &i, -1), NewFloatParam("impulse", &f, -1),
                                 NewColorParam("color", &c, -1), NewParam("color2", PARAM_COLOR, &c, -1)};
    const int32_t kinds[] = {PARAM_INT, PARAM_FLOAT, PARAM_COLOR, PARAM_COLOR};
    const void* values[] = {&i, &f, &c, &c};
    const char* texts[] = {"10", "1.50000", "1 2 3 4", "1 2 3 4"};
    for (int k = 0; k < 4; ++k) {
        ASSERT_NE(records[k], nullptr);
        EXPECT_EQ(records[k]->kind, kinds[k]);
        EXPECT_EQ(records[k]->value, values[k]);
        EXPECT_EQ(records[k]->extra, -1);
        EXPECT_EQ(ValueText(*records[k]), texts[k]);
        delete records[k];
    }
    // The bound values outlive their records untouched.
    EXPECT_EQ(i, 10);
    // Comparing floats for equality is fine here, since 1.5 has an exact binary form.
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(c, 0x01020304u);
}

TEST(ParamArrays, FormatFunctionsHaveNoBlankAtEitherEnd) {
    // Chosen for rounding: 0.125 is an exact tie and goes to the even digit, 0.12; -0.004 keeps
    // its sign as -0.00; 99.999 carries over to 100.00.
    const float floats[5] = {0.125f, -0.004f, 3.0f, 10.0f, 99.999f};
    const int32_t ints[5] = {-5, 0, 12, 7, 100000};
    const char* float_texts[] = {"0.12 -0.00", "0.12 -0.00 3.00", "0.12 -0.00 3.00 10.00",
                                 "0.12 -0.00 3.00 10.00 100.00"};
    const char* int_texts[] = {"-5 0", "-5 0 12", "-5 0 12 7", "-5 0 12 7 100000"};
    for (int32_t count = 2; count <= 5; ++count) {
        char text[ZAR_PATH_SIZE] = "stale";
        // The functions return the buffer they were given, so a call can be used directly as an
        // argument. The old "stale" must be overwritten, not appended to.
        EXPECT_EQ(FormatFloats(text, floats, count), text);
        EXPECT_STREQ(text, float_texts[count - 2]);
        EXPECT_EQ(FormatInts(text, ints, count), text);
        EXPECT_STREQ(text, int_texts[count - 2]);
    }
}

struct OrderCase {
    const char* a;
    const char* b;
    // Just the sign of the comparison is fixed, as -1, 0 or 1; the size of the result is left
    // open.
    int sign;
};
void PrintTo(const OrderCase& c, std::ostream* out) { *out << '"' << c.a << "\" vs \"" << c.b << '"'; }

class NameOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NameOrderTest, ComparesWithoutRegardToCase) {
    const OrderCase& c = GetParam();
    const int32_t r = zarCompareNames(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    // Swapping the names must flip the sign, otherwise a sort based on this order could give
    // inconsistent results.
    const int32_t back = zarCompareNames(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
}

// The underscore (95) lies between upper-case A (65) and lower-case a (97), so its rows tell
// folding to lower case from folding to upper. A name that is a prefix of another comes first. The
// byte 0xE9 is 233 unsigned but would be negative as a signed char and sort before z.
INSTANTIATE_TEST_SUITE_P(Names, NameOrderTest,
                         ::testing::Values(OrderCase{"damage", "DAMAGE", 0}, OrderCase{"", "", 0},
                                           OrderCase{"size", "size_var", -1}, OrderCase{"", "a", -1},
                                           OrderCase{"size_var", "spread", -1}, OrderCase{"Size", "size", 0},
                                           OrderCase{"_", "9", 1}, OrderCase{"_", "a", -1},
                                           OrderCase{"_", "A", -1}, // A is read as a
                                           OrderCase{"[", "A", -1}, // so [ (91) comes before it
                                           OrderCase{"a1", "a_", -1}, OrderCase{"B", "a", 1},
                                           OrderCase{"z", "\xe9", -1})); // bytes are unsigned

// The size counts the terminator: a field of 4 keeps three characters, and a size of 1 leaves room
// for the NUL alone. A null source is accepted and gives an empty text.
TEST(CopyText, CutsToTheFieldAndTerminates) {
    char field[4];
    zarCopyText(field, sizeof field, "abcdef");
    EXPECT_STREQ(field, "abc");
    zarCopyText(field, sizeof field, "ab");
    EXPECT_STREQ(field, "ab");
    zarCopyText(field, 1, "xyz");
    EXPECT_STREQ(field, "");
    zarCopyText(field, sizeof field, nullptr);
    EXPECT_STREQ(field, "");
}

} // namespace
