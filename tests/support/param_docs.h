// The parameter reference docs/parameters.md, made from a new flamer class's
// records (name, kind, value text) and the parameter tables (text size, group,
// when a change takes effect, what it does).
#ifndef ZAR_TEST_PARAM_DOCS_H
#define ZAR_TEST_PARAM_DOCS_H

#include <cstdio>
#include <string>

#include "wpFlamerParams.h"
#include <zarq/zarQHost.h>

// How docs/parameters.md is regenerated; the first line of the file says it.
#define ZAR_PARAM_DOCS_COMMAND "ZAR_WRITE_PARAM_DOCS=1 build/tests/test_flamer_params"

namespace param_docs {

struct Entry {
    const char* name;
    int32_t capacity;
    const char* group;
    zarParamApplies applies;
    const char* what;
    double design_min, design_max, valid_min, valid_max;
    int32_t unit_bytes;
};

#define ZAR_PARAM_DOCS_ENTRY(member, name, kind, capacity, value, group, applies, what, design_min, design_max,  \
                             valid_min, valid_max, unit_bytes)                                                   \
    {name, capacity, zarParamGroupText(zarParamGroup::group), zarParamApplies::applies, what, design_min, design_max, valid_min,      \
     valid_max, unit_bytes},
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

// A range end as a designer reads it: whole numbers for ints, shortest
// decimals for floats.
inline std::string NumberText(const double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The designer's range: "0 to 45"; "-" for kinds without one.
inline std::string DesignText(const Entry& e, const int32_t kind) {
    if (kind != PARAM_INT && kind != PARAM_FLOAT) return "-";
    return NumberText(e.design_min) + " to " + NumberText(e.design_max);
}

// The values that make sense at all, as the tuner checks them.
inline std::string ValidText(const Entry& e, const int32_t kind) {
    if (kind == PARAM_STRING) return "no control characters";
    if (kind != PARAM_INT && kind != PARAM_FLOAT) return "any";
    const bool is_float = kind == PARAM_FLOAT;
    const double lowest = is_float ? -ZAR_PARAM_FLOAT_HIGHEST : ZAR_PARAM_INT_LOWEST;
    const double highest = is_float ? ZAR_PARAM_FLOAT_HIGHEST : ZAR_PARAM_INT_HIGHEST;
    std::string text;
    if (!is_float && e.valid_min == 0 && e.valid_max == 1) text = "0 or 1";
    else if (e.valid_min <= lowest && e.valid_max >= highest) text = "any";
    else if (e.valid_max >= highest) text = NumberText(e.valid_min) + " or more";
    else if (e.valid_min <= lowest) text = NumberText(e.valid_max) + " or less";
    else text = NumberText(e.valid_min) + " to " + NumberText(e.valid_max);
    if (is_float) text += text == "any" ? " finite" : ", finite";
    if (e.unit_bytes > 0) {
        text += " (" + std::to_string(e.unit_bytes) + " bytes each: " +
                NumberText(e.valid_max * e.unit_bytes / 1e6) + " MB at most)";
    }
    return text;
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
           "scales its base value by a uniform random factor between 1 - v/100 and 1 + v/100. The designer's "
           "range gives a tuner's slider ends: outside it a value is unusual but taken. The valid values are "
           "those that make sense at all: a tuner refuses the others, while the class itself takes any value "
           "of its kind.\n\n";
    out += "| # | name | kind | default | designer's range | valid | group | a change takes effect | what it does |\n";
    out += "|---|---|---|---|---|---|---|---|---|\n";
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
               " | " + DesignText(e, record->kind) + " | " + ValidText(e, record->kind) + " | " +
               e.group + " | " + zarParamAppliesText(e.applies) + " | " + e.what + " |\n";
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
