// second_view.h - slot B's own simulation, for the side-by-side A/B view.
//
// One engine holds one world and one random sequence, so B runs in a second
// flamer-tune of its own (this program started again on a free loopback port,
// over a copy of the current values, like the lifetime probe). This process
// relays to it: the page talks only to its own server.
//   POST /api/b/start             starts B (the current values, the same seed and size); {"running":true}
//   POST /api/b/stop              ends it
//   GET  /api/b/stats             B's /api/stats
//   GET  /api/b/stream            B's live view (a picture stream here, counted as one)
//   POST /api/b/{what}            B's /api/{what} for params/NAME, reload, fire, pause, step, reset,
//                                 aim, sweep, speed, burst and camera: the page keeps both in step
// 409 while B is not running.
#ifndef TUNE_SECOND_VIEW_H
#define TUNE_SECOND_VIEW_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <string>

#include "tune/routes.h"

namespace zarTune {

class SecondView {
public:
    ~SecondView();
    // Starts program over a copy of settings_path's values (written by the
    // caller to settings); false with the reason.
    bool Start(const std::string& program, const std::string& plugin, const std::string& settings, uint32_t seed,
               uint32_t width, uint32_t height, std::string* error);
    void Stop();
    bool Running();
    // A request to B; false when B is not running or did not answer. The status and body are B's.
    bool Exchange(const std::string& method, const std::string& path, const std::string& body, int* status,
                  std::string* reply);
    // B's stream, its head read: the socket and the bytes after the head; -1 when it cannot be had.
    int OpenStream(std::string* first_bytes);
    const std::string& Folder() const { return folder_; }

private:
    std::mutex mutex_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string token_;
    std::string folder_; // the copy's folder, removed with B
    std::shared_ptr<std::atomic<bool>> ended_; // set by the keeper once B has ended
    std::thread keeper_; // started B and waits for it
};

} // namespace zarTune

#endif // TUNE_SECOND_VIEW_H
