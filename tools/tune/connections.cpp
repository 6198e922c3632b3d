// connections.cpp - a thread per connection up to a cap, then 503s.
#include "tune/connections.h"

#include <thread>

namespace zarTune {

namespace {

// What the current thread is serving.
enum class Role { None, Connection, Stream, Refusing };
// Set by Serve or Refuse before the task runs, so code deep inside a request can learn its
// connection's role without being passed anything.
thread_local Role t_role = Role::None;

} // namespace

class ConnectionQueue : public httplib::TaskQueue {
public:
    explicit ConnectionQueue(Connections& owner) : owner_(owner) {}
    void enqueue(std::function<void()> fn) override { owner_.Enqueue(std::move(fn)); }
    void shutdown() override { owner_.Shutdown(); }

private:
    Connections& owner_;
};

httplib::TaskQueue* Connections::NewQueue() { return new ConnectionQueue(*this); }

bool Connections::Refusing() { return t_role == Role::Refusing; }

bool Connections::TakeStream() {
    // A repeated call on a stream returns true without counting it twice, and a refusing thread
    // gets false.
    if (t_role != Role::Connection) return t_role == Role::Stream;
    std::lock_guard<std::mutex> lock(mutex_);
    if (streams_ >= limits_.streams) return false;
    // Moving the connection from one count to the other frees a place for the next ordinary
    // connection.
    --open_;
    ++streams_;
    t_role = Role::Stream;
    return true;
}

size_t Connections::Open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

size_t Connections::Streams() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_;
}

void Connections::Enqueue(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ < limits_.connections) {
        // Counted before the thread starts, so Shutdown also waits for threads that have not begun
        // to run.
        ++open_;
        ++threads_;
        std::thread([this, fn = std::move(fn)]() mutable { Serve(std::move(fn)); }).detach();
    } else if (refusing_ < limits_.refusers) {
        ++refusing_;
        ++threads_;
        std::thread([this, fn = std::move(fn)]() mutable { Refuse(std::move(fn)); }).detach();
    } else {
        // The task owns the socket: it must run to close it, so it waits.
        backlog_.push_back(std::move(fn));
    }
}

void Connections::Serve(std::function<void()> fn) {
    t_role = Role::Connection;
    fn();
    std::lock_guard<std::mutex> lock(mutex_);
    // The role is read after the task, which may have called TakeStream, so the count given back
    // is the one held now.
    if (t_role == Role::Stream)
        --streams_;
    else
        --open_;
    --threads_;
    ended_.notify_all();
}

void Connections::Refuse(std::function<void()> fn) {
    t_role = Role::Refusing;
    for (;;) {
        fn();
        std::lock_guard<std::mutex> lock(mutex_);
        // The empty check and the departure share one lock, so Enqueue cannot leave a task to a
        // refuser that is already going.
        if (backlog_.empty()) {
            --refusing_;
            --threads_;
            ended_.notify_all();
            return;
        }
        fn = std::move(backlog_.front());
        backlog_.pop_front();
    }
}

void Connections::Shutdown() {
    // The server has closed its socket; connections end within their timeouts.
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return threads_ == 0; });
}

} // namespace zarTune
