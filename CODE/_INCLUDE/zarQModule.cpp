// zarQModule.cpp - modules: named, reference-counted owners of a list of
// parameter records.
#include <cstdlib>
#include <cstring>

#include "internal/zarText.h"
#include <zarq/zarQModule.h>

namespace {

// The list grows in steps of this many entries; its capacity is never stored.
const int32_t kListStep = 10;

// Name order for qsort; records that failed to register (null) go last.
int CompareRecords(const void* a, const void* b) {
    const zarParam* pa = *static_cast<const zarParam* const*>(a);
    const zarParam* pb = *static_cast<const zarParam* const*>(b);
    if (!pa || !pb) return (pa == nullptr) - (pb == nullptr);
    return zarCompareNames(pa->name, pb->name);
}

} // namespace

// Name, module, file and next are left as tracked memory gave them: zero.
zarModuleClass::zarModuleClass()
    : class_id(1), params(nullptr), param_count(0), flags(ZAR_MODULE_SORT), ref_count(0) {}

zarModuleClass::~zarModuleClass() {
    for (int32_t i = 0; i < param_count; ++i) delete params[i];
    TrackedFree(params);
    params = nullptr;
    param_count = 0;
}

void zarModuleClass::AddParam(zarParam* param) {
    if (param_count % kListStep == 0) {
        const uint32_t bytes = static_cast<uint32_t>(static_cast<std::size_t>(param_count + kListStep) * sizeof(zarParam*));
        zarParam** const grown = static_cast<zarParam**>(TrackedAlloc(bytes, __FILE__, __LINE__));
        if (!grown) {
            // The tracker has been told; the list stays as it was, and the
            // record it cannot hold is deleted rather than leaked.
            delete param;
            return;
        }
        if (params) {
            std::memcpy(grown, params, static_cast<std::size_t>(param_count) * sizeof(zarParam*));
            TrackedFree(params);
        }
        params = grown;
    }
    params[param_count++] = param;
}

void zarModuleClass::SortParams() {
    if (param_count < 2) return;
    std::qsort(params, static_cast<std::size_t>(param_count), sizeof(zarParam*), CompareRecords);
}

void zarModuleClass::SetModule(const char* text) { zarCopyText(module, sizeof module, text); }

const char* zarModuleClass::GetModule() { return module; }

void zarModuleClass::AddRef() { ++ref_count; }

void zarModuleClass::Release() { --ref_count; }

int32_t zarModuleClass::GetRefCount() { return ref_count; }

zarParam* zarModuleClass::GetParam(const char* param_name) {
    if (!param_name) return nullptr;
    for (int32_t i = 0; i < param_count; ++i) {
        zarParam* const p = params[i];
        if (p && zarCompareNames(p->name, param_name) == 0) return p;
    }
    return nullptr;
}

zarParam* zarModuleClass::GetParam(int32_t index) {
    if (index < 0 || index >= param_count) return nullptr;
    return params[index];
}

void zarModuleClass::PrintParams() {
    for (int32_t i = 0; i < param_count; ++i) {
        const zarParam* const p = params[i];
        if (!p) continue;
        char text[ZAR_PATH_SIZE];
        p->GetValueText(text);
        zarConsole_Print("\n%2d: %s = %s", static_cast<int>(i + 1), p->name, text);
    }
}

int32_t zarModuleClass::Create() {
    if (flags & ZAR_MODULE_SORT) SortParams();
    return 0;
}

void zarModuleClass::Setup(const char* new_name, const char* new_file, const char* new_module,
                           zarModuleClass* new_next) {
    zarCopyText(name, sizeof name, new_name);
    zarCopyText(module, sizeof module, new_module);
    zarCopyText(file, sizeof file, new_file);
    next = new_next;
    if (next) class_id = next->class_id + 1;
}

const char* zarModuleClass::GetName() { return name; }

zarModuleClass* zarModuleClass::GetNext() { return next; }

void zarModuleClass::SetNext(zarModuleClass* new_next) { next = new_next; }

void zarModuleClass::PrintComments(FILE*) {}
