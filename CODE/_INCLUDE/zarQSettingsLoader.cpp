// zarQSettingsLoader.cpp - reading a settings file back into a class.
//
// The whole file is checked before anything is written, so a file with a
// mistake anywhere leaves the class exactly as it was.
#include <zarq/host/zarQSettingsLoader.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Must match byte for byte what WriteSettings puts on the first line; a change on one side alone
// makes every newly saved file fail to load.
const char kHeader[] = "// *** Module autosave ***";
const char kModulePrefix[] = "module = ";
// The blanks belong to the separator, so a line such as "name=value" has no match and is refused
// instead of being split.
const std::string_view kSeparator = " = ";

// Longest piece of a file's text quoted in a reason, so that a long line
// gives a short message.
const std::size_t kQuoteLength = 64;

// text in double quotes, cut to kQuoteLength bytes; quotes, backslashes and
// bytes outside printable ASCII are escaped so the reason stays one line.
std::string Quote(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    const std::size_t n = text.size() < kQuoteLength ? text.size() : kQuoteLength;
    for (std::size_t i = 0; i < n; ++i) {
        // Going through unsigned char keeps bytes above 0x7f positive where char is signed; the
        // range test and the index c >> 4 both depend on that. A tab (0x09) comes out as \x09.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    // The limit counts bytes of the input, not of the result: 64 unprintable bytes become 256
    // characters. The dots go inside the closing quote and appear only when something was cut.
    if (n < text.size()) out += "...";
    out += '"';
    return out;
}

// Returns false in every case, so a caller can store the reason and leave in one return statement.
// A null error drops the reason but still reports the failure.
bool Fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

// Syntax and range failures are kept apart because the callers word them differently: "abc" is not
// a number at all, while "3000000000" is one that an int32_t cannot hold.
enum class Number { kOk, kSyntax, kRange };

// An optional sign and at least one decimal digit, nothing else; kRange when
// the number lies outside int32_t.
Number ParseInt(std::string_view text, int32_t* out) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    // Catches both the empty text and a lone sign, since i then already stands at the end.
    if (i == text.size()) return Number::kSyntax;
    // One past the magnitude of INT32_MIN: the sum saturates there, so a long
    // run of digits cannot overflow it.
    const int64_t kLimit = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        // The scan goes on after the sum has saturated, so a stray character late in a long number
        // still gives kSyntax rather than kRange.
        if (text[i] < '0' || text[i] > '9') return Number::kSyntax;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kLimit) magnitude = kLimit + 1;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    // The sign decides at the edge: "-2147483648" has magnitude 2^31 and passes as INT32_MIN,
    // while "2147483648" has the same magnitude and is out of range.
    if (value < INT32_MIN || value > INT32_MAX) return Number::kRange;
    *out = static_cast<int32_t>(value);
    return Number::kOk;
}

// The whole text as strtof reads it. Leading blanks, which strtof would skip,
// are refused: Save never writes them. A number beyond the float range is
// refused rather than turned into an infinity nobody wrote.
Number ParseFloat(std::string_view text, float* out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return Number::kSyntax;
    const std::string copy(text); // strtof needs the terminator
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(copy.c_str(), &end);
    // Parsing has to stop exactly at the end of the text, so "1.5x" and "1.5 " are both refused.
    if (end != copy.c_str() + copy.size()) return Number::kSyntax;
    // Both tests are needed. A written "inf" gives an infinity without ERANGE and is accepted, and
    // a number too small for a float may set ERANGE but is not infinite, so the tiny or zero
    // result is kept.
    if (errno == ERANGE && std::isinf(value)) return Number::kRange;
    *out = value;
    return Number::kOk;
}

// Splits text at single blanks into exactly count pieces, none of them empty.
bool SplitBlanks(std::string_view text, int32_t count, std::string_view* pieces) {
    int32_t n = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', start);
        const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
        // An empty piece means a leading, trailing or doubled blank, or an empty text. Testing n
        // before the store keeps a surplus piece from being written past the caller's array: "1 2
        // 3" with count 2 stops at the third piece.
        if (end == start || n == count) return false;
        pieces[n++] = text.substr(start, end - start);
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return n == count;
}

// Bytes a text may fill in param's field, terminator included.
uint32_t TextCapacity(const zarParam* param, zarTextCapacityProc capacity) {
    uint32_t bytes = capacity ? capacity(param) : 0;
    if (bytes == 0) bytes = ZAR_DEFAULT_TEXT_CAPACITY;
    // The ZAR_PATH_SIZE cap applies even when the host reports a larger field, because Save
    // fetches each text into a buffer of that size.
    return bytes < ZAR_PATH_SIZE ? bytes : ZAR_PATH_SIZE;
}

// This range test, like the one in HasTextForm and the element counts computed below, relies on
// the numeric order of the PARAM_ constants. Inserting or reordering kinds means checking all of
// them.
bool IsNumberKind(int32_t kind) { return kind >= PARAM_INT && kind <= PARAM_IVEC5; }

bool HasTextForm(int32_t kind) { return kind >= PARAM_STRING && kind <= PARAM_IVEC5; }

std::string Where(const char* name, int32_t line) { return std::string(name) + ":" + std::to_string(line) + ": "; }

} // namespace

// Works in a local value and copies it to *out only at the end, so a vector that fails on its
// third element leaves no partial result. It reads the record but never the field behind it.
bool zarParseParamValue(const zarParam* param, const char* text, zarTextCapacityProc capacity, zarParamValue* out,
                        std::string* error) {
    if (!param || !text || !out) return Fail(error, "no record, text or value to parse");
    const std::string name = Quote(param->name);
    const std::string_view value(text);
    const int32_t kind = param->kind;
    // Checked here although parsing does not touch the address: zarApplyParamValue silently skips
    // a record without one, so the load has to fail before anything is applied.
    if (HasTextForm(kind) && !param->value) return Fail(error, name + " has no value address");
    if (value.empty() && IsNumberKind(kind)) return Fail(error, name + " cannot be empty");

    zarParamValue parsed;
    parsed.kind = kind;
    switch (kind) {
    case PARAM_STRING: {
        const uint32_t bytes = TextCapacity(param, capacity);
        // Equality is refused too, because the terminator needs a byte: a 32-byte field takes at
        // most 31 characters.
        if (value.size() >= bytes) {
            return Fail(error, "text of " + std::to_string(value.size()) + " characters does not fit the " +
                                   std::to_string(bytes) + "-byte field of " + name);
        }
        parsed.text.assign(value);
        break;
    }
    case PARAM_INT:
        switch (ParseInt(value, &parsed.ints[0])) {
        case Number::kOk: break;
        case Number::kSyntax: return Fail(error, Quote(value) + " is not a decimal int for " + name);
        case Number::kRange: return Fail(error, Quote(value) + " is outside the int range for " + name);
        }
        break;
    case PARAM_FLOAT:
        switch (ParseFloat(value, &parsed.floats[0])) {
        case Number::kOk: break;
        case Number::kSyntax: return Fail(error, Quote(value) + " is not a float for " + name);
        case Number::kRange: return Fail(error, Quote(value) + " is outside the float range for " + name);
        }
        break;
    case PARAM_COLOR: {
        std::string_view channels[4];
        bool ok = SplitBlanks(value, 4, channels);
        uint32_t word = 0;
        for (int32_t i = 0; ok && i < 4; ++i) {
            int32_t channel = 0;
            // SplitBlanks yields no empty piece, so reading the first character is valid. Signs
            // are refused here, even "+5" and "-0", which ParseInt would accept; that leaves only
            // the upper bound to test.
            ok = channels[i][0] != '-' && channels[i][0] != '+' &&
                 ParseInt(channels[i], &channel) == Number::kOk && channel <= 255;
            // The first channel ends up in the top byte: "255 128 0 64" grows as 0xFF, 0xFF80,
            // 0xFF8000 and finally 0xFF800040.
            word = (word << 8) | static_cast<uint32_t>(channel);
        }
        if (!ok) return Fail(error, Quote(value) + " is not a colour of four numbers 0..255 for " + name);
        parsed.color = word;
        break;
    }
    case PARAM_VEC2:
    case PARAM_VEC3:
    case PARAM_VEC4:
    case PARAM_VEC5:
    case PARAM_IVEC2:
    case PARAM_IVEC3:
    case PARAM_IVEC4:
    case PARAM_IVEC5: {
        const bool floats = kind <= PARAM_VEC5;
        // The element count comes from the distance to the first kind of the family: PARAM_VEC4
        // lies 2 after PARAM_VEC2, so 2 + 2 gives 4 elements.
        const int32_t count = kind - (floats ? PARAM_VEC2 : PARAM_IVEC2) + 2;
        const char* const element = floats ? " floats" : " ints";
        const std::string shape = Quote(value) + " is not " + std::to_string(count) + element + " one blank apart for ";
        std::string_view pieces[5];
        if (!SplitBlanks(value, count, pieces)) return Fail(error, shape + name);
        for (int32_t i = 0; i < count; ++i) {
            const Number n = floats ? ParseFloat(pieces[i], &parsed.floats[i]) : ParseInt(pieces[i], &parsed.ints[i]);
            if (n == Number::kSyntax) return Fail(error, shape + name);
            if (n == Number::kRange) {
                const char* const range =
                    floats ? " is outside the float range for " : " is outside the int range for ";
                return Fail(error, Quote(value) + range + name);
            }
        }
        break;
    }
    case PARAM_CUSTOM:
        // Empty text is accepted so that a "//name = " line for such a record does not make the
        // file fail; the parsed value then carries nothing but its kind.
        if (!value.empty()) return Fail(error, name + " is of a custom kind and cannot be read back");
        break;
    default:
        if (!value.empty()) return Fail(error, name + " is of kind " + std::to_string(kind) + " with no text form");
        break;
    }
    *out = parsed;
    return true;
}

// Does no size check of its own: a string value must come from zarParseParamValue for the same
// record and capacity, or the copy can run past the field. ParamChanged comes last so the class
// already finds the new value in place.
void zarApplyParamValue(zarObjClass* cls, zarParam* param, const zarParamValue& value) {
    if (!cls || !param || !param->value || value.kind != param->kind || !HasTextForm(param->kind)) return;
    void* const field = param->value;
    switch (param->kind) {
    case PARAM_STRING:
        std::memcpy(field, value.text.c_str(), value.text.size() + 1);
        break;
    case PARAM_INT:
        *static_cast<int32_t*>(field) = value.ints[0];
        break;
    case PARAM_FLOAT:
        *static_cast<float*>(field) = value.floats[0];
        break;
    case PARAM_COLOR:
        *static_cast<uint32_t*>(field) = value.color;
        break;
    default:
        if (param->kind <= PARAM_VEC5) {
            std::memcpy(field, value.floats, sizeof(float) * static_cast<std::size_t>(param->kind - PARAM_VEC2 + 2));
        } else {
            std::memcpy(field, value.ints, sizeof(int32_t) * static_cast<std::size_t>(param->kind - PARAM_IVEC2 + 2));
        }
        break;
    }
    cls->ParamChanged(param);
}

// Runs in two passes. The loop checks each line and queues its parsed value in pending, and any
// error returns from there with the class untouched; only after the last line does the second pass
// write the queue.
bool zarLoadSettingsText(zarObjClass* cls, const char* name, const std::string& bytes, zarTextCapacityProc capacity,
                         std::string* error) {
    if (!name) name = "(settings)";
    if (!cls) return Fail(error, std::string(name) + ": no class to load into");
    if (bytes.size() > ZAR_SETTINGS_SIZE_LIMIT) {
        return Fail(error, std::string(name) + ": larger than " + std::to_string(ZAR_SETTINGS_SIZE_LIMIT) + " bytes");
    }
    const char* const module = cls->GetModule() ? cls->GetModule() : "";

    // The line number is kept so that a later duplicate can point back to the first use.
    struct Pending {
        zarParam* param;
        zarParamValue value;
        int32_t line;
    };
    std::vector<Pending> pending;

    const std::string_view all(bytes);
    std::size_t pos = 0;
    int32_t line_no = 0;
    for (;;) {
        // A line end after the last line is tolerated; the empty file still
        // has a (missing) header.
        if (pos == all.size() && pos > 0) break;
        ++line_no;
        const std::size_t lf = all.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? all.size() : lf;
        std::string_view line = all.substr(pos, end - pos);
        const bool last = lf == std::string_view::npos;
        // One CR is dropped, and only in front of an LF. A CR at the end of an unterminated last
        // line, or a second one before the LF, stays and is refused below.
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;

        const std::string at = Where(name, line_no);
        // Name and value are later passed on as C strings, where a NUL would silently cut them
        // short.
        if (line.find('\0') != std::string_view::npos) return Fail(error, at + "NUL byte");
        if (line.find('\r') != std::string_view::npos) return Fail(error, at + "carriage return inside a line");

        if (line_no == 1) {
            if (line != kHeader) return Fail(error, at + "missing header " + Quote(kHeader));
        } else if (line_no == 2) {
            const std::string_view prefix(kModulePrefix);
            if (line.substr(0, prefix.size()) != prefix) {
                return Fail(error, at + "missing module line \"module = <module text>\"");
            }
            const std::string_view text = line.substr(prefix.size());
            if (text != module) {
                return Fail(error, at + "module " + Quote(text) + " is not the class's module " + Quote(module));
            }
        } else {
            std::string_view param_name;
            std::string_view value;
            if (line.empty()) return Fail(error, at + "blank line");
            if (line.substr(0, 2) == "//") {
                const std::string_view rest = line.substr(2);
                const std::size_t sep = rest.find(kSeparator);
                // The first separator must also end the line. For "//name = " the rest is "name =
                // ", where 4 + 3 equals its length 7; any text after it makes the line an ordinary
                // comment, which is refused.
                if (sep == std::string_view::npos || sep + kSeparator.size() != rest.size()) {
                    return Fail(error, at + "comment other than \"//name = \"");
                }
                param_name = rest.substr(0, sep);
            } else {
                // Splitting at the first separator lets a value contain another one: "title = a =
                // b" gives the name "title" and the value "a = b".
                const std::size_t sep = line.find(kSeparator);
                if (sep == std::string_view::npos) return Fail(error, at + "expected \"name = value\"");
                param_name = line.substr(0, sep);
                value = line.substr(sep + kSeparator.size());
                if (value.empty()) return Fail(error, at + "empty value (an empty text is written \"//name = \")");
            }
            if (param_name.empty()) return Fail(error, at + "missing parameter name");
            zarParam* const param = cls->GetParam(std::string(param_name).c_str());
            if (!param) return Fail(error, at + "unknown parameter " + Quote(param_name));
            for (const Pending& earlier : pending) {
                // Compares records rather than spellings, so two spellings that GetParam resolves
                // to the same record still count as a duplicate.
                if (earlier.param == param) {
                    return Fail(error, at + "duplicate parameter " + Quote(param_name) + " (first on line " +
                                           std::to_string(earlier.line) + ")");
                }
            }
            Pending next{param, zarParamValue(), line_no};
            std::string reason;
            if (!zarParseParamValue(param, std::string(value).c_str(), capacity, &next.value, &reason)) {
                return Fail(error, at + reason);
            }
            pending.push_back(next);
        }
        if (last) break;
    }
    if (line_no < 2) return Fail(error, Where(name, 2) + "missing module line \"module = <module text>\"");

    // Each ParamChanged runs while the values of later lines are still unwritten. The queued
    // record pointers must stay valid through all of these calls.
    for (const Pending& p : pending) zarApplyParamValue(cls, p.param, p.value);
    if (error) error->clear();
    return true;
}

bool zarLoadSettings(zarObjClass* cls, const char* path, zarTextCapacityProc capacity, std::string* error) {
    if (!path) return Fail(error, "(settings): no path given");
    // Not blocking keeps a FIFO from hanging the open; it is then refused as
    // not a regular file.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Fail(error, std::string(path) + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // errno is saved first because close may overwrite it before the message is built.
        const int saved = errno;
        close(fd);
        return Fail(error, std::string(path) + ": " + std::strerror(saved));
    }
    const std::string too_large =
        std::string(path) + ": larger than " + std::to_string(ZAR_SETTINGS_SIZE_LIMIT) + " bytes";
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(error, std::string(path) + ": not a regular file");
    }
    // Refuses an oversized file before the buffer is allocated; the count after the read loop
    // decides for a file that changes meanwhile.
    if (st.st_size > static_cast<off_t>(ZAR_SETTINGS_SIZE_LIMIT)) {
        close(fd);
        return Fail(error, too_large);
    }
    // One byte more than the limit tells a file that grew since fstat.
    std::string bytes;
    bytes.resize(ZAR_SETTINGS_SIZE_LIMIT + 1u);
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t n = read(fd, &bytes[used], bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            close(fd);
            return Fail(error, std::string(path) + ": " + std::strerror(saved));
        }
        // A file of exactly 1048576 bytes leaves one byte free in the buffer, so a further read
        // meets the end of file here and the file is accepted.
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    close(fd);
    if (used > ZAR_SETTINGS_SIZE_LIMIT) return Fail(error, too_large);
    bytes.resize(used);
    return zarLoadSettingsText(cls, path, bytes, capacity, error);
}
