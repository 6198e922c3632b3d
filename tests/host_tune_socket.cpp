// flamer-tune over a real socket: the program started on --port 0, its
// refusals seen by an HTTP client, its options and exit codes.
//
// DISABLED_MeasureStreamWhileChanging prints the stream's frame rate and the
// time from a parameter change to the first frame showing it (no assertion):
//   host_tune_socket --gtest_also_run_disabled_tests --gtest_filter='*Measure*'
// It pins itself and the server to two cores first (TUNE_MEASURE_CORES=N to change).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "read_file.h"
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What RunProgram hands back: the whole of both output streams, and one number for the end of the
// process, either its exit code or 128 plus the signal that killed it.
struct Finished {
    int status = -1;
    std::string out, err;
};

// Reads a pipe to its end.
std::string Drain(int fd) {
    // Blocks until every copy of the pipe's write end is closed, so it returns when the child has
    // exited. An interrupted read is tried again; any other read error ends the text like the end
    // of the pipe, keeping what has come so far.
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Starts args[0] with its stdout and stderr each on a pipe of its own. The caller owns both read
// ends and must reap the child. args must not be empty, and its first entry is a path, since execv
// does not search PATH. When a pipe cannot be made, -1 comes back and the two descriptors of the
// caller stay as they were.
pid_t Spawn(const std::vector<std::string>& args, int* out_fd, int* err_fd) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        // execv wants pointers to non-const char; they point into args, which lives until the new
        // program replaces this image.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached when execv failed. _exit skips the exit handlers and stdio buffers copied from
        // the test process, which would otherwise run or be written twice; 127 is the shell's code
        // for a command not found.
        _exit(127);
    }
    // The parent has to give up its copies of the write ends: with one still open here, Drain
    // would wait for an end of file that cannot come.
    close(out[1]);
    close(err[1]);
    *out_fd = out[0];
    *err_fd = err[0];
    return pid;
}

// Runs the program to its end.
Finished RunProgram(std::vector<std::string> args) {
    args.insert(args.begin(), TUNE_PROGRAM);
    Finished run;
    int out = -1, err = -1;
    const pid_t pid = Spawn(args, &out, &err);
    // The two pipes are read at the same time because each holds a limited amount. Read one after
    // the other, a program that fills the second would block in its write and so never close the
    // first.
    std::thread read_err([&] { run.err = Drain(err); });
    run.out = Drain(out);
    read_err.join();
    close(out);
    close(err);
    int status = 0;
    // The wait follows both drains for the same reason: a child still writing to a full pipe would
    // not exit. SIGKILL, signal 9, is then reported as 137.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// flamer-tune running in the background until the object goes.
class Server {
public:
    // keep_folder: over the files the last server of this process left, not a fresh folder.
    explicit Server(std::vector<std::string> extra = {}, bool keep_folder = false) {
        // The process id keeps test programs running side by side apart. Servers of one process
        // share this path, so they have to live one after another: a fresh one empties the folder.
        const std::string dir = std::string(TUNE_TEST_SCRATCH) + "/tune_socket_" + std::to_string(getpid());
        if (!keep_folder) std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
        dir_ = dir;
        settings_ = dir + "/flamer.txt";
        std::vector<std::string> args = {TUNE_PROGRAM, "--port", "0", "--settings", settings_,
                                         "--plugin", WP_FLAMER_SO};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = Spawn(args, &out_, &err_);
        // The address line comes once the socket listens.
        std::string text;
        char c;
        const auto deadline = Clock::now() + 20s;
        // Reading byte by byte takes nothing beyond the address line out of the pipe. A program
        // that exits early ends the loop too, and what it printed is kept for Printed().
        while (Clock::now() < deadline && read(out_, &c, 1) == 1) {
            text += c;
            const size_t at = text.find("open http://");
            if (at != std::string::npos && text.back() == '\n') {
                address_ = text.substr(at + 5, text.size() - at - 6);
                break;
            }
        }
        printed_ = text;
        const size_t host_start = address_.find("://") + 3;
        const size_t path = address_.find('/', host_start);
        host_port_ = address_.substr(host_start, path - host_start);
        host_ = host_port_.substr(0, host_port_.rfind(':'));
        port_ = std::atoi(host_port_.substr(host_port_.rfind(':') + 1).c_str());
        token_ = address_.substr(address_.find("token=") + 6);
        // Stderr is emptied for as long as the server runs, so that it cannot block on a full
        // pipe. This thread writes err_text_ without a lock.
        err_reader_ = std::thread([this] { err_text_ = Drain(err_); });
    }
    ~Server() { Stop(); }
    // SIGTERM, then the exit status.
    int Stop() {
        // A second call, such as the destructor's after a test stopped the server itself, sends no
        // signal and returns the status kept from the first.
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Once reaped, the process id may be given to another process, so it must not be signalled
        // again.
        pid_ = -1;
        // The child's death closed its end of the pipe, which lets the reader finish. Joining
        // comes before the close below, or the descriptor would be taken away from under a running
        // read.
        err_reader_.join();
        close(out_);
        close(err_);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    // Tests assert this before they send anything: the port was read and the token has its full 32
    // characters.
    bool Up() const { return port_ > 0 && token_.size() == 32; }
    const std::string& Host() const { return host_; }
    const std::string& HostPort() const { return host_port_; }
    int Port() const { return port_; }
    const std::string& Token() const { return token_; }
    const std::string& Printed() const { return printed_; }
    // Read it after Stop(), which joins the thread that fills it; before that the text is
    // incomplete and still being written. In an assertion on Stop() the message is built after the
    // call, so it may use this.
    const std::string& Errors() const { return err_text_; }
    const std::string& Settings() const { return settings_; }
    pid_t Pid() const { return pid_; }
    // The folder of the settings file it saves, and its backups.
    const std::string& Folder() const { return dir_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    int status_ = -1;
    std::string address_, host_, host_port_, token_, printed_, err_text_, settings_;
    int port_ = 0;
    std::thread err_reader_;
};

// A plain TCP connection to the server, for what no HTTP client does.
int Connect(const Server& server) {
    // Close-on-exec keeps the socket out of programs started later by Spawn. An inherited copy
    // would hold the connection open after the test has closed its own.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server.Port()));
    inet_pton(AF_INET, server.Host().c_str(), &to.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    // The result is -1 when the socket could not be made or connected; otherwise the caller owns
    // the descriptor and closes it.
    return fd;
}

// send may take just part of the bytes, so it is repeated from where it stopped. MSG_NOSIGNAL
// turns a write to a closed connection into a false result, where the default SIGPIPE would end
// the whole test program.
bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// What arrives within the time, up to the end of the head and a few bytes more.
std::string ReadHead(int fd, std::chrono::milliseconds within) {
    std::string text;
    const auto deadline = Clock::now() + within;
    while (text.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The wait is at least 1 ms. With 0.4 ms left the cast gives 0, and a deadline passed
        // since the loop's check gives a negative number, which poll takes as waiting without
        // limit. A timeout goes back to the loop's condition.
        if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // A closed or failed connection ends the read with whatever arrived, possibly nothing; the
        // callers' comparison with a status line then fails.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// True when the server closed the connection within the time.
bool ClosedWithin(int fd, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 50 ms keeps the overrun past the deadline to about one slice.
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        // Bytes that arrive are thrown away, so an answer sent before the close does not count as
        // one. Both an orderly close (0) and a reset (-1) do.
        if (recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
}

// Builds a head that passes the token and host checks, so a test can vary one other thing. Each
// line in extra_headers must bring its own "\r\n", because the last one added here is the blank
// line that ends the head. A body, if wanted, is appended by the caller.
std::string RawRequest(const Server& server, const std::string& method, const std::string& path,
                       const std::string& extra_headers = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: " + server.HostPort() + "\r\nX-Zarq-Token: " + server.Token() +
           "\r\n" + extra_headers + "\r\n";
}

// Live views held open and read, as browser tabs would.
class Streams {
public:
    // Opens the streams one at a time, waiting for each head before the next request. When the
    // constructor returns, each stream has had its answer or its five seconds, so a test can count
    // on the places being taken.
    Streams(const Server& server, int count, const std::string& path = "/api/stream") {
        for (int i = 0; i < count; ++i) {
            const int fd = Connect(server);
            SendAll(fd, RawRequest(server, "GET", path));
            // This read may also bring the first bytes of the stream. They stay in heads_ and are
            // missing from Bytes() and Parts().
            heads_.push_back(ReadHead(fd, 5s));
            fds_.push_back(fd);
        }
        // Atomics can be neither copied nor moved, so a vector could not grow with them; the array
        // is made once its length is known and zeroed by hand before the reader starts.
        parts_.reset(new std::atomic<size_t>[fds_.size()]);
        for (size_t i = 0; i < fds_.size(); ++i) parts_[i] = 0;
        // Started last: fds_ and parts_ have their final size here and fds_ does not change again,
        // so the reader uses them without a lock.
        reader_ = std::thread([this] {
            char buffer[65536];
            std::vector<std::string> tails(fds_.size());
            const std::string boundary = "\r\n--zarqframe";
            while (!stop_) {
                std::vector<pollfd> polls;
                for (const int fd : fds_) polls.push_back({fd, POLLIN, 0});
                // The 50 ms limit lets the loop notice stop_ even when no stream sends, which
                // bounds the wait in the destructor.
                if (poll(polls.data(), polls.size(), 50) <= 0) continue;
                for (size_t i = 0; i < polls.size(); ++i) {
                    if (!(polls[i].revents & POLLIN)) continue;
                    const ssize_t n = recv(polls[i].fd, buffer, sizeof buffer, 0);
                    if (n <= 0) continue;
                    bytes_ += static_cast<size_t>(n);
                    // Parts are counted by their boundaries, which may straddle two reads.
                    std::string text = tails[i] + std::string(buffer, static_cast<size_t>(n));
                    for (size_t at = text.find(boundary); at != std::string::npos; at = text.find(boundary, at + 1))
                        ++parts_[i];
                    // Of a longer text the last 12 bytes are kept, one fewer than the 13 of the
                    // boundary. A boundary cut in two is completed by the next read, while one
                    // already counted does not fit into the tail.
                    tails[i] = text.substr(text.size() > boundary.size() ? text.size() - boundary.size() + 1 : 0);
                }
            }
        });
    }
    ~Streams() {
        // The reader has to be gone before the sockets are closed; otherwise it could poll a
        // number that already belongs to another descriptor.
        stop_ = true;
        reader_.join();
        for (const int fd : fds_) close(fd);
    }
    const std::vector<std::string>& Heads() const { return heads_; }
    size_t Bytes() const { return bytes_; }
    // Frames received on each stream so far.
    std::vector<size_t> Parts() const {
        std::vector<size_t> copy;
        for (size_t i = 0; i < fds_.size(); ++i) copy.push_back(parts_[i]);
        return copy;
    }

private:
    std::vector<int> fds_;
    std::vector<std::string> heads_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> bytes_{0};
    std::unique_ptr<std::atomic<size_t>[]> parts_;
    std::thread reader_;
};

// The outcome of one POST. The time is filled in even when no answer came.
struct Timed {
    int status = 0; // 0: no answer
    double ms = 0.0;
    std::string body;
};

// The time covers the whole call, including any connecting. A failed connection or a read timeout
// leaves the status at 0, so a check for 200 or 202 fails instead of reading an empty result.
Timed TimedPost(httplib::Client& client, const Server& server, const std::string& path, const std::string& body) {
    const auto start = Clock::now();
    const httplib::Result r = client.Post(path.c_str(), {{"X-Zarq-Token", server.Token()}}, body, "application/json");
    Timed t;
    t.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (r) {
        t.status = r->status;
        t.body = r->body;
    }
    return t;
}

// Sockets of a hostile neighbour on the same machine, held open for as long
// as it runs: some never speak, some trickle a head that never ends, a byte
// every 300 ms. Each one the server closes is opened again at once.
class HangingSockets {
public:
    HangingSockets(const Server& server, int idle, int trickling) : server_(server) {
        // The idle sockets come first: with 100 and 100, slots 0 to 99 stay silent and 100 to 199
        // trickle. All are open before the worker starts, and from then on it alone touches the
        // slots until it is joined.
        for (int i = 0; i < idle + trickling; ++i) slots_.push_back({Open(i >= idle), i >= idle});
        worker_ = std::thread([this] { Run(); });
    }
    ~HangingSockets() {
        stop_ = true;
        worker_.join();
        for (const Slot& s : slots_) close(s.fd);
    }
    // How often the server closed a trickling socket: its head's deadline at work.
    size_t TricklersClosed() const { return trickle_closed_; }

private:
    struct Slot {
        int fd;
        bool trickling;
    };
    int Open(bool trickling) const {
        const int fd = Connect(server_);
        // The head lacks its closing blank line, so the server cannot treat the request as
        // complete. The bytes sent later just lengthen one more header line.
        if (trickling) SendAll(fd, "GET /api/stats HTTP/1.1\r\nHost: " + server_.HostPort() + "\r\n");
        return fd;
    }
    void Run() {
        const auto end = Clock::now() + 60s; // bounded whatever the test does
        while (!stop_ && Clock::now() < end) {
            for (Slot& s : slots_) {
                pollfd p{s.fd, POLLIN, 0};
                char buffer[4096];
                // Neither call waits, so one quiet socket cannot hold up the round over the
                // others. If an answer comes before the close, this round reads the answer and a
                // later one sees the close.
                const bool closed = poll(&p, 1, 0) > 0 && recv(s.fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
                if (closed) {
                    close(s.fd);
                    s.fd = Open(s.trickling);
                    if (s.trickling) ++trickle_closed_;
                } else if (s.trickling) {
                    // A failed send is ignored here, as the next round finds the closed socket and
                    // replaces it.
                    SendAll(s.fd, "x");
                }
            }
            std::this_thread::sleep_for(300ms);
        }
    }
    // Held by reference and used by the worker thread, so the server must be declared before this
    // object and thereby outlive it.
    const Server& server_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> trickle_closed_{0};
    std::thread worker_;
};

// Sorts its own copy, leaving the caller's order alone. Of 100 samples it takes index 95, the 96th
// smallest; of 20 it takes index 19, the largest. No samples give 0.
double Percentile95(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// The head of the answer to a request sent on a fresh connection, and how long it took.
std::string TimedRawRequest(const Server& server, const std::string& request, double* ms) {
    const int fd = Connect(server);
    // The clock starts after the connection is made. The system can complete a connection before
    // the server accepts it, so a slow accept still counts in this time.
    const auto start = Clock::now();
    SendAll(fd, request);
    // With no answer the result is empty after about three seconds, or sooner if the server closes
    // the connection.
    const std::string head = ReadHead(fd, 3s);
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    close(fd);
    return head;
}

// 100 idle and 100 trickling sockets, every picture and every sound stream
// taken: the page's requests keep their answers quick, a refusal comes at
// once, and every socket that hangs is let go by its deadline.
TEST(TuneSocket, HangingSocketsNeitherStarveThePageNorDelayItsRefusals) {
    // The order of these objects matters. The hanging sockets are there first, so the streams have
    // to get through beside them, and destruction in reverse order keeps the server alive until
    // the worker threads are joined.
    Server server;
    ASSERT_TRUE(server.Up()) << server.Printed();
    HangingSockets hanging(server, 100, 100);
    Streams pictures(server, 8);
    // A reverse search limited to position 0 can match at the start alone, so a result of 0 means
    // "begins with".
    for (const std::string& head : pictures.Heads()) EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    // Sound streams are counted apart: all eight still open beside the pictures.
    Streams sounds(server, 8, "/api/audio");
    for (const std::string& head : sounds.Heads()) EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;

    // The ninth of each kind: refused at once, saying which kind and when to try again.
    for (const char* path : {"/api/stream", "/api/audio"}) {
        double ms = 0;
        const std::string refused = TimedRawRequest(server, RawRequest(server, "GET", path), &ms);
        EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << path << ": " << refused;
        EXPECT_NE(refused.find("Retry-After: "), std::string::npos) << refused;
        EXPECT_NE(refused.find(std::string(path) == "/api/audio" ? "sound" : "picture"), std::string::npos) << refused;
        EXPECT_LT(ms, 50.0) << path;
        std::printf("refused %s in %.1f ms\n", path, ms);
    }

    // The page's requests, on a kept connection and on fresh ones, for three seconds.
    httplib::Client client(server.Host(), server.Port());
    client.set_read_timeout(5, 0);
    std::vector<double> times;
    const auto until = Clock::now() + 3s;
    for (int i = 0; Clock::now() < until; ++i) {
        // Even turns post through the HTTP client, odd ones send a raw GET on a new connection.
        // Successive even i differ by 2, so 3 + i % 7 gives a value from 3 to 9 that differs from
        // the one posted before.
        if (i % 2 == 0) {
            const Timed t = TimedPost(client, server, "/api/params/spread", "{\"value\":\"" + std::to_string(3 + i % 7) + "\"}");
            EXPECT_TRUE(t.status == 200 || t.status == 202) << t.status << " " << t.body;
            times.push_back(t.ms);
        } else {
            double ms = 0;
            const std::string head = TimedRawRequest(server, RawRequest(server, "GET", "/api/stats"), &ms);
            EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
            times.push_back(ms);
        }
        std::this_thread::sleep_for(30ms);
    }
    // The 95th percentile, not the maximum, is held to the limit, so a few slow answers on a busy
    // machine do not fail the test.
    EXPECT_LT(Percentile95(times), 200.0) << times.size() << " requests";
    std::printf("%zu requests of the page beside 200 hanging sockets: p95 %.1f ms\n", times.size(), Percentile95(times));
    // POSTs without any body, as `curl -X POST` sends them: no Content-Length at all.
    for (const char* path : {"/api/save", "/api/pause", "/api/pause"}) {
        double ms = 0;
        const std::string head = TimedRawRequest(server, RawRequest(server, "POST", path), &ms);
        EXPECT_LT(ms, 200.0) << path;
        EXPECT_TRUE(head.rfind("HTTP/1.1 200", 0) == 0 || head.rfind("HTTP/1.1 202", 0) == 0) << path << ": " << head;
        EXPECT_NE(head.find("application/json"), std::string::npos) << path << ": " << head;
    }
    // Three seconds of 300 ms bytes: every trickling head passed its deadline once.
    EXPECT_GE(hanging.TricklersClosed(), 100u);
    // These counts leave out the heads, so they show that picture and sound data kept arriving
    // after the streams were accepted.
    EXPECT_GT(pictures.Bytes(), 0u);
    EXPECT_GT(sounds.Bytes(), 0u);
}

// A body that trickles is closed at its deadline (a 408), not kept while
// bytes keep coming; a malformed length is refused, not read as no body.
TEST(TuneSocket, ABodyPastItsDeadlineIsClosedAndAMalformedLengthRefused) {
    Server server;
    ASSERT_TRUE(server.Up()) << server.Printed();
    const int fd = Connect(server);
    // Promises 100 bytes, but at one byte per 300 ms at most 27 are sent in the eight seconds
    // below. The body cannot become complete, so an end of the connection has to come from the
    // deadline.
    SendAll(fd, RawRequest(server, "POST", "/api/params/spread", "Content-Length: 100\r\n"));
    const auto start = Clock::now();
    std::string answer;
    bool closed = false;
    while (!closed && Clock::now() < start + 8s) {
        SendAll(fd, " ");
        std::this_thread::sleep_for(300ms);
        pollfd p{fd, POLLIN, 0};
        char buffer[4096];
        // Takes everything waiting, so the text of the answer is collected before the close behind
        // it ends the loop.
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                closed = true;
                break;
            }
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    EXPECT_TRUE(closed) << "a trickled body kept its socket for " << s << " s";
    EXPECT_LT(s, 5.0);
    EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;

    // Letters, a minus, an inner space, a plus and nothing at all. A lenient parser would let
    // several of these through: strtol reads "1 2" as 1, "+3" as 3 and "abc" as 0.
    for (const char* length : {"abc", "-1", "1 2", "+3", ""}) {
        double ms = 0;
        const std::string head = TimedRawRequest(
            server, RawRequest(server, "POST", "/api/save", std::string("Content-Length: ") + length + "\r\n"), &ms);
        EXPECT_EQ(head.rfind("HTTP/1.1 400", 0), 0u) << "Content-Length: " << length << "\n" << head;
        // The message is checked too, since a 400 alone could come from some other complaint about
        // the request.
        EXPECT_NE(head.find("Content-Length is not a whole number"), std::string::npos) << head;
    }
    double ms = 0;
    // The zero-length chunk makes this a complete and valid chunked body, so the 411 answers the
    // missing length and not a broken message.
    const std::string chunked = TimedRawRequest(
        server, RawRequest(server, "POST", "/api/save", "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n", &ms);
    EXPECT_EQ(chunked.rfind("HTTP/1.1 411", 0), 0u) << chunked;
    // A socket that never speaks is let go too.
    const int idle = Connect(server);
    EXPECT_TRUE(ClosedWithin(idle, 3s)) << "an idle socket stays open";
    close(idle);
}

// Save pressed three times in a second, and a large pool built while the
// page keeps asking: each request has its answer.
TEST(TuneSocket, RepeatedSavesAndALargeReloadAreEachAnswered) {
    Server server;
    ASSERT_TRUE(server.Up()) << server.Printed();
    Streams streams(server, 1);
    httplib::Client client(server.Host(), server.Port());
    client.set_read_timeout(5, 0);
    for (int i = 0; i < 3; ++i) {
        // The values are 10, 11 and 12, each saved before the next is set. The check of the file
        // at the end relies on 12 being the last one saved.
        TimedPost(client, server, "/api/params/spread", "{\"value\":\"" + std::to_string(10 + i) + "\"}");
        const Timed t = TimedPost(client, server, "/api/save", "");
        EXPECT_TRUE(t.status == 200 || t.status == 202) << t.body; // 202: saved once the simulation is free
        EXPECT_LT(t.ms, 200.0);
    }

    // The largest pool the tuner takes (its cap): built while every request keeps answering.
    const Timed set = TimedPost(client, server, "/api/params/max_particles", R"({"value":"1000000"})");
    ASSERT_TRUE(set.status == 200 || set.status == 202) << set.body;
    // Setting the pool size does not build the pool; the reload does. Its answer has to come
    // before the building is finished, which is what the 200 ms limit checks.
    const Timed reload = TimedPost(client, server, "/api/reload", "");
    EXPECT_TRUE(reload.status == 200 || reload.status == 202) << reload.body;
    EXPECT_LT(reload.ms, 200.0) << "Reload waited for the pool";
    bool loaded = false;
    const auto deadline = Clock::now() + 60s;
    for (int i = 0; !loaded && Clock::now() < deadline; ++i) {
        const auto start = Clock::now();
        const httplib::Result stats = client.Get("/api/stats", {{"X-Zarq-Token", server.Token()}});
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ASSERT_TRUE(stats);
        EXPECT_LT(ms, 200.0);
        // The stats tell when the new pool is in place. Until then each round times one GET and
        // one POST, so a request held up by the building shows as a slow round.
        loaded = stats->body.find("\"loading\":false") != std::string::npos;
        const Timed t = TimedPost(client, server, "/api/params/spread", "{\"value\":\"" + std::to_string(i % 9) + "\"}");
        EXPECT_TRUE(t.status == 200 || t.status == 202) << t.body;
        EXPECT_LT(t.ms, 200.0);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(loaded);
    const httplib::Result params = client.Get("/api/params", {{"X-Zarq-Token", server.Token()}});
    ASSERT_TRUE(params);
    const size_t at = params->body.find("\"name\":\"max_particles\"");
    ASSERT_NE(at, std::string::npos);
    // Cuts the text to this one parameter, from its name to the closing brace, so that another
    // parameter's "pending" cannot match. This relies on "pending" coming after "name" within the
    // object.
    const size_t end = params->body.find('}', at);
    EXPECT_NE(params->body.substr(at, end - at).find("\"pending\":false"), std::string::npos);
    // Back to a small pool before the process ends.
    TimedPost(client, server, "/api/params/max_particles", R"({"value":"4000"})");
    TimedPost(client, server, "/api/reload", "");
    // Every save ran, in order: the file holds the last value.
    const std::string text = zarTest::ReadFile(server.Settings());
    // The loop above set spread to values from 0 to 8 without saving, so 12 can be in the file
    // just from the third save.
    EXPECT_NE(text.find("\nspread = 12.00000\n"), std::string::npos) << text;
}

TEST(TuneSocket, TokenHostOriginAndBodySizeAreCheckedOnTheWire) {
    Server server;
    ASSERT_TRUE(server.Up()) << server.Printed();
    httplib::Client client(server.Host(), server.Port());
    client.set_read_timeout(10, 0);
    const httplib::Headers token = {{"X-Zarq-Token", server.Token()}};

    struct Case {
        const char* what;
        const char* method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    // The port is the right one and just the name is foreign, as when a browser is led to this
    // machine under another site's name.
    const std::string evil_host = "evil.example:" + std::to_string(server.Port());
    const std::string own_origin = "http://" + server.HostPort();
    // The rows run in order against one server and build on each other. The accepted "own origin"
    // row turns firing on, and the refused "other origin" row asks for it to be off, so the state
    // afterwards shows whether the refusal came before any effect. The last row leaves spread at 7
    // for the check below.
    const Case cases[] = {
        {"page", "GET", "/", {}, "", 200},
        {"icon", "GET", "/favicon.ico", {}, "", 204},
        {"no token", "GET", "/api/stats", {}, "", 403},
        {"wrong token", "GET", "/api/stats", {{"X-Zarq-Token", std::string(32, '0')}}, "", 403},
        {"header token", "GET", "/api/stats", token, "", 200},
        {"query token", "GET", "/api/stats?token=" + server.Token(), {}, "", 200},
        {"rebound host", "GET", "/api/stats", {{"X-Zarq-Token", server.Token()}, {"Host", evil_host}}, "", 403},
        {"rebound page", "GET", "/", {{"Host", evil_host}}, "", 403},
        {"own origin", "POST", "/api/fire", {{"X-Zarq-Token", server.Token()}, {"Origin", own_origin}},
         R"({"on":true})", 200},
        {"other origin", "POST", "/api/fire", {{"X-Zarq-Token", server.Token()}, {"Origin", "http://evil.example"}},
         R"({"on":false})", 403},
        {"large body", "POST", "/api/params/spread", token, std::string(100 * 1024, ' '), 413},
        {"bad value", "POST", "/api/params/spread", token, R"({"value":"wide"})", 400},
        {"good value", "POST", "/api/params/spread", token, R"({"value":"7"})", 200},
    };
    for (const Case& c : cases) {
        const httplib::Result r = std::string(c.method) == "GET"
                                      ? client.Get(c.path.c_str(), c.headers)
                                      : client.Post(c.path.c_str(), c.headers, c.body, "application/json");
        // A request without an answer stops the test here, because the next line reads through the
        // result.
        ASSERT_TRUE(r) << c.what << ": " << httplib::to_string(r.error());
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    }
    const httplib::Result params = client.Get("/api/params", token);
    ASSERT_TRUE(params);
    EXPECT_NE(params->body.find(R"("name":"spread")"), std::string::npos);
    EXPECT_NE(params->body.find(R"("value":"7.00000")"), std::string::npos);
    const httplib::Result stats = client.Get("/api/stats", token);
    ASSERT_TRUE(stats);
    EXPECT_NE(stats->body.find(R"("firing":true)"), std::string::npos) << "the cross-site request changed the trigger";

    // The stream sends JPEG parts one after another.
    std::string received;
    // The stream has no end of its own, so the receiver returns false to leave it. The search
    // starts at 1 to pass over the boundary that opens the first part and waits for the second
    // one; 1 MiB is the limit if none comes. Leaving this way makes the client report an error, so
    // the result itself is not checked.
    const httplib::Result stream = client.Get("/api/stream", token, [&](const char* data, size_t size) {
        received.append(data, size);
        return received.size() < 1024 * 1024 && received.find("--zarqframe", 1) == std::string::npos;
    });
    EXPECT_EQ(received.rfind("--zarqframe\r\nContent-Type: image/jpeg\r\nContent-Length: ", 0), 0u) << received.substr(0, 80);

    EXPECT_EQ(server.Stop(), 0) << server.Errors();
}

TEST(TuneSocket, AHostileClientCannotBreakTheSettingsFileOrLoseABackup) {
    Server server;
    ASSERT_TRUE(server.Up()) << server.Printed();
    httplib::Client client(server.Host(), server.Port());
    client.set_read_timeout(10, 0);
    const httplib::Headers token = {{"X-Zarq-Token", server.Token()}};
    // The token goes with each request, so a 400 below is about the value. No answer becomes -1,
    // which equals no expected status.
    const auto post = [&](const std::string& path, const std::string& body) {
        const httplib::Result r = client.Post(path.c_str(), token, body, "application/json");
        return r ? r->status : -1;
    };
    // In these raw strings the \n and \r reach the server as JSON escapes and decode to real line
    // breaks. Written into the settings file, the first would add a line "damage = 99999" of its
    // own. 1e309 is beyond the range of a double, and 2147483647 is the largest 32-bit signed
    // integer.
    const std::pair<const char*, const char*> refused[] = {
        {"shader3", R"(x\ndamage = 99999)"}, {"flame_sound", R"(x\r)"}, {"spread", "nan"},
        {"spread", "inf"}, {"spread", "1e309"}, {"spread", "0x10"}, {"count", "-3"},
        {"slowdown_enabled", "7"}, {"max_particles", "2147483647"}, {"max_particles", "100000000"}};
    for (const auto& r : refused)
        EXPECT_EQ(post(std::string("/api/params/") + r.first, std::string(R"({"value":")") + r.second + "\"}"), 400)
            << r.first << " = " << r.second;

    // A first save, then three more in quick succession: every version stays.
    ASSERT_EQ(post("/api/save", ""), 200);
    // Each save here first puts the existing file aside. The first save found none, so three
    // backups result, holding 5 (the value at the start), 11 and 12, while 13 is in the file
    // itself.
    for (const char* spread : {"11", "12", "13"}) {
        ASSERT_EQ(post("/api/params/spread", std::string(R"({"value":")") + spread + "\"}"), 200);
        ASSERT_EQ(post("/api/save", ""), 200);
    }
    std::vector<std::string> spreads;
    int backups = 0;
    for (const auto& entry : std::filesystem::directory_iterator(server.Folder())) {
        const std::string name = entry.path().filename().string();
        // The dot at the end of the prefix leaves out flamer.txt itself.
        if (name.rfind("flamer.txt.", 0) != 0) continue;
        ++backups;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("spread = ", 0) == 0) spreads.push_back(line.substr(9));
    }
    // A folder is listed in no fixed order, so the values are sorted, and as text: "5.00000" comes
    // after "12.00000".
    std::sort(spreads.begin(), spreads.end());
    EXPECT_EQ(backups, 3);
    EXPECT_EQ(spreads, (std::vector<std::string>{"11.00000", "12.00000", "5.00000"}));
    // The file itself: one line per parameter, each name once.
    std::ifstream in(server.Folder() + "/flamer.txt");
    std::string line;
    std::vector<std::string> names;
    for (int number = 1; std::getline(in, line); ++number) {
        // The first two lines hold no parameter and are passed over.
        if (number <= 2) continue;
        const size_t sep = line.find(" = ");
        ASSERT_NE(sep, std::string::npos) << line;
        // A line that starts with "//" still names a parameter. For "//count = 3" the separator is
        // at 7, so five characters from position 2 give "count".
        names.push_back(line.substr(line.rfind("//", 0) == 0 ? 2 : 0, sep - (line.rfind("//", 0) == 0 ? 2 : 0)));
    }
    const size_t count = names.size();
    std::sort(names.begin(), names.end());
    // On sorted names, unique moves each repeat behind the distinct ones, so the distance equals
    // the count exactly when no name occurs twice.
    EXPECT_EQ(std::unique(names.begin(), names.end()) - names.begin(), static_cast<std::ptrdiff_t>(count));
    // The number of parameters in a saved file. It has to be changed here whenever the set of
    // saved parameters grows or shrinks.
    EXPECT_EQ(count, 57u);
    EXPECT_EQ(server.Stop(), 0) << server.Errors();
}

// Stopped with changes not saved, the tuner keeps them in a recovery file
// beside the settings, says where, and the next start offers them; values
// that match the file leave nothing behind.
TEST(TuneSocket, UnsavedChangesOutliveASigtermAndTheNextStartOffersThem) {
    // Declared outside the block because the path is needed after the first server is gone. The
    // block ends that server before the second one starts on the same folder.
    std::string recovery;
    {
        Server server;
        ASSERT_TRUE(server.Up()) << server.Printed();
        recovery = server.Settings() + ".recovery";
        httplib::Client client(server.Host(), server.Port());
        client.set_read_timeout(10, 0);
        ASSERT_EQ(TimedPost(client, server, "/api/params/spread", R"({"value":"17"})").status, 200);
        // The recovery file and the message about it are looked at after the stop, when the
        // process has ended and its stderr is fully read.
        EXPECT_EQ(server.Stop(), 0) << server.Errors();
        EXPECT_NE(server.Errors().find("1 unsaved change written to " + recovery), std::string::npos) << server.Errors();
        std::ifstream in(recovery);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\nspread = 17.00000\n"), std::string::npos) << text;
    }
    // The second argument keeps the folder; a fresh one would delete the recovery file under test.
    Server again({}, true);
    ASSERT_TRUE(again.Up()) << again.Printed();
    httplib::Client client(again.Host(), again.Port());
    client.set_read_timeout(10, 0);
    const httplib::Headers token = {{"X-Zarq-Token", again.Token()}};
    const httplib::Result offered = client.Get("/api/recovery", token);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->status, 200);
    EXPECT_NE(offered->body.find(R"({"current":"5.00000","name":"spread","recovered":"17.00000"})"), std::string::npos)
        << offered->body;
    // Loading puts the recovered values into the running tuner without saving them. That is why
    // spread then shows 5 as saved and 17 as its value, and the offer is gone.
    EXPECT_EQ(TimedPost(client, again, "/api/recovery/load", "").status, 200);
    const httplib::Result params = client.Get("/api/params", token);
    ASSERT_TRUE(params);
    EXPECT_NE(params->body.find(R"("name":"spread")"), std::string::npos);
    EXPECT_NE(params->body.find(R"("saved":"5.00000")"), std::string::npos) << "the file still holds the old value";
    EXPECT_NE(params->body.find(R"("value":"17.00000")"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(recovery)) << "a loaded recovery file stays";
    const httplib::Result none = client.Get("/api/recovery", token);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
    // Saving makes the file match the running values, so the stop after it has nothing to put into
    // a recovery file.
    ASSERT_EQ(TimedPost(client, again, "/api/save", "").status, 200);
    EXPECT_EQ(again.Stop(), 0);
    EXPECT_NE(again.Errors().find("holds the changes not saved when the tuner last stopped"), std::string::npos)
        << again.Errors();
    // The notice printed at the start says "changes not saved", so this search finds just the
    // message of a stop that wrote a recovery file.
    EXPECT_EQ(again.Errors().find("unsaved change"), std::string::npos) << again.Errors();
    EXPECT_FALSE(std::filesystem::exists(recovery));
}

TEST(TuneSocket, AnotherListenAddressWarnsAndServesItsOwnHost) {
    Server server({"--listen", "127.0.0.2"});
    ASSERT_TRUE(server.Up()) << server.Printed();
    EXPECT_EQ(server.Host(), "127.0.0.2");
    httplib::Client client(server.Host(), server.Port());
    const httplib::Headers token = {{"X-Zarq-Token", server.Token()}};
    const httplib::Result ok = client.Get("/api/stats", token);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    httplib::Headers loopback = token;
    // The token and the port are right and the request goes to the address listened on, so the 403
    // is due to the host name alone.
    loopback.emplace("Host", "127.0.0.1:" + std::to_string(server.Port()));
    const httplib::Result refused = client.Get("/api/stats", loopback);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_NE(server.Errors().find("warning"), std::string::npos) << server.Errors();
}

TEST(TuneSocket, OptionsAndExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* on_stdout; // part of it, or null
        const char* on_stderr;
    };
    // Code 2 marks options that cannot be used, 1 a start that failed, and 0 a request for
    // information. 65536 is one above the largest port.
    const Case cases[] = {
        {{"--help"}, 0, "--settings FILE", nullptr},
        {{"--version"}, 0, "flamer-tune ", nullptr},
        {{"--port", "65536"}, 2, nullptr, "--port '65536'"},
        {{"--port"}, 2, nullptr, "needs a value"},
        {{"--size", "8x8"}, 2, nullptr, "--size '8x8'"},
        {{"--frobnicate"}, 2, nullptr, "unknown option '--frobnicate'"},
        {{"--plugin", "/nonexistent/wp_flamer.so", "--port", "0"}, 1, nullptr, "/nonexistent/wp_flamer.so"},
    };
    for (const Case& c : cases) {
        // This returns when the program has ended, so each row must make it exit by itself;
        // options that let it serve would block the test here.
        const Finished run = RunProgram(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << "\n" << run.out << run.err;
        if (c.on_stdout) {
            EXPECT_NE(run.out.find(c.on_stdout), std::string::npos) << c.args[0] << ": " << run.out;
        }
        if (c.on_stderr) {
            EXPECT_NE(run.err.find(c.on_stderr), std::string::npos) << c.args[0] << ": " << run.err;
        }
    }
}

// Prints figures, asserts nothing: the stream's frames per second while a
// parameter changes 20 times a second, and from each change's POST to the
// first streamed frame rendered after it.
TEST(TuneSocket, DISABLED_MeasureStreamWhileChanging) {
    const char* cores_text = std::getenv("TUNE_MEASURE_CORES");
    // Without the variable two cores are used; text that atoi reads as zero or less gives one.
    const int cores = cores_text ? std::max(1, std::atoi(cores_text)) : 2;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < cores; ++i) CPU_SET(static_cast<size_t>(i), &set);
    sched_setaffinity(0, sizeof set, &set); // the server started below inherits it

    Server server({"--size", "640x360"});
    ASSERT_TRUE(server.Up()) << server.Printed();
    const httplib::Headers token = {{"X-Zarq-Token", server.Token()}};

    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, uint64_t>> arrivals; // part arrival, its generation
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        httplib::Client client(server.Host(), server.Port());
        std::string buffer;
        client.Get("/api/stream", token, [&](const char* data, size_t size) {
            buffer.append(data, size);
            // One delivery may hold several parts or a piece of one, so complete parts are taken
            // off the front until what is left is incomplete.
            for (;;) {
                const size_t head_end = buffer.find("\r\n\r\n");
                if (head_end == std::string::npos) break;
                const size_t length_at = buffer.find("Content-Length: ");
                const size_t gen_at = buffer.find("X-Zarq-Generation: ");
                const size_t length = std::strtoul(buffer.c_str() + length_at + 16, nullptr, 10);
                const uint64_t generation = std::strtoull(buffer.c_str() + gen_at + 19, nullptr, 10);
                // A part is its head, the 4 bytes of the blank line, the picture and 2 bytes of
                // line end. With the head ending at 100 and a length of 5000, 5106 bytes are
                // needed; with fewer, the loop waits for the next delivery.
                if (buffer.size() < head_end + 4 + length + 2) break;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    arrivals.push_back({Clock::now(), generation});
                }
                // Removing the whole part puts the next one at the front, so the searches above
                // find the headers of that part.
                buffer.erase(0, head_end + 4 + length + 2);
            }
            return !done.load();
        });
    });

    httplib::Client poster(server.Host(), server.Port());
    std::vector<std::pair<Clock::time_point, uint64_t>> changes;
    std::this_thread::sleep_for(500ms);
    const auto start = Clock::now();
    for (int i = 0; Clock::now() - start < 6s; ++i) {
        const auto sent = Clock::now();
        const std::string body = "{\"value\":\"" + std::to_string(2 + i % 25) + "\"}";
        const httplib::Result r = poster.Post("/api/params/spread", token, body, "application/json");
        // A change is counted when it was applied at once with a 200, whose body carries the
        // generation to look for.
        if (r && r->status == 200) {
            const size_t at = r->body.find("\"generation\":");
            changes.push_back({sent, std::strtoull(r->body.c_str() + at + 13, nullptr, 10)});
        }
        // Timed from the sending and not from the answer, so a slow POST does not add to the 50
        // ms: about 120 changes in six seconds.
        std::this_thread::sleep_until(sent + 50ms);
    }
    const auto end = Clock::now();
    // Gives the frames that show the last changes time to arrive.
    std::this_thread::sleep_for(300ms);
    // The watcher sees this flag when data comes in, and stopping the server ends its request if
    // none does. Both have to happen before the join.
    done = true;
    server.Stop();
    watcher.join();

    std::lock_guard<std::mutex> lock(mutex);
    size_t frames = 0;
    for (const auto& a : arrivals) frames += a.first >= start && a.first <= end;
    std::vector<double> latencies;
    for (const auto& c : changes) {
        for (const auto& a : arrivals) {
            // A later generation counts as well, because frames can skip changes: the wait for
            // generation 41 ends at a frame of 42. Arrivals are in order of time, so the first
            // match is the earliest. A change without such a frame is left out, and the printed
            // count of seen ones shows that.
            if (a.first >= c.first && a.second >= c.second) {
                latencies.push_back(std::chrono::duration<double, std::milli>(a.first - c.first).count());
                break;
            }
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const double seconds = std::chrono::duration<double>(end - start).count();
    // The index is rounded down: of 120 samples, 0.95 picks index 113.
    auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    std::printf("flamer-tune at 640x360 on %d cores, %zu changes of spread in %.1f s:\n", cores, changes.size(), seconds);
    std::printf("  stream: %zu frames, %.1f frames per second\n", frames, static_cast<double>(frames) / seconds);
    std::printf("  POST to first frame showing the change: median %.1f ms, 95th %.1f ms, max %.1f ms (%zu seen)\n",
                at(0.5), at(0.95), latencies.empty() ? 0.0 : latencies.back(), latencies.size());
}

// Prints figures, asserts nothing: POST latency while 8 live views are read
// and 8 clients post, the frames per second of each view, and the process's
// CPU use once no client is left.
TEST(TuneSocket, DISABLED_MeasureLoadAndIdle) {
    Server server;
    ASSERT_TRUE(server.Up()) << server.Printed();
    // CPU seconds of the server so far, from /proc.
    const auto cpu_seconds = [&] {
        const std::string text = zarTest::ReadFile("/proc/" + std::to_string(server.Pid()) + "/stat");
        // The second field is the program's name in parentheses and may itself contain spaces or
        // parentheses, so fields are counted from the last closing one. Two characters further on,
        // field 3 begins.
        const size_t close_paren = text.rfind(')');
        std::istringstream fields(text.substr(close_paren + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            // Fields 14 and 15 are the user and system time in clock ticks. At 100 ticks a second,
            // a sum of 250 is 2.5 seconds.
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    };
    std::vector<double> latencies;
    size_t answered = 0, queued = 0, failed = 0;
    double seconds = 0.0;
    std::vector<size_t> frames;
    {
        // The views live in this block, so they are closed before the idle measurement starts.
        Streams streams(server, 8);
        std::this_thread::sleep_for(1s);
        // Frames are counted as differences from here, which leaves out the first second in which
        // the streams get going.
        const std::vector<size_t> before = streams.Parts();
        std::mutex mutex;
        std::vector<std::thread> posters;
        const auto start = Clock::now();
        for (int c = 0; c < 8; ++c) {
            // The number c is captured by value because the loop goes on changing it. The rest is
            // captured by reference, which holds because the threads are joined before those
            // variables go.
            posters.emplace_back([&, c] {
                httplib::Client client(server.Host(), server.Port());
                client.set_read_timeout(5, 0);
                const char* const names[] = {"spread", "size", "count", "velocity"};
                for (int i = 0; Clock::now() - start < 6s; ++i) {
                    // Adding c shifts the clients against each other. Two of the eight share each
                    // parameter, for example 0 and 4 both post spread, and in the same round they
                    // send different values.
                    const std::string value = std::to_string(2 + (i + c) % 20);
                    const Timed t = TimedPost(client, server, std::string("/api/params/") + names[c % 4],
                                              "{\"value\":\"" + value + "\"}");
                    {
                        // One lock covers the samples and the three counters, which all eight
                        // threads write.
                        std::lock_guard<std::mutex> lock(mutex);
                        latencies.push_back(t.ms);
                        answered += t.status == 200;
                        queued += t.status == 202;
                        failed += t.status != 200 && t.status != 202;
                    }
                    std::this_thread::sleep_for(20ms);
                }
            });
        }
        for (std::thread& t : posters) t.join();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::vector<size_t> after = streams.Parts();
        for (size_t i = 0; i < after.size(); ++i) frames.push_back(after[i] - before[i]);
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * static_cast<double>(latencies.size() - 1))];
    };
    // Sorted so that the first and the last entry are the slowest and the fastest view.
    std::sort(frames.begin(), frames.end());
    std::printf("flamer-tune at 640x360, 8 live views read and 8 clients posting for %.1f s:\n", seconds);
    std::printf("  POST: %zu answered (%zu done, %zu queued, %zu failed); median %.1f ms, 95th %.1f ms, max %.1f ms\n",
                latencies.size(), answered, queued, failed, at(0.5), at(0.95), latencies.empty() ? 0.0 : latencies.back());
    std::printf("  slowest:");
    // The five slowest samples, or all of them when there are fewer.
    for (size_t i = latencies.size() > 5 ? latencies.size() - 5 : 0; i < latencies.size(); ++i) std::printf(" %.1f", latencies[i]);
    std::printf(" ms\n");
    std::printf("  live views: %.1f to %.1f frames per second\n", static_cast<double>(frames.front()) / seconds,
                static_cast<double>(frames.back()) / seconds);

    // Nobody watching: frames are no longer drawn a second after the last view went.
    std::this_thread::sleep_for(2s);
    const double cpu_before = cpu_seconds();
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(10s);
    // CPU time divided by real time: 0.05 s used in 10 s is 0.005, printed as 0.50 %. The real
    // time is measured because a sleep may last longer than asked.
    const double idle = (cpu_seconds() - cpu_before) / std::chrono::duration<double>(Clock::now() - idle_start).count();
    std::printf("  idle, no client: %.2f %% of one core\n", idle * 100.0);
}

} // namespace
