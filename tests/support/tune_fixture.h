// flamer-tune's requests without a socket: a TuneService over a running
// TuneSim, and requests carrying the Host and token the page would send.
#ifndef ZAR_TEST_TUNE_FIXTURE_H
#define ZAR_TEST_TUNE_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "read_file.h"
#include "tune/server.h"
#include "tune/sim.h"

namespace tuneTest {

inline constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kHost = "127.0.0.1:8642";

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A fresh, empty folder for the running test: root/<prefix><suite>_<test>, a
// long name cut and told apart by its hash, so that a settings file inside stays
// within the tools' path limit in a checkout under a long path.
inline std::string ScratchFolder(const std::string& root, const std::string& prefix) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = prefix + info->test_suite_name() + "_" + info->name();
    for (char& c : leaf)
        if (c == '*' || c == '/') c = '_';
    constexpr size_t kLongestLeaf = 40;
    if (leaf.size() > kLongestLeaf) {
        const size_t full = std::hash<std::string>()(leaf);
        char hash[20];
        std::snprintf(hash, sizeof hash, "_%08zx", full & 0xFFFFFFFFu);
        leaf = leaf.substr(0, kLongestLeaf - 9) + hash;
    }
    const std::string dir = root + "/" + leaf;
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    return dir;
}

// The service as flamer-tune runs it on its usual local address.
inline zarTune::ServiceConfig LocalConfig() {
    zarTune::ServiceConfig config;
    config.token = kToken;
    config.address = "127.0.0.1";
    config.port = 8642;
    return config;
}

// A request from the page: the right Host and token.
inline zarTune::Request MakeRequest(const std::string& method, const std::string& path, const std::string& body = "",
                                    std::map<std::string, std::string> query = {}) {
    zarTune::Request r;
    r.method = method;
    r.path = path;
    r.query = std::move(query);
    r.headers = {{"host", kHost}, {"x-zarq-token", kToken}};
    r.body = body;
    return r;
}

// Whether a command was taken: done (200), or, on a slow build, queued to run
// in order (202 with "queued": true), as the server promises for any command.
inline bool Taken(const zarTune::Response& r) {
    return r.status == 200 || (r.status == 202 && r.body.find("\"queued\":true") != std::string::npos);
}

// Holds the simulation and its service; a test opens them with OpenService.
class ServiceTest : public ::testing::Test {
protected:
    void OpenService(const zarTune::SimOptions& options, const zarTune::ServiceConfig& config = LocalConfig()) {
        std::string error;
        ASSERT_TRUE(sim.Open(options, &error)) << error;
        sim.Start();
        service.reset(new zarTune::TuneService(sim, config));
    }
    void TearDown() override {
        service.reset();
        sim.Stop();
    }

    zarTune::Response Send(const std::string& method, const std::string& path, const std::string& body = "",
                           std::map<std::string, std::string> query = {}) {
        return service->Handle(MakeRequest(method, path, body, std::move(query)));
    }

    zarTune::TuneSim sim;
    std::unique_ptr<zarTune::TuneService> service;
};

} // namespace tuneTest

#endif // ZAR_TEST_TUNE_FIXTURE_H
