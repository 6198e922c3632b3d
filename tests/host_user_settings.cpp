// host_user_settings.cpp - where flamer-tune keeps a user's settings when no
// file is named: under $XDG_CONFIG_HOME, else ~/.config, first copied from the
// shipped file and never overwritten afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scene/locations.h"
#include "read_file.h"

namespace {

// The stream is a temporary, so the text is flushed and the file closed by the end of the
// statement, and a reader may open it right after. Existing content is replaced.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Environment variables belong to the whole process, so each test saves the two it changes and
// puts them back, and works in a scratch folder of its own.
class UserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zarq-user-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        Keep("XDG_CONFIG_HOME", &xdg_was);
        Keep("HOME", &home_was);
        shipped = scratch + "/shipped.txt";
        WriteAll(shipped, "velocity = 450\n");
    }
    void TearDown() override {
        // The environment comes first: a failing ASSERT returns at once, and would skip whatever
        // followed it.
        Restore("XDG_CONFIG_HOME", xdg_was);
        Restore("HOME", home_was);
        ASSERT_EQ(std::system(("rm -rf '" + scratch + "'").c_str()), 0);
    }
    // The flag tells an unset variable from one set to the empty string, which the text alone
    // cannot. The value is copied because a later setenv may invalidate the pointer from getenv.
    static void Keep(const char* name, std::pair<bool, std::string>* was) {
        const char* value = std::getenv(name);
        *was = {value != nullptr, value != nullptr ? value : ""};
    }
    static void Restore(const char* name, const std::pair<bool, std::string>& was) {
        if (was.first) setenv(name, was.second.c_str(), 1);
        else unsetenv(name);
    }

    std::string scratch, shipped;
    std::pair<bool, std::string> xdg_was, home_was;
};

TEST_F(UserSettingsTest, WhereTheFileGoes) {
    struct Case {
        const char* xdg;  // null: unset; "@" stands for the scratch folder
        const char* home;
        const char* expected; // relative to the scratch folder
    };
    const Case cases[] = {
        {"@/config", "@/home", "config/zarq/flamer.txt"},
        {nullptr, "@/home", "home/.config/zarq/flamer.txt"},
        {"", "@/home", "home/.config/zarq/flamer.txt"},          // empty: as if unset
        {"relative/dir", "@/home", "home/.config/zarq/flamer.txt"}, // only an absolute folder counts
    };
    for (const Case& c : cases) {
        // With scratch "/tmp/s", "@/config" becomes "/tmp/s/config"; "" and "relative/dir" pass
        // through unchanged. The argument must not be null, since a std::string cannot be built
        // from it.
        const auto expand = [this](const char* v) {
            std::string s = v;
            if (!s.empty() && s[0] == '@') s = scratch + s.substr(1);
            return s;
        };
        // Both variables are set or cleared in every round, so no case inherits the one before.
        if (c.xdg == nullptr) unsetenv("XDG_CONFIG_HOME");
        else setenv("XDG_CONFIG_HOME", expand(c.xdg).c_str(), 1);
        setenv("HOME", expand(c.home).c_str(), 1);
        std::string error;
        const std::string path = zarScene::UserSettingsPath(&error);
        EXPECT_EQ(path, scratch + "/" + c.expected) << error;
        struct stat st;
        EXPECT_NE(stat(path.c_str(), &st), 0) << "finding the path makes nothing";
        ASSERT_TRUE(zarScene::PrepareUserSettings(path, shipped, &error)) << error;
        EXPECT_EQ(zarTest::ReadFile(path), "velocity = 450\n") << "first copied from the shipped settings";
        // The last three cases resolve to the same path under home, so a file left here would fail
        // the next round's check that nothing exists yet. The folders stay.
        std::remove(path.c_str()); // the next case starts without it
    }
}

TEST_F(UserSettingsTest, TheUsersOwnFileIsNeverOverwritten) {
    setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    std::string error;
    const std::string path = zarScene::UserSettingsPath(&error);
    ASSERT_TRUE(zarScene::PrepareUserSettings(path, shipped, &error)) << error;
    // The value differs from the shipped 450, so a second copy would show in the comparison below.
    WriteAll(path, "velocity = 900\n");
    EXPECT_EQ(zarScene::UserSettingsPath(&error), path);
    EXPECT_TRUE(zarScene::PrepareUserSettings(path, shipped, &error)) << error;
    EXPECT_EQ(zarTest::ReadFile(path), "velocity = 900\n");
    struct stat st;
    EXPECT_NE(stat((path + ".partial").c_str(), &st), 0) << "no temporary file left";
}

TEST_F(UserSettingsTest, WithoutShippedSettingsOnlyTheFolderIsMade) {
    setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    std::string error;
    const std::string path = zarScene::UserSettingsPath(&error);
    EXPECT_EQ(path, scratch + "/zarq/flamer.txt");
    // An empty shipped path counts as success, unlike a named file that cannot be read.
    EXPECT_TRUE(zarScene::PrepareUserSettings(path, "", &error)) << error;
    struct stat st;
    EXPECT_EQ(stat((scratch + "/zarq").c_str(), &st), 0);
    EXPECT_NE(stat(path.c_str(), &st), 0) << "the tuner starts from its defaults";
}

TEST_F(UserSettingsTest, ErrorsNameThePathAndTheReason) {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    std::string error;
    EXPECT_EQ(zarScene::UserSettingsPath(&error), "");
    EXPECT_NE(error.find("--settings"), std::string::npos) << error;

    // A file where the folder should be.
    WriteAll(scratch + "/blocked", "");
    // Cleared so that the text searched for below can only come from the next call.
    error.clear();
    // "blocked" is a regular file, so no folder can be created beneath it.
    EXPECT_FALSE(zarScene::PrepareUserSettings(scratch + "/blocked/zarq/flamer.txt", shipped, &error));
    EXPECT_NE(error.find(scratch + "/blocked"), std::string::npos) << error;

    // Shipped settings that cannot be read: nothing is left behind.
    error.clear();
    const std::string fresh = scratch + "/fresh/zarq/flamer.txt";
    EXPECT_FALSE(zarScene::PrepareUserSettings(fresh, scratch + "/missing.txt", &error));
    EXPECT_NE(error.find("missing.txt: No such file"), std::string::npos) << error;
    struct stat st;
    EXPECT_NE(stat(fresh.c_str(), &st), 0);
    EXPECT_NE(stat((fresh + ".partial").c_str(), &st), 0);
}

} // namespace
