// param_catalog.cpp - the parameter catalog read from a plug-in's description file.
#include <zarq/host/zarQParamCatalog.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include <zarq/zarQHost.h>
#include <zarq/host/zarQSettingsLoader.h>

namespace zarHost {
namespace {

using json = nlohmann::json;

// Keeps what is known of a class's parameters and judges typed values against it. Load parses the
// description file into a group list and a map keyed by lower-case name; Lookup answers from that
// map, or from FallbackMeta for an unknown name. Check combines Lookup with the settings loader's
// parser and words each refusal through AllowedText. The parser takes its text-size callback as a
// plain function, so the catalog in use reaches CatalogTextCapacity through a per-thread pointer
// that a CurrentCatalog sets for its lifetime.
const char kFallbackGroup[] = "parameters";

// Null until a CurrentCatalog is alive on this thread. It does not own the catalog, which must
// outlive the CurrentCatalog that points here.
thread_local const ParamCatalog* t_current = nullptr;

std::string Lower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char, which a non-ASCII byte can
    // be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Number(const double v) {
    // Six significant digits, for messages only: 0.25 stays "0.25", while 2147483647 prints as
    // "2.14748e+09".
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// What the fallback knows of a record of this kind.
ParamMeta FallbackMeta(const std::string& group, const int32_t kind) {
    ParamMeta meta;
    meta.group = group;
    meta.when = "at once";
    meta.text_size = kind == PARAM_STRING ? static_cast<uint32_t>(ZAR_DEFAULT_TEXT_CAPACITY) : 0u;
    // Only floats get a range here: the widest finite one, which lets Check treat them like
    // described ones.
    if (kind == PARAM_FLOAT) {
        meta.has_valid = true;
        meta.valid_min = -static_cast<double>(FLT_MAX);
        meta.valid_max = static_cast<double>(FLT_MAX);
    }
    return meta;
}

// An absent or null range counts as success and leaves *has and the bounds as they were. False
// means a malformed range or min above max; the outputs may already be written then, so the caller
// has to drop them.
bool ReadRange(const json& j, const char* key, bool* has, double* low, double* high) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_object() || !it->contains("min") || !it->contains("max") || !(*it)["min"].is_number() ||
        !(*it)["max"].is_number())
        return false;
    *has = true;
    *low = (*it)["min"].get<double>();
    *high = (*it)["max"].get<double>();
    return *low <= *high;
}

// The allowed values as the refusal states them.
std::string AllowedText(const ParamMeta& meta, const int32_t kind) {
    if (meta.flag) return "0 or 1";
    const bool is_float = kind == PARAM_FLOAT;
    // A bound at or beyond the limit of the kind is no real bound and is left out of the text: an
    // int valid from 1 to INT32_MAX reads "1 or more".
    const double lowest = is_float ? -static_cast<double>(FLT_MAX) : static_cast<double>(INT32_MIN);
    const double highest = is_float ? static_cast<double>(FLT_MAX) : static_cast<double>(INT32_MAX);
    std::string text;
    if (meta.valid_min <= lowest && meta.valid_max >= highest) text = is_float ? "any finite number" : "any int";
    else if (meta.valid_max >= highest) text = Number(meta.valid_min) + " or more";
    else if (meta.valid_min <= lowest) text = Number(meta.valid_max) + " or less";
    else text = "from " + Number(meta.valid_min) + " to " + Number(meta.valid_max);
    if (is_float && text != "any finite number") text += ", finite";
    // Shows what the largest value costs in memory: 48 bytes a unit with a maximum of 100000 adds
    // "(48 bytes each: at most 4.8 MB)".
    if (meta.unit_bytes > 0) {
        text += " (" + std::to_string(meta.unit_bytes) + " bytes each: at most " +
                Number(meta.valid_max * meta.unit_bytes / 1e6) + " MB)";
    }
    return text;
}

} // namespace

// groups_ starts with one entry and Load never leaves it empty, which Lookup relies on when it
// calls back().
ParamCatalog::ParamCatalog() : groups_{kFallbackGroup} {}

std::string ParamCatalog::PathFor(const std::string& plugin_path) {
    const std::string so = ".so";
    // The size must exceed that of the suffix, so a path that is just ".so" is not stripped to
    // nothing. Only a final ".so" is replaced: "a.so.1" becomes "a.so.1.params.json".
    const bool ends_in_so =
        plugin_path.size() > so.size() && plugin_path.compare(plugin_path.size() - so.size(), so.size(), so) == 0;
    return (ends_in_so ? plugin_path.substr(0, plugin_path.size() - so.size()) : plugin_path) + ".params.json";
}

bool ParamCatalog::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    // With exceptions turned off, a syntax error comes back as a discarded value, tested on the
    // next line.
    const json j = json::parse(bytes.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("params") || !j["params"].is_array() ||
        !j.contains("groups") || !j["groups"].is_array()) {
        *error = path + ": not a parameter description (no \"groups\" and \"params\" lists)";
        return false;
    }
    // Groups and parameters are gathered in locals and moved into the members at the very end, so
    // a failed Load leaves the catalog as it was.
    std::vector<std::string> groups;
    for (const json& g : j["groups"]) {
        if (!g.is_string()) {
            *error = path + ": a group is not a text";
            return false;
        }
        groups.push_back(g.get<std::string>());
    }
    if (groups.empty()) groups.push_back(kFallbackGroup);
    std::map<std::string, ParamMeta> by_name;
    for (const json& p : j["params"]) {
        // Yields an empty string for a missing key or a value of another type, so optional fields
        // need no checks of their own. On an element that is no object find returns end(), which
        // makes it usable before the is_object test below.
        const auto text = [&](const char* key) {
            const auto it = p.find(key);
            return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        const std::string name = text("name");
        if (!p.is_object() || name.empty()) {
            *error = path + ": a parameter without a name";
            return false;
        }
        ParamMeta meta;
        meta.group = text("group");
        // The same group that Lookup gives to names the file does not describe.
        if (meta.group.empty()) meta.group = groups.back();
        const std::string applies = text("applies");
        // The tuner reloads by the last Release and a new first reference, which
        // also starts new streams; shaders reload at once through ParamChanged.
        meta.on_reload = applies == "on_first_reference" || applies == "on_new_stream";
        meta.when = text("when");
        meta.help = text("description");
        if (p.contains("text_size") && p["text_size"].is_number_unsigned())
            meta.text_size = p["text_size"].get<uint32_t>();
        if (p.contains("unit_bytes") && p["unit_bytes"].is_number_unsigned())
            meta.unit_bytes = p["unit_bytes"].get<uint32_t>();
        if (!ReadRange(p, "design", &meta.has_design, &meta.design_min, &meta.design_max) ||
            !ReadRange(p, "valid", &meta.has_valid, &meta.valid_min, &meta.valid_max)) {
            *error = path + ": " + name + ": a range is not {\"min\", \"max\"} with min <= max";
            return false;
        }
        // Not a field of the file: an int whose valid range is exactly 0 to 1 is taken as a flag,
        // which changes the wording of refusals.
        meta.flag = text("kind") == "int" && meta.has_valid && meta.valid_min == 0 && meta.valid_max == 1;
        // Names that differ only in case share one entry, and the later one replaces the earlier.
        by_name[Lower(name)] = meta;
    }
    groups_ = std::move(groups);
    by_name_ = std::move(by_name);
    from_file_ = true;
    return true;
}

// Returns a copy, so the gaps filled in below for this kind never reach the stored entry.
ParamMeta ParamCatalog::Lookup(const std::string& name, const int32_t kind) const {
    const auto it = by_name_.find(Lower(name));
    if (it == by_name_.end()) return FallbackMeta(groups_.back(), kind);
    ParamMeta meta = it->second;
    // A float is finite whatever a file says.
    if (kind == PARAM_FLOAT && !meta.has_valid) {
        meta.has_valid = true;
        meta.valid_min = -static_cast<double>(FLT_MAX);
        meta.valid_max = static_cast<double>(FLT_MAX);
    }
    // A size of 0 means the file gave none; callers use text_size as a capacity, so the default
    // stands in.
    if (kind == PARAM_STRING && meta.text_size == 0) meta.text_size = ZAR_DEFAULT_TEXT_CAPACITY;
    return meta;
}

std::string ParamCatalog::Check(const zarParam* param, const std::string& text) const {
    const std::string name = param->name;
    const int32_t kind = param->kind;
    const std::string quoted = "\"" + text + "\"";
    // Comes before parsing because the parser gets c_str() and would see only the part ahead of
    // the NUL.
    if (text.find('\0') != std::string::npos) return "the value contains a NUL byte";
    const ParamMeta meta = Lookup(name, kind);
    const bool number = kind == PARAM_INT || kind == PARAM_FLOAT;
    // strtof reads hex ("0x10" is 16): a designer who typed it meant something else.
    const size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // The size test guards the read of text[digits + 1]. For "-0x10" digits is 1, so the "0x" is
    // looked for after the sign.
    const bool hex = text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X');
    if (number && hex)
        return quoted + " is a hex number; " + name + " takes decimal numbers: " + AllowedText(meta, kind);

    zarParamValue value;
    std::string error;
    // Makes CatalogTextCapacity, passed to the parser below, answer from this catalog; the
    // previous one returns when Check ends.
    const CurrentCatalog current(this);
    if (!zarParseParamValue(param, text.c_str(), CatalogTextCapacity, &value, &error)) {
        if (number && text.empty()) return name + " cannot be empty: it takes " + AllowedText(meta, kind);
        if (number) return error + "; allowed: " + AllowedText(meta, kind);
        return error;
    }
    if (kind == PARAM_FLOAT) {
        const double v = static_cast<double>(value.floats[0]);
        // NaN has to be caught before the range test, since both of its comparisons are false for
        // NaN and would let it pass.
        if (std::isnan(v)) return quoted + " is not a number; " + name + " takes " + AllowedText(meta, kind);
        if (std::isinf(v)) return quoted + " is infinite; " + name + " takes " + AllowedText(meta, kind);
        if (meta.has_valid && (v < meta.valid_min || v > meta.valid_max))
            return quoted + " is outside the valid values of " + name + ": " + AllowedText(meta, kind);
    }
    if (kind == PARAM_INT && meta.has_valid) {
        // A double holds every 32-bit int exactly, so the comparison with the bounds loses
        // nothing.
        const double v = static_cast<double>(value.ints[0]);
        if (v < meta.valid_min || v > meta.valid_max) {
            if (meta.flag) return quoted + " is no flag value: " + name + " is 0 (off) or 1 (on)";
            return quoted + " is outside the valid values of " + name + ": " + AllowedText(meta, kind);
        }
    }
    return std::string();
}

// Called back by the settings loader for a record's text size; a null record or one that holds no
// string gets 0.
uint32_t CatalogTextCapacity(const zarParam* param) {
    if (param == nullptr || param->kind != PARAM_STRING) return 0;
    if (t_current == nullptr) return ZAR_DEFAULT_TEXT_CAPACITY;
    return t_current->Lookup(param->name, param->kind).text_size;
}

// Saving the previous pointer lets these objects nest on a thread, as when Check runs while
// another catalog is current. They must end in reverse order of creation, which scoped locals do.
CurrentCatalog::CurrentCatalog(const ParamCatalog* catalog) : previous_(t_current) { t_current = catalog; }
CurrentCatalog::~CurrentCatalog() { t_current = previous_; }

} // namespace zarHost
