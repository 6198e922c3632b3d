// The settings file a module writes and the time-stamped backups of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "engine_fixture.h"
#include "internal/zarLocalTime.h"
#include "settings_files.h"
#include <zarq/zarQModule.h>

namespace {

namespace fs = std::filesystem;

// The clock seen by backup_file, set by each test.
zarLocalTime g_now;
// Counts failed reads as well, so zero means the clock was not asked at all.
int g_clock_reads = 0;
// When false, TestClock returns 0 and leaves the caller's time unwritten.
bool g_clock_works = true;

int32_t TestClock(zarLocalTime* now) {
    ++g_clock_reads;
    if (!g_clock_works) return 0;
    *now = g_now;
    return 1;
}

// Names of every entry in a directory.
std::set<std::string> Entries(const fs::path& dir) {
    // Tests compare the whole set, so a forgotten temporary file or an extra backup fails them.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Records which file the module was asked to back up.
struct BackupSpy : zarModuleClass {
    // Copies no file. The result 77 lets the test see that Backup hands the override's answer back
    // unchanged.
    int32_t backup_file(const char* path) override {
        asked = path;
        return 77;
    }
    std::string asked;
};

class SettingsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::string pattern = testing::TempDir() + "zar_settings_XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // buffer; the new folder keeps tests that run side by side apart.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Gives the stamp .2003y11m06d_14_05_09 that the tests below spell out.
        g_now = {2003, 11, 6, 14, 5, 9};
        g_clock_reads = 0;
        g_clock_works = true;
        zarSetLocalTimeSource(TestClock);
        module = new (__FILE__, __LINE__) zarModuleClass;
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        delete module;
        zarSetLocalTimeSource(nullptr);
        std::error_code ignored;
        // The error_code form does not throw, so the base TearDown still runs if the folder cannot
        // be removed.
        fs::remove_all(dir, ignored);
        EngineTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // A module like a small weapon: every kind of line the file can hold.
    void AddWeaponParams() {
        // The records point at the members of this fixture, so a test that changes damage
        // afterwards sees the new value in the next Save.
        module->AddParam(NewIntParam("damage", &damage, -1));
        module->AddParam(NewFloatParam("impulse", &impulse, -1));
        module->AddParam(new zarParam("flame_sound", flame_sound, -1));
        module->AddParam(NewColorParam("color", &color, -1));
        module->AddParam(NewParam("offset", PARAM_VEC3, offset, -1));
        // Save has no text for type 13 and writes the name as a commented-out line.
        module->AddParam(NewParam("unused", 13, &damage, -1));
        // A null record leaves no trace in the expected file.
        module->AddParam(nullptr);
        module->AddParam(new zarParam("shader", shader, -1));
    }

    fs::path dir;
    zarModuleClass* module = nullptr;
    int32_t damage = 10;
    float impulse = 100.0f;
    char flame_sound[ZAR_PATH_SIZE] = "";
    // Written as four decimal numbers from the highest byte down: FF 80 40 20 becomes 255 128 64
    // 32.
    uint32_t color = 0xFF804020u;
    float offset[3] = {1.0f, -2.5f, 0.75f};
    char shader[ZAR_PATH_SIZE] = "flame";
};

// Records appear in the order they were added. A plain float has five decimals and a vector two,
// and the last line has no line break.
const char kWeaponFile[] =
    "// *** Module autosave ***\n"
    "module = weapons\n"
    "damage = 10\n"
    "impulse = 100.00000\n"
    "//flame_sound = \n"
    "color = 255 128 64 32\n"
    "offset = 1.00 -2.50 0.75\n"
    "//unused = \n"
    "shader = flame";

TEST_F(SettingsTest, SaveWritesTheDocumentedBytes) {
    module->SetModule("weapons");
    AddWeaponParams();
    const std::string target = Path("flamer.txt");
    EXPECT_EQ(module->Save(target.c_str()), 1);
    EXPECT_EQ(zarTest::ReadFile(target), kWeaponFile);
    EXPECT_EQ(Entries(dir), std::set<std::string>({"flamer.txt"})); // no temporary left behind
}

TEST_F(SettingsTest, ModuleWithoutParamsOrModuleTextWritesTwoLines) {
    const std::string target = Path("empty.txt");
    EXPECT_EQ(module->Save(target.c_str()), 1);
    EXPECT_EQ(zarTest::ReadFile(target), "// *** Module autosave ***\nmodule = ");
}

TEST_F(SettingsTest, SaveFollowsTheListOrderAfterCreate) {
    module->SetModule("m");
    AddWeaponParams();
    // Create puts the records in order of their names, so color now comes first and unused last.
    module->Create();
    const std::string target = Path("sorted.txt");
    ASSERT_EQ(module->Save(target.c_str()), 1);
    EXPECT_EQ(zarTest::ReadFile(target),
              "// *** Module autosave ***\nmodule = m\ncolor = 255 128 64 32\ndamage = 10\n//flame_sound = \n"
              "impulse = 100.00000\noffset = 1.00 -2.50 0.75\nshader = flame\n//unused = ");
}

TEST_F(SettingsTest, SaveWithoutPathUsesTheModulesFile) {
    const std::string own = Path("own.txt");
    module->Setup("flamer", own.c_str(), "weapons", nullptr);
    module->AddParam(NewIntParam("damage", &damage, -1));
    EXPECT_EQ(module->Save(nullptr), 1);
    EXPECT_EQ(zarTest::ReadFile(own), "// *** Module autosave ***\nmodule = weapons\ndamage = 10");

    const std::string other = Path("other.txt");
    // Tells the two files apart: the new one must hold 11, while the module's own file keeps 10
    // and the module keeps its file name.
    damage = 11;
    EXPECT_EQ(module->Save(other.c_str()), 1);
    EXPECT_EQ(zarTest::ReadFile(other), "// *** Module autosave ***\nmodule = weapons\ndamage = 11");
    EXPECT_STREQ(module->file, own.c_str());
    EXPECT_EQ(zarTest::ReadFile(own), "// *** Module autosave ***\nmodule = weapons\ndamage = 10");
}

TEST_F(SettingsTest, SaveReplacesTheOldContentAndKeepsItsPermissions) {
    const std::string target = Path("old.txt");
    // Far longer than the 36 bytes Save writes here, so a file that was overwritten without being
    // cut would show leftover characters.
    Write(target, std::string(5000, 'o'));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(module->Save(target.c_str()), 1);
    EXPECT_EQ(zarTest::ReadFile(target), "// *** Module autosave ***\nmodule = ");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, which stat returns in the same field.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SettingsTest, SaveThroughALinkRewritesTheLinkedFile) {
    fs::create_directory(dir / "real");
    const fs::path real = dir / "real" / "flamer.txt";
    Write(real, "old");
    fs::create_symlink(real, dir / "link.txt");
    EXPECT_EQ(module->Save(Path("link.txt").c_str()), 1);
    // A Save that renamed its result over the given path would turn the link into a plain file and
    // leave the linked one with its old text.
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(zarTest::ReadFile(real), "// *** Module autosave ***\nmodule = ");
    EXPECT_EQ(Entries(dir / "real"), std::set<std::string>({"flamer.txt"}));
}

TEST_F(SettingsTest, SaveThatCannotOpenReturnsZeroAndCreatesNothing) {
    fs::create_directory(dir / "settings_dir");
    const std::string cases[] = {Path("missing/flamer.txt"), Path("settings_dir"), ""};
    for (const std::string& target : cases) {
        EXPECT_EQ(module->Save(target.c_str()), 0) << target;
    }
    EXPECT_EQ(Entries(dir), std::set<std::string>({"settings_dir"}));
    EXPECT_TRUE(fs::is_directory(dir / "settings_dir"));
    EXPECT_TRUE(fs::is_empty(dir / "settings_dir"));
    // A module without a file has nowhere to save.
    EXPECT_EQ(module->Save(nullptr), 0);
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFileByteForByte) {
    const std::string target = Path("flamer.txt");
    const char old_bytes[] = "damage = 3\r\nkept\0bytes";
    // The length is passed explicitly because the text has a zero byte inside, where a plain
    // conversion would stop. One is taken off for the terminator.
    const std::string old(old_bytes, sizeof old_bytes - 1);
    Write(target, old);
    module->SetModule("weapons");
    AddWeaponParams();

    // A file size limit makes every write past it fail, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // return an error for Save to handle.
    void (*const old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Only the soft limit changes, so it can be raised again without privileges. The first line of
    // the file alone takes 27 bytes, so 16 cannot hold it.
    tight.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const int32_t result = module->Save(target.c_str());
    // Limit and handler are put back before the checks, since the limit applies to whatever else
    // the process writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(zarTest::ReadFile(target), old);
    EXPECT_EQ(Entries(dir), std::set<std::string>({"flamer.txt"}));
}

TEST_F(SettingsTest, BackupCopiesToTheTimeStampedName) {
    const std::string source = Path("flamer.txt");
    const char raw[] = "line\r\nnext\n\0\xff end";
    // Keeps the inner zero byte, which together with \r\n and 0xff shows that the copy is made
    // byte for byte.
    const std::string bytes(raw, sizeof raw - 1);
    Write(source, bytes);
    EXPECT_NE(module->backup_file(source.c_str()), 0);
    EXPECT_EQ(zarTest::ReadFile(source + ".2003y11m06d_14_05_09"), bytes);
    EXPECT_EQ(zarTest::ReadFile(source), bytes);
    EXPECT_EQ(Entries(dir), std::set<std::string>({"flamer.txt", "flamer.txt.2003y11m06d_14_05_09"}));
}

struct StampCase {
    zarLocalTime now;
    const char* suffix;
};

TEST_F(SettingsTest, StampHasLeadingZerosAndTheWholeYear) {
    const std::string source = Path("s.cfg");
    Write(source, "x");
    // Month, day and time are padded to two digits, while the year is written as it is: 987 stays
    // three digits long and 12345 stays five.
    const StampCase cases[] = {
        {{2004, 1, 2, 3, 4, 5}, ".2004y01m02d_03_04_05"},
        {{1999, 12, 31, 23, 59, 59}, ".1999y12m31d_23_59_59"},
        {{987, 10, 10, 0, 0, 0}, ".987y10m10d_00_00_00"},
        {{12345, 9, 9, 9, 9, 9}, ".12345y09m09d_09_09_09"},
    };
    for (const StampCase& c : cases) {
        g_now = c.now;
        EXPECT_NE(module->backup_file(source.c_str()), 0) << c.suffix;
        EXPECT_TRUE(fs::exists(source + c.suffix)) << c.suffix;
    }
    // The source and one backup for each case, so no two stamps fell on the same name.
    EXPECT_EQ(Entries(dir).size(), 1u + std::size(cases));
}

TEST_F(SettingsTest, MissingFileIsNotBackedUpAndTheClockIsNotRead) {
    EXPECT_EQ(module->backup_file(Path("nothing.txt").c_str()), 0);
    // The existence check has to come before the clock is read.
    EXPECT_EQ(g_clock_reads, 0);
    EXPECT_TRUE(Entries(dir).empty());
}

TEST_F(SettingsTest, BackupsInOneSecondKeepEveryVersion) {
    // A taken stamp gets _2, _3, ...; no earlier copy is ever replaced.
    const std::string source = Path("flamer.txt");
    const std::string stamped = source + ".2003y11m06d_14_05_09";
    const char* const versions[] = {"first version, the longer of the three", "second", "third"};
    // g_now does not move between the rounds, so all three backups ask for the same stamp.
    for (const char* version : versions) {
        Write(source, version);
        ASSERT_NE(module->backup_file(source.c_str()), 0) << version;
    }
    EXPECT_EQ(zarTest::ReadFile(stamped), versions[0]);
    EXPECT_EQ(zarTest::ReadFile(stamped + "_2"), versions[1]);
    EXPECT_EQ(zarTest::ReadFile(stamped + "_3"), versions[2]);
    EXPECT_EQ(Entries(dir), std::set<std::string>({"flamer.txt", "flamer.txt.2003y11m06d_14_05_09",
                                                   "flamer.txt.2003y11m06d_14_05_09_2",
                                                   "flamer.txt.2003y11m06d_14_05_09_3"}));
    // A gap is filled before later numbers, and a new second starts plain again.
    fs::remove(stamped + "_2");
    Write(source, "fourth");
    ASSERT_NE(module->backup_file(source.c_str()), 0);
    EXPECT_EQ(zarTest::ReadFile(stamped + "_2"), "fourth");
    EXPECT_EQ(zarTest::ReadFile(stamped + "_3"), versions[2]);
    g_now.second = 10;
    ASSERT_NE(module->backup_file(source.c_str()), 0);
    EXPECT_TRUE(fs::exists(source + ".2003y11m06d_14_05_10"));
}

TEST_F(SettingsTest, TakenNameThatCannotGrowIsRefusedNotReplaced) {
    // The longest name that fits 256 characters leaves no room for "_2".
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    const std::string source(234, 'b');
    Write(source, "first");
    const int32_t first = module->backup_file(source.c_str());
    Write(source, "second");
    const int32_t second = module->backup_file(source.c_str());
    // Restored before the checks, so a failure cannot leave later tests in a folder that is about
    // to be removed.
    fs::current_path(cwd);
    EXPECT_NE(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(zarTest::ReadFile(Path(source + ".2003y11m06d_14_05_09")), "first");
    EXPECT_EQ(Entries(dir), std::set<std::string>({source, source + ".2003y11m06d_14_05_09"}));
}

TEST_F(SettingsTest, SaveRefusesAControlCharacterAndKeepsTheOldFile) {
    module->SetModule("weapons");
    AddWeaponParams();
    const std::string target = Path("flamer.txt");
    ASSERT_EQ(module->Save(target.c_str()), 1);
    const std::string old = zarTest::ReadFile(target);
    // Written straight into the record, past any loader.
    const char* const bad_texts[] = {"x\ndamage = 99999", "x\r", "tab\there", "del\x7f"};
    for (const char* bad : bad_texts) {
        std::snprintf(flame_sound, sizeof flame_sound, "%s", bad);
        const size_t lines = ConsoleTexts().size();
        EXPECT_EQ(module->Save(target.c_str()), 0) << bad;
        EXPECT_EQ(zarTest::ReadFile(target), old) << bad;
        EXPECT_EQ(Entries(dir), std::set<std::string>({"flamer.txt"})) << bad;
        // A refusal prints exactly one line, and it names the record at fault.
        ASSERT_EQ(ConsoleTexts().size(), lines + 1) << bad;
        EXPECT_NE(ConsoleTexts().back().find("'flame_sound'"), std::string::npos) << ConsoleTexts().back();
    }
    // Bytes above 0x7f are not control characters. Where char is signed they are negative, so a
    // plain comparison with a space would wrongly refuse them.
    std::snprintf(flame_sound, sizeof flame_sound, "%s", "fine \xc3\xa9 text");
    EXPECT_EQ(module->Save(target.c_str()), 1);
    EXPECT_NE(zarTest::ReadFile(target).find("\nflame_sound = fine \xc3\xa9 text\n"), std::string::npos);
}

// A text function that answers from a script, one text a call.
std::vector<std::string> g_texts;
size_t g_text_calls = 0;
void ScriptedText(char* text, void*, int32_t) {
    // Calls past the end of the script repeat its last text. g_texts must hold at least one, or
    // size() - 1 wraps.
    const std::string& next = g_texts[std::min(g_text_calls, g_texts.size() - 1)];
    ++g_text_calls;
    std::snprintf(text, ZAR_PATH_SIZE, "%s", next.c_str());
}

// Save asks each record for its text once: what it checks is what it writes,
// even when the answer changes from one call to the next.
TEST_F(SettingsTest, SaveWritesTheTextItCheckedWhenTheAnswerChanges) {
    struct Case {
        const char* name;
        std::vector<std::string> texts; // the answers of successive calls
        int32_t saved;                  // Save's result
        const char* line;               // the record's line when saved
    };
    // In the first case, a Save that checked one answer and then asked again would write the line
    // break. In the second, asking again would let a refused text through.
    const Case cases[] = {
        {"clean, then a line break", {"fine", "x\ndamage = 99999"}, 1, "\ncustom = fine\n"},
        {"a line break, then clean", {"x\ndamage = 99999", "fine"}, 0, nullptr},
    };
    module->SetModule("weapons");
    AddWeaponParams();
    int32_t dummy = 0;
    // For a custom record the last argument carries the text function, cast to an integer, where
    // the other records here pass -1.
    module->AddParam(NewParam("custom", PARAM_CUSTOM, &dummy, reinterpret_cast<intptr_t>(&ScriptedText)));
    const std::string target = Path("flamer.txt");
    for (const Case& c : cases) {
        Write(target, "old");
        g_texts = c.texts;
        g_text_calls = 0;
        EXPECT_EQ(module->Save(target.c_str()), c.saved) << c.name;
        EXPECT_EQ(g_text_calls, 1u) << c.name;
        const std::string written = zarTest::ReadFile(target);
        if (c.line != nullptr) {
            // The custom record was added last and the file ends without a line break, so one is
            // appended for the search.
            EXPECT_NE((written + "\n").find(c.line), std::string::npos) << c.name << ": " << written;
        } else {
            EXPECT_EQ(written, "old") << c.name;
        }
        EXPECT_EQ(written.find("99999"), std::string::npos) << c.name << ": " << written;
        EXPECT_EQ(Entries(dir), std::set<std::string>({"flamer.txt"})) << c.name;
    }
}

TEST_F(SettingsTest, BackupNameMustFitIts256Characters) {
    // The stamp adds 21 characters; the name with its end must stay below 256.
    const size_t base = (dir.string() + "/").size();
    for (const size_t length : {size_t{234}, size_t{235}}) {
        const std::string source = dir.string() + "/" + std::string(length - base, 'f');
        Write(source, "settings");
        const int32_t made = module->backup_file(source.c_str());
        EXPECT_EQ(made != 0, length == 234) << length;
        EXPECT_EQ(fs::exists(source + ".2003y11m06d_14_05_09"), length == 234) << length;
        fs::remove(source);
        // For the refused length there is nothing to remove, which fs::remove does not treat as an
        // error.
        fs::remove(source + ".2003y11m06d_14_05_09");
    }
    EXPECT_TRUE(Entries(dir).empty());
}

TEST_F(SettingsTest, LongestFileNamesSaveAndBackUp) {
    // A name of 255 bytes is the longest a folder holds; the temporary file
    // written on the way must not need a longer one.
    const std::string longest(255, 's');
    const std::string target = Path(longest);
    // The full path is longer than 256 characters here, so the limit of backup_file does not hold
    // for Save.
    EXPECT_EQ(module->Save(target.c_str()), 1);
    EXPECT_EQ(zarTest::ReadFile(target), "// *** Module autosave ***\nmodule = ");
    EXPECT_EQ(Entries(dir), std::set<std::string>({longest}));
    fs::remove(target);

    // A relative settings path of 234 characters gives a backup name of 255.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    const std::string source(234, 'b');
    Write(source, "settings");
    const int32_t made = module->backup_file(source.c_str());
    fs::current_path(cwd);
    EXPECT_NE(made, 0);
    EXPECT_EQ(Entries(dir), std::set<std::string>({source, source + ".2003y11m06d_14_05_09"}));
}

TEST_F(SettingsTest, UnreadableClockOrFailedCopyMakesNoBackup) {
    const std::string source = Path("flamer.txt");
    Write(source, "x");
    g_clock_works = false;
    EXPECT_EQ(module->backup_file(source.c_str()), 0);
    g_clock_works = true;
    // A directory exists but cannot be copied as a file.
    fs::create_directory(dir / "folder");
    EXPECT_EQ(module->backup_file(Path("folder").c_str()), 0);
    // The refused attempts also left no partly made backup behind.
    EXPECT_EQ(Entries(dir), std::set<std::string>({"flamer.txt", "folder"}));
}

TEST_F(SettingsTest, BackupCopiesTheModulesOwnFile) {
    const std::string own = Path("own.txt");
    module->Setup("flamer", own.c_str(), "weapons", nullptr);
    // Setup stores the name without creating the file, so Backup finds nothing to copy until Save
    // has run.
    EXPECT_EQ(module->Backup(), 0); // not saved yet
    EXPECT_TRUE(Entries(dir).empty());
    ASSERT_EQ(module->Save(nullptr), 1);
    EXPECT_NE(module->Backup(), 0);
    EXPECT_EQ(zarTest::ReadFile(own + ".2003y11m06d_14_05_09"), zarTest::ReadFile(own));
}

TEST_F(SettingsTest, BackupGoesThroughTheVirtualOperation) {
    BackupSpy* spy = new (__FILE__, __LINE__) BackupSpy;
    ASSERT_NE(spy, nullptr);
    spy->Setup("spy", "some/file.txt", "m", nullptr);
    // Calls through the base type, so the spy is reached only if Backup goes through the virtual
    // call.
    zarModuleClass* as_module = spy;
    EXPECT_EQ(as_module->Backup(), 77);
    EXPECT_EQ(spy->asked, "some/file.txt");
    delete as_module;
}

TEST_F(SettingsTest, SavingAndBackingUpPrintNothing) {
    const std::string target = Path("quiet.txt");
    module->Save(target.c_str());
    module->backup_file(target.c_str());
    // A path that cannot be opened is reported by the result alone, unlike a control character in
    // a text, which does print a line.
    module->Save(Path("missing/x").c_str());
    EXPECT_TRUE(zarHost::ConsoleLines().empty());
}

} // namespace
