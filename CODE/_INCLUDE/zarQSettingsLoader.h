// zarQSettingsLoader.h - reads a settings file back into a class (host side).
//
// The plug-in itself reads no file: a host loads the file that Save wrote and
// writes each value through its parameter record, telling the class with
// ParamChanged, exactly as a person editing values would.
//
// The reader takes exactly what Save writes and nothing else, so a file that
// loads saves back to the same bytes:
//   // *** Module autosave ***          the header, line 1
//   module = <module text>              line 2, equal to the class's GetModule()
//   <name> = <value text>               one per record with a value text
//   //<name> =                          (one trailing blank) a record whose text is empty
// Lines end in LF or CR LF; the last line may or may not have one. Any other
// line (blank lines, other comments, "name=value", unknown names, a name given
// twice) is an error, never skipped. Records the file does not name keep their
// values.
#ifndef ZARQ_SETTINGS_LOADER_H
#define ZARQ_SETTINGS_LOADER_H

#include <cstdint>
#include <string>

#include <zarq/zarQHost.h>

// Bytes of the field behind a string record (terminator included), so that a
// text is never written past it; 0 when the host does not know it.
typedef uint32_t (*zarTextCapacityProc)(const zarParam* param);

// Field size assumed for a string record when no capacity is known: the
// shortest text field of the framework's classes.
enum : uint32_t { ZAR_DEFAULT_TEXT_CAPACITY = 32 };

// Largest settings file read, in bytes: far above any class's file, low
// enough that a wrong path (a disk image, a log) is refused at once.
enum : uint32_t { ZAR_SETTINGS_SIZE_LIMIT = 1u << 20 };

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
//   PARAM_STRING  any text shorter than the field: capacity(param) bytes, or
//                 ZAR_DEFAULT_TEXT_CAPACITY when capacity is null or gives 0,
//                 at most ZAR_PATH_SIZE (Save writes no longer text)
//   PARAM_INT     an optional sign and decimal digits, within int32_t
//   PARAM_FLOAT   the whole text as strtof reads it ("nan", "-inf" included),
//                 no leading blank, not beyond the float range
//   PARAM_COLOR   four numbers 0..255 one blank apart, top byte first
//   VEC / IVEC    exactly 2..5 such floats / ints, one blank apart
//   PARAM_CUSTOM, kind 13 and unknown kinds take only the empty text, which
//                 leaves the value alone; the number kinds never take it.
bool zarParseParamValue(const zarParam* param, const char* text, zarTextCapacityProc capacity, zarParamValue* out,
                        std::string* error);
// Writes a parsed value through param, then calls cls->ParamChanged(param).
// A value of another kind than param's, and kinds without a text form, write
// nothing and call nothing.
void zarApplyParamValue(zarObjClass* cls, zarParam* param, const zarParamValue& value);

// Reads the settings file at path into cls: every line is parsed first and
// only a file without any error is applied, in file order. false with
// "file:line: reason" (or "file: reason" for the file as a whole, e.g.
// "file: No such file or directory") in *error (when non-null) and nothing
// applied; true with *error emptied.
bool zarLoadSettings(zarObjClass* cls, const char* path, zarTextCapacityProc capacity, std::string* error);
// The same for a file's bytes already in memory; name is used in errors.
bool zarLoadSettingsText(zarObjClass* cls, const char* name, const std::string& bytes, zarTextCapacityProc capacity,
                         std::string* error);

#endif // ZARQ_SETTINGS_LOADER_H
