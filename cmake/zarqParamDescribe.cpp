// zarqParamDescribe.cpp - writes a weapon's parameter description file
// (<plugin>.params.json) from its parameter table, at build time.
//
// zarq_add_weapon_plugin compiles this once per weapon with
//   ZARQ_PARAM_TABLE_HEADER  the table's header, e.g. "wpFlamerParams.h"
//   ZARQ_PARAM_TABLE         the table's X macro, e.g. WP_FLAMER_PARAMS
// and runs it as  <program> <output.json> <plug-in name>. Every weapon
// registers the weapon base's records first, so those come first here too.
//
// The file: {"format": 1, "plugin": name, "defaults": "table", "groups": [...],
// "params": [{"name", "kind" ("int", "float", "color", "string"), "group",
// "applies" (enumerator name), "when" (in words), "description", "default"
// (the table's: "defaults" says so, since a class may set another in its
// constructor, which tools read from the class itself), "text_size" (bytes of
// a string's field, 0 otherwise), "design" and "valid" ({"min", "max"}, or null
// for strings and colours), "unit_bytes"}]}. "groups" lists the groups the
// entries use: the common ones in zarParamGroupOrder's order, then the
// weapon's own in the order the table first names them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zarq/zarQHost.h> // the PARAM_* kinds the tables name
#include <zarq/zarWeaponParams.h>
#include ZARQ_PARAM_TABLE_HEADER

namespace {

std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Number(const double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

const char* KindName(const int32_t kind) {
    switch (kind) {
    case PARAM_INT: return "int";
    case PARAM_FLOAT: return "float";
    case PARAM_COLOR: return "color";
    case PARAM_STRING: return "string";
    default: return "other";
    }
}

std::string DefaultJson(const int32_t value) { return std::to_string(value); }
std::string DefaultJson(const uint32_t value) { return std::to_string(value); }
std::string DefaultJson(const float value) { return Number(static_cast<double>(value)); }
std::string DefaultJson(const char* value) { return Quoted(value); }

std::string Range(const int32_t kind, const double low, const double high) {
    if (kind != PARAM_INT && kind != PARAM_FLOAT) return "null";
    return "{\"min\": " + Number(low) + ", \"max\": " + Number(high) + "}";
}

struct Entry {
    std::string json;
    const char* group;
};

// The groups the entries use, in the order description files list them.
std::vector<std::string> UsedGroups(const Entry* entries, const std::size_t count) {
    std::vector<std::string> used;
    const auto uses = [&](const std::string& group) {
        for (std::size_t i = 0; i < count; ++i)
            if (group == entries[i].group) return true;
        return false;
    };
    for (const char* group : zarParamGroupOrder)
        if (uses(group)) used.push_back(group);
    for (std::size_t i = 0; i < count; ++i)
        if (std::find(used.begin(), used.end(), entries[i].group) == used.end()) used.push_back(entries[i].group);
    return used;
}

#define ZARQ_DESCRIBE_ENTRY(member, name, kind, capacity, value, group, applies, what, design_min, design_max,      \
                            valid_min, valid_max, unit_bytes)                                                       \
    {std::string("    {\"name\": ") + Quoted(name) + ", \"kind\": \"" + KindName(kind) + "\", \"group\": " +          \
     Quoted(zarParamGroupText(zarParamGroup::group)) + ", \"applies\": \"" #applies "\", \"when\": " +               \
     Quoted(zarParamAppliesText(zarParamApplies::applies)) + ", \"description\": " + Quoted(what) +                  \
     ", \"default\": " + DefaultJson(value) + ", \"text_size\": " + std::to_string(capacity) +                       \
     ", \"design\": " + Range(kind, design_min, design_max) + ", \"valid\": " + Range(kind, valid_min, valid_max) +  \
     ", \"unit_bytes\": " + std::to_string(unit_bytes) + "}",                                                     \
     zarParamGroupText(zarParamGroup::group)},

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.json PLUGIN-NAME\n", argv[0]);
        return 2;
    }
    const Entry entries[] = {ZAR_WEAPON_PARAMS(ZARQ_DESCRIBE_ENTRY) ZARQ_PARAM_TABLE(ZARQ_DESCRIBE_ENTRY)};
    std::string out = "{\n  \"format\": 1,\n  \"plugin\": " + Quoted(argv[2]) +
                      ",\n  \"defaults\": \"table\",\n  \"groups\": [";
    const std::vector<std::string> groups = UsedGroups(entries, sizeof entries / sizeof entries[0]);
    for (std::size_t g = 0; g < groups.size(); ++g) out += std::string(g ? ", " : "") + Quoted(groups[g].c_str());
    out += "],\n  \"params\": [\n";
    bool first = true;
    for (const Entry& e : entries) {
        out += (first ? "" : ",\n") + e.json;
        first = false;
    }
    out += "\n  ]\n}\n";

    // Written beside the target and renamed: a reader never sees half a file.
    const std::string temp = std::string(argv[1]) + ".tmp";
    FILE* const file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        std::perror(temp.c_str());
        return 1;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !written || std::rename(temp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
