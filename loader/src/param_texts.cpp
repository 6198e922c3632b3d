// param_texts.cpp - reading every record of a class as text.
#include <zarq/host/zarQParamCatalog.h>

namespace zarHost {

std::vector<std::pair<std::string, std::string>> ParamTexts(zarObjClass* cls) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (int32_t i = 0; i < cls->param_count; ++i) {
        const zarParam* p = cls->GetParam(i);
        if (p == nullptr) continue;
        char text[ZAR_PATH_SIZE];
        p->GetValueText(text);
        texts.emplace_back(p->name, text);
    }
    return texts;
}

} // namespace zarHost
