// zarQSettingsLoader.h - reads a settings file back into a class (host side).
//
// The plug-in itself reads no file: a host loads the file that Save wrote and
// writes each value through its parameter record, telling the class with
// ParamChanged, exactly as a person editing values would.
#ifndef ZARQ_SETTINGS_LOADER_H
#define ZARQ_SETTINGS_LOADER_H

#include <cstdint>
#include <string>

#include "zarQHost.h"

// Bytes of the field behind a string record (terminator included), so that a
// text is never written past it; 0 when the host does not know it.
typedef uint32_t (*zarTextCapacityProc)(const zarParam* param);

// Field size assumed for a string record when no capacity is known: the
// shortest text field of the framework's classes.
enum : uint32_t { ZAR_DEFAULT_TEXT_CAPACITY = 32 };

// A value parsed for its record's kind, not yet written.
struct zarParamValue {
    int32_t kind = 0;
    std::string text;       // PARAM_STRING
    int32_t ints[5] = {};   // PARAM_INT, PARAM_IVEC2..5
    float floats[5] = {};   // PARAM_FLOAT, PARAM_VEC2..5
    uint32_t color = 0;     // PARAM_COLOR
};

// Parses text as a value of param's kind exactly as the loader does; false
// with the reason in *error (when non-null) and *out untouched.
bool zarParseParamValue(const zarParam* param, const char* text, zarTextCapacityProc capacity, zarParamValue* out,
                        std::string* error);
// Writes a parsed value through param, then calls cls->ParamChanged(param).
void zarApplyParamValue(zarObjClass* cls, zarParam* param, const zarParamValue& value);

// Reads the settings file at path into cls: every line is parsed first and
// only a file without any error is applied. false with "file:line: reason"
// in *error (when non-null) and nothing applied.
bool zarLoadSettings(zarObjClass* cls, const char* path, zarTextCapacityProc capacity, std::string* error);
// The same for a file's bytes already in memory; name is used in errors.
bool zarLoadSettingsText(zarObjClass* cls, const char* name, const std::string& bytes, zarTextCapacityProc capacity,
                         std::string* error);

#endif // ZARQ_SETTINGS_LOADER_H
