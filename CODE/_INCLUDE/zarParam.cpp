// zarParam.cpp - parameter records: a named, typed view of one module field
// and its conversion to text.
#include <cstring>
#include <new>

#include "internal/zarText.h"
#include <zarq/zarQModule.h>

void zarCopyText(char* field, std::size_t size, const char* src) {
    if (!field || size == 0) return;
    if (!src) src = "";
    std::size_t n = 0;
    while (n + 1 < size && src[n] != '\0') ++n;
    // src may be the field itself or part of it (a host passing back what it read).
    std::memmove(field, src, n);
    field[n] = '\0';
}

int32_t zarCompareNames(const char* a, const char* b) {
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    for (;; ++pa, ++pb) {
        unsigned ca = *pa, cb = *pb;
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        // The terminating 0 is smaller than any byte, so a prefix sorts first.
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

namespace {

// Appends piece to text (a ZAR_PATH_SIZE buffer holding used characters),
// cut at the buffer's end; returns the new length.
std::size_t Append(char* text, std::size_t used, const char* piece) {
    const std::size_t len = std::strlen(piece);
    const std::size_t room = ZAR_PATH_SIZE - 1 - used;
    const std::size_t n = len < room ? len : room;
    std::memcpy(text + used, piece, n);
    text[used + n] = '\0';
    return used + n;
}

// Removes the blank that the last element left behind.
void CutLast(char* text, std::size_t used) {
    if (used > 0) text[used - 1] = '\0';
}

} // namespace

char* FormatFloats(char* text, const float* values, int32_t count) {
    text[0] = '\0';
    std::size_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        char piece[64];
        std::snprintf(piece, sizeof piece, "%.2f ", static_cast<double>(values[i]));
        used = Append(text, used, piece);
    }
    CutLast(text, used);
    return text;
}

char* FormatInts(char* text, const int32_t* values, int32_t count) {
    text[0] = '\0';
    std::size_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "%d ", static_cast<int>(values[i]));
        used = Append(text, used, piece);
    }
    CutLast(text, used);
    return text;
}

zarParam::zarParam(const char* param_name, char* param_value, intptr_t param_extra)
    : zarParam(param_name, PARAM_STRING, param_value, param_extra) {}

zarParam::zarParam(const char* param_name, int32_t* param_value, intptr_t param_extra)
    : zarParam(param_name, PARAM_INT, param_value, param_extra) {}

zarParam::zarParam(const char* param_name, float* param_value, intptr_t param_extra)
    : zarParam(param_name, PARAM_FLOAT, param_value, param_extra) {}

zarParam::zarParam(const char* param_name, uint32_t* param_value, intptr_t param_extra)
    : zarParam(param_name, PARAM_COLOR, param_value, param_extra) {}

zarParam::zarParam(const char* param_name, int32_t param_kind, void* param_value, intptr_t param_extra)
    : kind(param_kind), value(param_value), extra(param_extra) {
    zarCopyText(name, sizeof name, param_name);
}

zarParam::~zarParam() = default;

void zarParam::GetValueText(char* text) const {
    text[0] = '\0';
    switch (kind) {
    case PARAM_STRING:
        zarCopyText(text, ZAR_PATH_SIZE, static_cast<const char*>(value));
        break;
    case PARAM_INT:
        std::snprintf(text, ZAR_PATH_SIZE, "%d", static_cast<int>(*static_cast<const int32_t*>(value)));
        break;
    case PARAM_FLOAT:
        std::snprintf(text, ZAR_PATH_SIZE, "%.5f", static_cast<double>(*static_cast<const float*>(value)));
        break;
    case PARAM_COLOR: {
        const uint32_t c = *static_cast<const uint32_t*>(value);
        std::snprintf(text, ZAR_PATH_SIZE, "%u %u %u %u", (c >> 24) & 0xFFu, (c >> 16) & 0xFFu, (c >> 8) & 0xFFu,
                      c & 0xFFu);
        break;
    }
    case PARAM_VEC2:
    case PARAM_VEC3:
    case PARAM_VEC4:
    case PARAM_VEC5:
        FormatFloats(text, static_cast<const float*>(value), kind - PARAM_VEC2 + 2);
        break;
    case PARAM_IVEC2:
    case PARAM_IVEC3:
    case PARAM_IVEC4:
    case PARAM_IVEC5:
        FormatInts(text, static_cast<const int32_t*>(value), kind - PARAM_IVEC2 + 2);
        break;
    case PARAM_CUSTOM:
        // -1 is every record's "nothing here" and 0 is no address: neither
        // can be called.
        if (extra != 0 && extra != -1) {
            reinterpret_cast<zarParamTextProc>(extra)(text, value, 2);
            text[ZAR_PATH_SIZE - 1] = '\0';
        }
        break;
    default: // kind 13 and unknown kinds have no text form
        break;
    }
}

zarParam* NewIntParam(const char* name, int32_t* value, intptr_t extra) {
    return new (std::nothrow) zarParam(name, value, extra);
}

zarParam* NewFloatParam(const char* name, float* value, intptr_t extra) {
    return new (std::nothrow) zarParam(name, value, extra);
}

zarParam* NewColorParam(const char* name, uint32_t* value, intptr_t extra) {
    return new (std::nothrow) zarParam(name, value, extra);
}

zarParam* NewParam(const char* name, int32_t kind, void* value, intptr_t extra) {
    return new (std::nothrow) zarParam(name, kind, value, extra);
}
