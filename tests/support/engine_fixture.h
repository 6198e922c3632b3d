// A fresh headless reference engine for every test.
#ifndef ZAR_TEST_ENGINE_FIXTURE_H
#define ZAR_TEST_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zarq/host/zarEngineHost.h>

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { zarHost::Reset(1); }
    void TearDown() override { zarHost::Reset(1); }

    // Console texts printed since the test began, one per print call.
    static std::vector<std::string> ConsoleTexts() {
        std::vector<std::string> texts;
        for (const auto& line : zarHost::ConsoleLines()) texts.push_back(line.text);
        return texts;
    }
    // How many times an engine function was called since the test began.
    static size_t Calls(const std::string& function) {
        size_t n = 0;
        for (const auto& name : zarHost::CallLog()) n += (name == function);
        return n;
    }
};

#endif // ZAR_TEST_ENGINE_FIXTURE_H
