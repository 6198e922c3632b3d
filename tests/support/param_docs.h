// The parameter reference docs/parameters.md, made from a new flamer class's
// records (name, kind, value text) and the parameter tables (text size, group,
// when a change takes effect, what it does).
#ifndef ZAR_TEST_PARAM_DOCS_H
#define ZAR_TEST_PARAM_DOCS_H

#include <string>

#include "wpFlamerParams.h"
#include <zarq/zarQHost.h>

// How docs/parameters.md is regenerated; the first line of the file says it.
#define ZAR_PARAM_DOCS_COMMAND "ZAR_WRITE_PARAM_DOCS=1 build/tests/test_flamer_params"

namespace param_docs {

struct Entry {
    const char* name;
    int32_t capacity;
    zarParamGroup group;
    zarParamApplies applies;
    const char* what;
};

#define ZAR_PARAM_DOCS_ENTRY(member, name, kind, capacity, value, group, applies, what) \
    {name, capacity, zarParamGroup::group, zarParamApplies::applies, what},
inline const Entry kEntries[] = {ZAR_WEAPON_PARAMS(ZAR_PARAM_DOCS_ENTRY) WP_FLAMER_PARAMS(ZAR_PARAM_DOCS_ENTRY)};
#undef ZAR_PARAM_DOCS_ENTRY

inline std::string KindText(const int32_t kind, const int32_t capacity) {
    switch (kind) {
    case PARAM_STRING: return "string (" + std::to_string(capacity) + " bytes)";
    case PARAM_INT: return "int";
    case PARAM_FLOAT: return "float";
    case PARAM_COLOR: return "colour";
    default: return "kind " + std::to_string(kind);
    }
}

// The document for the class's list as it stands before any sort; empty when
// a record is missing or its name is not the table's (error says which).
inline std::string Generate(zarModuleClass& flamer, std::string* error) {
    std::string out;
    out += "# Flamer parameters\n\n";
    out += "Made from the parameter tables (`CODE/WEAPONS/zarWeaponParams.h`, "
           "`CODE/WEAPONS/wpFlamer/wpFlamerParams.h`) and a new class's records by `" ZAR_PARAM_DOCS_COMMAND
           "`; do not edit by hand.\n\n";
    out += std::to_string(WP_FLAMER_ALL_PARAM_COUNT) + " parameters in registration order, the order of the list until "
           "`Create` sorts it: " +
           std::to_string(ZAR_WEAPON_PARAM_COUNT) + " of the weapon base, then " + std::to_string(WP_FLAMER_PARAM_COUNT) +
           " of the flamer. Times are engine ticks; colours are written alpha red green blue; \"+/- percent\" "
           "scales its base value by a uniform random factor between 1 - v/100 and 1 + v/100.\n\n";
    out += "| # | name | kind | default | group | a change takes effect | what it does |\n";
    out += "|---|---|---|---|---|---|---|\n";
    int32_t i = 0;
    for (const Entry& e : kEntries) {
        const zarParam* const record = flamer.GetParam(i);
        if (record == nullptr || std::string(record->name) != e.name) {
            *error = "record " + std::to_string(i) + " is not " + e.name;
            return std::string();
        }
        char value[ZAR_PATH_SIZE];
        record->GetValueText(value);
        out += "| " + std::to_string(i + 1) + " | `" + record->name + "` | " + KindText(record->kind, e.capacity) +
               " | " + (record->kind == PARAM_STRING ? "`\"" + std::string(value) + "\"`" : "`" + std::string(value) + "`") +
               " | " + zarParamGroupText(e.group) + " | " + zarParamAppliesText(e.applies) + " | " + e.what + " |\n";
        ++i;
    }
    if (flamer.GetParam(i) != nullptr) {
        *error = "the class has more records than the tables";
        return std::string();
    }
    return out;
}

} // namespace param_docs

#endif // ZAR_TEST_PARAM_DOCS_H
