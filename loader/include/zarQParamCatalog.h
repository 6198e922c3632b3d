// zarQParamCatalog.h - what a host knows of a class's parameters: groups,
// help, when a change applies, ranges and text sizes.
//
// All of it comes from the description file the build writes beside the
// plug-in (wp_flamer.so -> wp_flamer.params.json, see cmake/zarqParamDescribe.cpp).
// A class without one gets the fallback: one group "parameters", kinds from its
// records, text fields of ZAR_DEFAULT_TEXT_CAPACITY bytes, floats finite and no
// other bound.
#ifndef ZARQ_PARAM_CATALOG_H
#define ZARQ_PARAM_CATALOG_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <zarq/host/zarQPluginLibrary.h>

namespace zarHost {

struct ParamMeta {
    std::string group;      // one of the catalog's Groups()
    bool on_reload = false; // takes effect when the tuner reloads the class (not at once)
    std::string when;       // when a change takes effect, as the table says it
    std::string help;       // what it does, one line
    uint32_t text_size = 0; // bytes of a string's field, terminator included; 0: not known
    bool has_design = false; // design_*: a designer's usual range (slider ends)
    double design_min = 0, design_max = 0;
    bool has_valid = false;  // valid_*: anything outside is refused
    double valid_min = 0, valid_max = 0;
    uint32_t unit_bytes = 0; // memory per unit of the value
    bool flag = false;       // an int that is 0 or 1
};

class ZARQ_LOADER_API ParamCatalog {
public:
    // The fallback catalog (no file).
    ParamCatalog();
    // Reads a description file; false with "path: reason" in *error.
    bool Load(const std::string& path, std::string* error);
    // The description file beside a plug-in: its name with ".so" replaced by ".params.json".
    static std::string PathFor(const std::string& plugin_path);

    bool FromFile() const { return from_file_; }
    // The groups in the order the page shows them.
    const std::vector<std::string>& Groups() const { return groups_; }
    // What is known of the named parameter (compared without regard to case)
    // of record kind `kind`; a name the file does not describe goes to the
    // last group with the fallback's checks.
    ParamMeta Lookup(const std::string& name, int32_t kind) const;
    // Why text is no value for the record (empty when it is one): the
    // loader's own checks, then decimal only, then the valid range.
    std::string Check(const zarParam* param, const std::string& text) const;

private:
    std::vector<std::string> groups_;
    std::map<std::string, ParamMeta> by_name_; // lower-case names
    bool from_file_ = false;
};

// The text capacity that the settings loader asks for, from the catalog made
// current on this thread by a CurrentCatalog; ZAR_DEFAULT_TEXT_CAPACITY without one.
ZARQ_LOADER_API uint32_t CatalogTextCapacity(const zarParam* param);

class ZARQ_LOADER_API CurrentCatalog {
public:
    explicit CurrentCatalog(const ParamCatalog* catalog);
    ~CurrentCatalog();
    CurrentCatalog(const CurrentCatalog&) = delete;
    CurrentCatalog& operator=(const CurrentCatalog&) = delete;

private:
    const ParamCatalog* previous_;
};

// Every record of the class as (name, value text), in list order.
ZARQ_LOADER_API std::vector<std::pair<std::string, std::string>> ParamTexts(zarObjClass* cls);

} // namespace zarHost

#endif // ZARQ_PARAM_CATALOG_H
