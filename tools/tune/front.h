// front.h - flamer-tune's own HTTP/1.1 front: no local client can starve it.
//
// One thread reads every connection until it holds a whole request, with a
// deadline for the head and one for the body (not only between bytes), so a
// socket that trickles or idles costs a file descriptor and no thread. A
// whole request then gets a thread of its own, from one of two counts: the
// page's own requests (the head carries the session token) and the others,
// so sockets without the token never take the page's capacity. Picture and
// sound streams are counted apart. Past a count the request is answered 503
// at once, from the reading thread.
#ifndef TUNE_FRONT_H
#define TUNE_FRONT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tune/server.h"

namespace zarTune {

struct FrontLimits {
    std::chrono::milliseconds idle{2000};  // a connection's wait for a request's first byte
    std::chrono::milliseconds head{2000};  // from a request's first byte to the end of its head
    std::chrono::milliseconds body{3000};  // from the end of the head to the end of the body
    std::chrono::milliseconds write{3000}; // an answer written whole (a stream: each part)
    size_t waiting = 512;  // connections not yet holding a whole request; past it the oldest is closed
    size_t own = 32;       // the page's requests answered at once
    size_t others = 8;     // requests without the token answered at once
    size_t pictures = 8;   // picture streams open at once
    size_t sounds = 8;     // sound streams open at once
    uint64_t max_body = TuneService::kMaxBody;
};

// Writes a stream's bytes; false once the viewer has gone or stopped reading.
using StreamWrite = std::function<bool(const std::string& bytes)>;
// Feeds an accepted stream (response.stream, response.audio say which) until
// write fails or stopping is set.
using StreamFeed = std::function<void(const Request& request, const Response& response, const StreamWrite& write,
                                      const std::atomic<bool>& stopping)>;

class Front {
public:
    Front(FrontLimits limits, std::string token, std::function<Response(const Request&)> handle, StreamFeed feed);
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    // Binds address ("127.0.0.1", "::1", "0.0.0.0", "::") and port (0: a free one).
    bool Listen(const std::string& address, uint16_t port, std::string* error);
    uint16_t Port() const { return port_; }
    // Serves until Stop(); returns once every request and stream has ended.
    void Run();
    // From any thread, a signal's included.
    void Stop();

private:
    struct Connection;
    enum class Kind { Own, Other, Picture, Sound };

    void Accept();
    void ReadFrom(Connection& c);
    // True when the connection is still read by the reading thread.
    bool Advance(std::unique_ptr<Connection>& c);
    void Dispatch(std::unique_ptr<Connection> c);
    void Serve(std::unique_ptr<Connection> c, Kind kind);
    void Stream(Connection& c, const Request& request, const Response& response);
    void Refuse(std::unique_ptr<Connection> c, const Response& answer);
    void Take(Connection* c); // back from a thread, kept alive
    bool Reserve(Kind kind);
    void Release(Kind kind);
    bool OwnToken(const Request& request) const;
    bool WriteAll(int fd, const std::string& bytes, std::chrono::milliseconds within) const;

    const FrontLimits limits_;
    const std::string token_;
    const std::function<Response(const Request&)> handle_;
    const StreamFeed feed_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Connection>> reading_; // the reading thread's own

    std::mutex mutex_;
    std::condition_variable ended_;
    size_t busy_[4] = {0, 0, 0, 0}; // by Kind
    size_t threads_ = 0;
    std::deque<std::unique_ptr<Connection>> returned_;
};

} // namespace zarTune

#endif // TUNE_FRONT_H
