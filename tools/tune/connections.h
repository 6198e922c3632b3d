// connections.h - how flamer-tune shares its threads among connections.
//
// cpp-httplib hands every accepted socket to a task queue, and a task keeps
// its thread for as long as the connection lives (keep-alive, a live view).
// A fixed pool lets a few idle sockets or open streams make every other
// request wait; here each connection gets a thread of its own up to a cap,
// streams have a cap of their own, and a connection past the cap is still
// read, on a thread of a small refusing set, and answered 503 at once.
#ifndef TUNE_CONNECTIONS_H
#define TUNE_CONNECTIONS_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <httplib.h>

namespace zarTune {

struct ConnectionLimits {
    size_t connections = 64; // connections served at once, streams not counted
    size_t streams = 8;      // live views open at once
    size_t refusers = 8;     // threads answering connections past the cap
};

class Connections {
public:
    explicit Connections(ConnectionLimits limits) : limits_(limits) {}
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // A task queue for httplib::Server::new_task_queue; it ends with the server.
    httplib::TaskQueue* NewQueue();

    // On a connection's own thread: true when it came past the cap and every
    // request on it is to be answered 503.
    static bool Refusing();
    // On a connection's own thread: turns it into a stream; false (and
    // nothing changed) when the streams are at their cap.
    bool TakeStream();

    size_t Open() const;        // connections served now, streams not counted
    size_t Streams() const;
    const ConnectionLimits& Limits() const { return limits_; }

private:
    friend class ConnectionQueue;
    void Enqueue(std::function<void()> fn);
    void Shutdown();
    void Serve(std::function<void()> fn);
    void Refuse(std::function<void()> fn);

    const ConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    size_t open_ = 0, streams_ = 0, refusing_ = 0;
    size_t threads_ = 0; // every thread started and not yet ended
    std::deque<std::function<void()>> backlog_; // past the cap, waiting for a refusing thread
};

} // namespace zarTune

#endif // TUNE_CONNECTIONS_H
