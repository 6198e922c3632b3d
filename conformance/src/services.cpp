// services.cpp - the service table, filled from the global scope.
#include "services.h"

#include <dlfcn.h>

namespace zarConformance {

namespace {

// dlsym answers an object address; the services are functions, and POSIX
// makes the two convertible for exactly this use.
template <typename Fn>
Fn Lookup(const char* name, std::vector<std::string>* missing) {
    void* const found = dlsym(RTLD_DEFAULT, name);
    if (found == nullptr) missing->push_back(name);
    return reinterpret_cast<Fn>(found);
}

} // namespace

bool BindServices(Services* out, std::vector<std::string>* missing) {
    const size_t before = missing->size();
#define ZARQ_CONFORMANCE_BIND(name) out->name = Lookup<decltype(&::name)>(#name, missing);
    ZARQ_CONFORMANCE_SERVICES(ZARQ_CONFORMANCE_BIND)
#undef ZARQ_CONFORMANCE_BIND
    return missing->size() == before;
}

} // namespace zarConformance
