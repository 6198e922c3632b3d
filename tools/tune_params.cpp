// tune_params.cpp - groups, reload marks and one-line help of the flamer's
// parameters, read from the plug-in's own parameter tables.
#include "tune_params.h"

#include <strings.h>

#include <zarq/zarQHost.h> // the PARAM_* kinds the tables name
#include <zarq/zarWeaponParams.h>
#include "wpFlamer/wpFlamerParams.h"

namespace tune {
namespace {

struct Entry {
    const char* name;
    zarParamGroup group;
    zarParamApplies applies;
    const char* help;
};

#define TUNE_PARAM_ENTRY(member, name, kind, capacity, value, group, applies, help) \
    {name, zarParamGroup::group, zarParamApplies::applies, help},
const Entry kEntries[] = {ZAR_WEAPON_PARAMS(TUNE_PARAM_ENTRY) WP_FLAMER_PARAMS(TUNE_PARAM_ENTRY)};
#undef TUNE_PARAM_ENTRY

} // namespace

const std::vector<std::string>& Groups() {
    static const std::vector<std::string> groups = [] {
        std::vector<std::string> g;
        for (int32_t i = 0; i <= static_cast<int32_t>(zarParamGroup::shaders_and_sound); ++i)
            g.push_back(zarParamGroupText(static_cast<zarParamGroup>(i)));
        return g;
    }();
    return groups;
}

ParamMeta LookupParamMeta(const std::string& name) {
    for (const Entry& e : kEntries) {
        if (strcasecmp(e.name, name.c_str()) != 0) continue;
        ParamMeta meta;
        meta.group = zarParamGroupText(e.group);
        // The tuner reloads by the last Release and a new first reference, which
        // also starts new streams; shaders reload at once through ParamChanged.
        meta.on_reload = e.applies == zarParamApplies::on_first_reference || e.applies == zarParamApplies::on_new_stream;
        meta.when = zarParamAppliesText(e.applies);
        meta.help = e.help;
        return meta;
    }
    return {Groups().back(), false, "at once", std::string()};
}

} // namespace tune
