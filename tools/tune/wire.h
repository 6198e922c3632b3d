// wire.h - flamer-tune's HTTP/1.1 on the wire: a request's head read into a
// Request, an answer written out. No socket here: tune/front.cpp reads and
// writes, the tests and the fuzzer hand it text.
#ifndef TUNE_WIRE_H
#define TUNE_WIRE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tune/server.h"

namespace zarTune {

constexpr size_t kMaxHeadBytes = 16 * 1024;

// A head read up to its blank line.
struct WireHead {
    Request request;          // method, path, query, headers; body still empty
    uint64_t body_bytes = 0;  // Content-Length, 0 without one
    bool keep_alive = true;   // HTTP/1.1 without "Connection: close", or 1.0 with keep-alive
    bool expects_continue = false;
    int status = 0;           // 0: read; otherwise the refusal (400, 411, 413, 431, 505)
    std::string error;        // with status: why, for the answer
};

// The end of the head in bytes (just past "\r\n\r\n"), or 0 while it is not all there.
size_t HeadEnd(const std::string& bytes);
// Reads the head bytes[0, end). A body larger than max_body is a 413.
WireHead ParseHead(const std::string& bytes, size_t end, uint64_t max_body);

// "%41b+c" -> "Ab c" when plus_is_space; malformed escapes stay as they are.
std::string PercentDecode(const std::string& text, bool plus_is_space);

// The status line and headers of an answer, with Content-Length when
// length_known, Connection as keep_alive says.
std::string ResponseHead(const Response& response, bool length_known, bool keep_alive);
// A whole answer: head and body.
std::string ResponseBytes(const Response& response, bool keep_alive);
// A plain JSON refusal: {"error": message}, 503 with Retry-After.
Response WireError(int status, const std::string& message);

} // namespace zarTune

#endif // TUNE_WIRE_H
