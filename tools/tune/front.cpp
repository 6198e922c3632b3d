// front.cpp - reading requests under deadlines, then answering them on threads by count.
#include "tune/front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "tune/wire.h"

namespace zarTune {

using Clock = std::chrono::steady_clock;

namespace {

// A refused or timed-out connection is read and dropped this long after its
// answer, so the answer is not lost to a reset while the client still sends.
constexpr std::chrono::milliseconds kLinger{1000};
// Requests served on one connection before it is closed.
constexpr uint32_t kMaxRequestsPerConnection = 1000;

// Compares without leaving at the first difference, so the time taken does not show how much of
// the token matched. An empty secret equals nothing, not even another empty one.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

int MillisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    // The cast cuts fractions: 0.4 ms left would become 0 and make poll spin, so 1 is added. A
    // deadline long past gives 0, and the cap of a minute keeps the value within int; the callers
    // loop and ask again.
    return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left + 1, 60000)));
}

} // namespace

// One client socket and how far its current request has come: Idle, Head, Body, then off to a
// thread, or Linger after a refusal. It has one owner at a time, reading_, a Serve thread or
// returned_, so its fields need no lock; only the handover does.
struct Front::Connection {
    enum class Phase { Idle, Head, Body, Linger };
    int fd = -1;
    std::string bytes; // read and not yet taken
    Phase phase = Phase::Idle;
    Clock::time_point since;    // accepted, or last handed back: the oldest goes first
    Clock::time_point deadline; // of the phase
    WireHead head;              // in Body: the head read
    // Where the body starts in bytes; body and head together take head_end + head.body_bytes, and
    // what follows belongs to the next request.
    size_t head_end = 0;
    uint32_t served = 0;
    bool eof = false; // the peer sends nothing more
    // Destroying the object is how a connection is closed, so dropping its unique_ptr is enough.
    ~Connection() {
        if (fd >= 0) close(fd);
    }
};

Front::Front(FrontLimits limits, std::string token, std::function<Response(const Request&)> handle, StreamFeed feed)
    : limits_(limits), token_(std::move(token)), handle_(std::move(handle)), feed_(std::move(feed)) {
    // Both ends are non-blocking: Stop and Serve must not hang on a full pipe, and Run's drain
    // loop ends when the pipe is empty. If the pipe cannot be made, the -1 is skipped by poll and
    // by the destructor.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

Front::~Front() {
    if (listen_fd_ >= 0) close(listen_fd_);
    for (const int fd : wake_)
        if (fd >= 0) close(fd);
}

// Takes numeric addresses only, since inet_pton resolves no names; a colon marks IPv6. listen_fd_
// is set only on success, so a failed call leaves nothing for the destructor to close.
bool Front::Listen(const std::string& address, uint16_t port, std::string* error) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool v6 = address.find(':') != std::string::npos;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        if (inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1) {
            *error = "not an IP address";
            return false;
        }
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1) {
            *error = "not an IP address";
            return false;
        }
        length = sizeof *a;
    }
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    const int on = 1;
    // Lets a restart bind the port again while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || listen(fd, 256) != 0) {
        *error = std::strerror(errno);
        close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    // With port 0 the kernel picks the port at bind, so the real number has to be read back from
    // the socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);
    port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
               : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listen_fd_ = fd;
    return true;
}

// The flag is set before the byte is written, so the loop that the byte wakes finds it set. Run
// may be in a poll without a timeout and would not notice the flag alone. A full pipe may drop the
// byte: those already in it wake Run.
void Front::Stop() {
    stopping_ = true;
    const char byte = 1;
    if (wake_[1] >= 0) (void)!write(wake_[1], &byte, 1);
}

// Decides which cap a request counts against, not whether it is answered. A token in the query
// settles it: if that one is wrong, a right one in the header is not looked at.
bool Front::OwnToken(const Request& request) const {
    const auto q = request.query.find("token");
    if (q != request.query.end()) return SameSecret(q->second, token_);
    const auto h = request.headers.find("x-zarq-token");
    return h != request.headers.end() && SameSecret(h->second, token_);
}

bool Front::Reserve(Kind kind) {
    // Indexed by the value of Kind, so the order here must follow the enum's.
    const size_t cap[] = {limits_.own, limits_.others, limits_.pictures, limits_.sounds};
    std::lock_guard<std::mutex> lock(mutex_);
    size_t& busy = busy_[static_cast<int>(kind)];
    // At the cap it fails at once instead of waiting. Each true must be matched by one Release of
    // the same kind, or the place is lost until the program ends.
    if (busy >= cap[static_cast<int>(kind)]) return false;
    ++busy;
    return true;
}

void Front::Release(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    --busy_[static_cast<int>(kind)];
}

// The deadline covers the whole text, not each send, so a client that reads a little at a time
// cannot stretch it. Sending is tried first, and the time is checked only when the socket takes
// nothing more.
bool Front::WriteAll(int fd, const std::string& bytes, std::chrono::milliseconds within) const {
    const auto deadline = Clock::now() + within;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (Clock::now() >= deadline) return false;
        pollfd p{fd, POLLOUT, 0};
        // Waits at most 200 ms a turn, then tries to send again. An interrupted poll leaves
        // revents at 0 and simply goes round once more.
        if (poll(&p, 1, std::min(MillisecondsUntil(deadline), 200)) < 0 && errno != EINTR) return false;
        if (p.revents & (POLLERR | POLLHUP)) return false;
    }
    return true;
}

void Front::Accept() {
    for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return; // EAGAIN: all taken; anything else: tried again on the next wake
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Past the count the oldest socket still not holding a request goes:
        // sockets left hanging are the old ones, the page's are new.
        if (reading_.size() >= limits_.waiting) {
            // reading_ holds no connection whose request is being served, so an answer in progress
            // is never cut. Serve renews since on handing a connection back, which makes a busy
            // page young again.
            const auto oldest = std::min_element(reading_.begin(), reading_.end(),
                                                 [](const auto& a, const auto& b) { return a->since < b->since; });
            reading_.erase(oldest);
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->since = Clock::now();
        c->deadline = c->since + limits_.idle;
        reading_.push_back(std::move(c));
    }
}

// Empties the socket into c.bytes without waiting and judges nothing; Advance does that on Run's
// next turn.
void Front::ReadFrom(Connection& c) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (c.phase == Connection::Phase::Linger) continue; // dropped
            c.bytes.append(buffer, static_cast<size_t>(n));
            // Bounds the memory of one connection: it can pass the limit by one buffer at most,
            // and the rest stays in the kernel until Advance has decided.
            if (c.bytes.size() > kMaxHeadBytes + limits_.max_body) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The peer closed (or failed): nothing more will come; what it sent whole is still answered.
        c.eof = true;
        // With nothing buffered there is nothing to answer, and a deadline of now makes the next
        // Advance let the connection go. With bytes buffered the phase stays, so a complete
        // request is still served.
        if (c.phase == Connection::Phase::Linger || c.bytes.empty()) {
            c.phase = Connection::Phase::Linger;
            c.deadline = Clock::now();
        }
        return;
    }
}

// Moves a connection as far as its bytes allow, without blocking. True means keep reading it.
// False means the caller must not keep it: c has been moved into Refuse or Dispatch, or is still
// held and closes when the caller drops it. The phases fall through, so a request that arrived
// whole goes from Idle to Dispatch in one call.
bool Front::Advance(std::unique_ptr<Connection>& c) {
    const auto now = Clock::now();
    using Phase = Connection::Phase;
    if (c->phase == Phase::Linger) return now < c->deadline;
    if (c->phase == Phase::Idle && !c->bytes.empty()) {
        c->phase = Phase::Head;
        // The head's time runs from its first bytes, not from the accept, so a quiet keep-alive
        // connection does not use it up.
        c->deadline = now + limits_.head;
    }
    if (c->phase == Phase::Head) {
        const size_t end = HeadEnd(c->bytes);
        if (end == 0) {
            if (c->eof) return false;
            if (c->bytes.size() > kMaxHeadBytes) {
                Refuse(std::move(c), WireError(431, "the request's head is larger than 16 KB"));
                return false;
            }
            if (now >= c->deadline) {
                Refuse(std::move(c), WireError(408, "the request's head took longer than its deadline"));
                return false;
            }
            return true;
        }
        c->head = ParseHead(c->bytes, end, limits_.max_body);
        c->head_end = end;
        // The peer has closed its side, so this answer is made the last one.
        if (c->eof) c->head.keep_alive = false;
        if (c->head.status != 0) {
            // The answer is made before c moves into the call: the order in
            // which a call's arguments are made is the compiler's to choose.
            const Response answer = WireError(c->head.status, c->head.error);
            Refuse(std::move(c), answer);
            return false;
        }
        c->phase = Phase::Body;
        c->deadline = now + limits_.body;
        // Sent only while part of the body is still missing; a client that did not wait for it
        // needs no go-ahead. 25 is the length of the line with its two line ends.
        if (c->head.expects_continue && c->bytes.size() < end + c->head.body_bytes)
            (void)!send(c->fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
    }
    if (c->phase == Phase::Body) {
        // More bytes than needed is normal. With a head of 120, a body of 30 and 200 bytes read,
        // the request is the first 150, and Serve leaves 50 as the start of the next.
        if (c->bytes.size() >= c->head_end + c->head.body_bytes) {
            Dispatch(std::move(c));
            return false;
        }
        if (c->eof) return false;
        if (now >= c->deadline) {
            Refuse(std::move(c), WireError(408, "the request's body took longer than its deadline"));
            return false;
        }
        return true;
    }
    return now < c->deadline; // Idle: let go once the wait is over
}

void Front::Refuse(std::unique_ptr<Connection> c, const Response& answer) {
    // A small answer fits the socket's buffer: no waiting on the reading thread.
    const std::string bytes = ResponseBytes(answer, false);
    (void)!send(c->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Closes only the sending side: the client sees the answer end while its remaining bytes can
    // still be read and dropped.
    shutdown(c->fd, SHUT_WR);
    c->phase = Connection::Phase::Linger;
    c->bytes.clear();
    c->deadline = Clock::now() + kLinger;
    // Puts the connection back among those being read, where Linger lasts until its deadline. Run
    // walks a separate vector while this happens, so the push does not disturb its loop.
    reading_.push_back(std::move(c));
}

void Front::Dispatch(std::unique_ptr<Connection> c) {
    const Kind kind = OwnToken(c->head.request) ? Kind::Own : Kind::Other;
    // stopping_ is tested first so that no place is reserved that nobody would release.
    if (stopping_ || !Reserve(kind)) {
        c->bytes.erase(0, c->head_end + c->head.body_bytes);
        Refuse(std::move(c), WireError(503, stopping_ ? "the server is stopping" : "too many requests at once"));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the thread starts. If the thread counted itself, Run could see 0, return
        // and let the Front be destroyed under it.
        ++threads_;
    }
    std::thread([this, kind, c = std::move(c)]() mutable { Serve(std::move(c), kind); }).detach();
}

void Front::Serve(std::unique_ptr<Connection> c, Kind kind) {
    Request request = std::move(c->head.request);
    request.body = c->bytes.substr(c->head_end, c->head.body_bytes);
    c->bytes.erase(0, c->head_end + c->head.body_bytes);
    // The counter rises only while the client wants to keep the connection. The 999th request
    // still passes, and the 1000th makes the test false and is the last.
    const bool keep_alive = c->head.keep_alive && ++c->served < kMaxRequestsPerConnection;
    const Response response = handle_(request);
    // The place covers the handler only. Given back before the answer is written, it is not held
    // by a client that reads slowly or by a stream, which takes a place of its own kind.
    Release(kind);
    if (response.stream) {
        Stream(*c, request, response);
    } else if (WriteAll(c->fd, ResponseBytes(response, keep_alive), limits_.write) && keep_alive && !stopping_) {
        c->phase = Connection::Phase::Idle;
        c->since = Clock::now();
        c->deadline = c->since + limits_.idle;
        // Phase, time and deadline are set before this point, because after the push the reading
        // thread owns the connection. The byte then wakes Run, which might otherwise sleep past a
        // request already in c->bytes.
        std::lock_guard<std::mutex> lock(mutex_);
        returned_.push_back(std::move(c));
        const char byte = 1;
        (void)!write(wake_[1], &byte, 1);
    }
    // Closes the socket before the thread is counted as ended; after a handover c is already null
    // and this does nothing.
    c.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    --threads_;
    // Notified with the lock still held: Run cannot see the count at 0 and return before this call
    // has finished with ended_.
    ended_.notify_all();
}

// Pictures and sounds have separate caps, so open views cannot use up the places for sound. A
// refusal is sent as an ordinary 503, which works because no part of the stream's head has gone
// out yet.
void Front::Stream(Connection& c, const Request& request, const Response& response) {
    const Kind kind = response.audio ? Kind::Sound : Kind::Picture;
    if (!Reserve(kind)) {
        const Response busy = WireError(503, response.audio ? "every sound stream is taken" : "every picture stream is taken");
        WriteAll(c.fd, ResponseBytes(busy, false), limits_.write);
        shutdown(c.fd, SHUT_WR);
        return;
    }
    if (WriteAll(c.fd, ResponseHead(response, false, false), limits_.write)) {
        const int fd = c.fd;
        const StreamWrite write = [this, fd](const std::string& bytes) { return WriteAll(fd, bytes, limits_.write); };
        // Runs for as long as the viewer stays. The feed must return when write gives false or
        // stopping_ is set, since Run waits for this thread before it ends.
        feed_(request, response, write, stopping_);
    }
    Release(kind);
}

// The one thread that reads requests. Each turn takes back served connections, advances them,
// waits for the nearest deadline or an event, then reads and accepts. Handlers and streams run
// elsewhere, so nothing here may block for long.
void Front::Run() {
    while (!stopping_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (!returned_.empty()) {
                reading_.push_back(std::move(returned_.front()));
                returned_.pop_front();
            }
        }
        {
            // Those handed back may already hold their next request. Those
            // not kept close here, before the wait.
            std::vector<std::unique_ptr<Connection>> current;
            // Advance can push into reading_ through Refuse, so the loop walks a swapped-out
            // vector. What it does not keep is destroyed with current.
            current.swap(reading_);
            for (auto& c : current)
                if (c && Advance(c)) reading_.push_back(std::move(c));
        }

        std::vector<pollfd> polls = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        auto next = Clock::time_point::max();
        for (const auto& c : reading_) {
            polls.push_back({c->fd, POLLIN, 0});
            next = std::min(next, c->deadline);
        }
        // Without connections there is no deadline, and -1 sleeps until the pipe or the listening
        // socket wakes it.
        const int timeout = next == Clock::time_point::max() ? -1 : MillisecondsUntil(next);
        if (poll(polls.data(), polls.size(), timeout) < 0 && errno != EINTR) break;
        if (polls[0].revents & POLLIN) {
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        // Entry i belongs to reading_[i - 2], after the pipe and the listener. Accept comes
        // afterwards because it erases and appends in reading_, which would shift that pairing.
        for (size_t i = 2; i < polls.size(); ++i)
            if (polls[i].revents != 0) ReadFrom(*reading_[i - 2]);
        if (polls[1].revents & POLLIN) Accept();
    }
    close(listen_fd_);
    // Marked as closed so that the destructor does not close the same number again, which could by
    // then belong to another file.
    listen_fd_ = -1;
    reading_.clear();
    std::unique_lock<std::mutex> lock(mutex_);
    // The threads are detached and use this object, so Run must not return before the last has
    // ended.
    ended_.wait(lock, [this] { return threads_ == 0; });
    // Cleared after the wait, since a thread that tested stopping_ just before Stop may still have
    // handed its connection back.
    returned_.clear();
}

} // namespace zarTune
