// wire.cpp - reading a request's head and writing an answer.
#include "tune/wire.h"

#include <cctype>

#include <nlohmann/json.hpp>

namespace zarTune {

namespace {

// Turns the bytes of an HTTP/1.x request head into a WireHead, and a Response into the bytes of an
// answer, without reading or writing a connection itself. HeadEnd finds where the head stops, and
// ParseHead takes that end and checks the request line, the headers and then the declared body
// length, leaving through Refuse at the first fault. The body is not read here, only its announced
// size is reported. WireError makes a JSON answer that ResponseBytes can serialise like any other.
// Nothing is remembered between calls.
bool IsTokenChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~': return true;
    default: return false;
    }
}

std::string Lower(std::string text) {
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whatever was parsed so far stays in the head. The connection is not kept, since after a bad head
// it is unclear where a next request would begin.
WireHead Refuse(WireHead head, int status, const std::string& why) {
    head.status = status;
    head.error = why;
    head.keep_alive = false;
    return head;
}

// Content-Length is digits alone: "abc", "-1", "1 2" and "+3" are refused, not read as 0.
bool ParseLength(const std::string& text, uint64_t* out) {
    // Eighteen digits at most always fit in 64 bits, so std::stoull below cannot throw for range.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::stoull(text);
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Names and values are decoded only after the split, so an encoded & or = stays inside its value.
// "a=1&&b" gives a = "1" and b = "", the empty piece being skipped.
void ParseQuery(const std::string& text, std::map<std::string, std::string>* query) {
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(at, end - at);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            const std::string key = PercentDecode(pair.substr(0, eq), true);
            const std::string value = eq == std::string::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
            query->emplace(key, value); // the first of repeated names
        }
        // When no & is left, end is the text's size, so this steps past it and ends the loop.
        at = end + 1;
    }
}

const char* Reason(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

} // namespace

// Just past the blank line, or 0 while the head is incomplete. A real end is at least 4, so 0 is
// unambiguous.
size_t HeadEnd(const std::string& bytes) {
    const size_t at = bytes.find("\r\n\r\n");
    return at == std::string::npos ? 0 : at + 4;
}

// Malformed escapes are copied as they stand: "%41" gives "A", while "%4" and "%zz" stay
// unchanged. An escaped plus, "%2B", remains a plus even with plus_is_space, because the decoded
// byte skips the replacement below.
std::string PercentDecode(const std::string& text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plus_is_space && c == '+' ? ' ' : c;
    }
    return out;
}

WireHead ParseHead(const std::string& bytes, size_t end, uint64_t max_body) {
    WireHead head;
    if (end < 4 || end > bytes.size()) return Refuse(head, 400, "the request cannot be read");
    // Without the closing four bytes the last line has no line break after it. A request with no
    // headers leaves line_end at npos, and the header loop never runs.
    const std::string text = bytes.substr(0, end - 4);
    size_t line_end = text.find("\r\n");
    const std::string line = text.substr(0, line_end);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    // Exactly two blanks are accepted, so a path holding a raw blank is refused rather than cut
    // short.
    if (sp1 == 0 || sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos)
        return Refuse(head, 400, "the request line is not \"METHOD /path HTTP/1.1\"");
    Request& r = head.request;
    r.method = line.substr(0, sp1);
    for (const char c : r.method)
        if (!IsTokenChar(c)) return Refuse(head, 400, "the request line is not \"METHOD /path HTTP/1.1\"");
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = line.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return Refuse(head, 505, "only HTTP/1.0 and 1.1 are spoken");
    if (target.empty() || target[0] != '/') return Refuse(head, 400, "the path must begin with /");
    const size_t question = target.find('?');
    // The query is cut off before decoding, so "%3F" in a path becomes a literal question mark and
    // starts no query. A plus in the path stays a plus.
    r.path = PercentDecode(target.substr(0, question), false);
    if (question != std::string::npos) ParseQuery(target.substr(question + 1), &r.query);

    bool has_length = false;
    while (line_end != std::string::npos) {
        const size_t start = line_end + 2;
        line_end = text.find("\r\n", start);
        const std::string field = text.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const size_t colon = field.find(':');
        if (colon == std::string::npos || colon == 0) return Refuse(head, 400, "a header line has no name");
        const std::string name = Lower(field.substr(0, colon));
        // This also refuses a blank before the colon, as in "Host : x", and a folded line that
        // begins with a blank.
        for (const char c : name)
            if (!IsTokenChar(c)) return Refuse(head, 400, "a header name holds a blank or a control character");
        const std::string value = TrimBlanks(field.substr(colon + 1));
        if (name == "content-length") {
            uint64_t length = 0;
            if (!ParseLength(value, &length)) return Refuse(head, 400, "Content-Length is not a whole number");
            // Repeats are accepted when they give the same number. Differing ones would leave the
            // body's end ambiguous.
            if (has_length && length != head.body_bytes) return Refuse(head, 400, "two different Content-Lengths");
            has_length = true;
            head.body_bytes = length;
        }
        r.headers.emplace(name, value); // the first of repeated names
    }
    // Tested after all headers are read, so a transfer coding is refused whatever its value and
    // even beside a Content-Length.
    if (r.headers.count("transfer-encoding") != 0)
        return Refuse(head, 411, "send the body with a Content-Length, not a transfer coding");
    if (head.body_bytes > max_body) return Refuse(head, 413, "the body is larger than 64 KB");
    const auto connection = r.headers.find("connection");
    const std::string how = connection == r.headers.end() ? std::string() : Lower(connection->second);
    // HTTP/1.1 stays open unless told to close, and HTTP/1.0 closes unless asked to stay.
    // Searching within the value also finds the word in a list such as "keep-alive, TE".
    head.keep_alive = version == "HTTP/1.1" ? how.find("close") == std::string::npos : how.find("keep-alive") != std::string::npos;
    const auto expect = r.headers.find("expect");
    head.expects_continue = expect != r.headers.end() && Lower(expect->second) == "100-continue";
    return head;
}

// With length_known false no Content-Length is sent, so the client needs the connection's close to
// find the end of the body, and keep_alive should be false as well. A 204 has no body and so gets
// no length.
std::string ResponseHead(const Response& response, bool length_known, bool keep_alive) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    if (!response.content_type.empty()) head += "Content-Type: " + response.content_type + "\r\n";
    for (const auto& h : response.headers) head += h.first + ": " + h.second + "\r\n";
    if (length_known && response.status != 204) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    return head;
}

// The body is appended whatever the status, so a 204 must arrive here with an empty one.
std::string ResponseBytes(const Response& response, bool keep_alive) {
    return ResponseHead(response, true, keep_alive) + response.body;
}

Response WireError(int status, const std::string& message) {
    Response r;
    r.status = status;
    r.content_type = "application/json";
    // The replace handler puts a substitute character for invalid UTF-8 in the message, where the
    // default handler would throw while the error is being reported.
    r.body = nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    r.headers.push_back({"Cache-Control", "no-store"});
    // Tells the client to try again after one second.
    if (status == 503) r.headers.push_back({"Retry-After", "1"});
    return r;
}

} // namespace zarTune
