// case.h - one case of the contract: a name, what it checks, and a function
// that runs it against the engine and says what went wrong.
#ifndef ZARQ_CONFORMANCE_CASE_H
#define ZARQ_CONFORMANCE_CASE_H

#include <string>
#include <vector>

#include <zarq/zarQConformanceAdapter.h>

#include "services.h"

namespace zarConformance {

// What a running case holds: the engine's adapter and services, the first
// failure it met and, where the contract allows several answers, the one the
// engine gave.
struct Case {
    const zarqConformanceAdapter& engine;
    const Services& svc;
    std::string failure;
    std::string answer;

    // Keeps the first failure; returns ok so that a case can stop early.
    bool Expect(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Names the accepted answer the engine gave (shown after "ok").
    void Answer(const char* text) { answer = text; }
    bool Failed() const { return !failure.empty(); }
};

struct CaseDef {
    const char* name;   // group.what, e.g. "query.nearest_target"
    const char* checks; // one line, for --list
    void (*run)(Case&);
    const char* needs = nullptr; // the optional adapter member the case reads, if any
};

// Whether the adapter has the optional member a case needs (null: none needed).
bool AdapterHas(const zarqConformanceAdapter& adapter, const char* member);

// The cases of each group, appended in the order they run.
void AddEntityCases(std::vector<CaseDef>* out);
void AddQueryCases(std::vector<CaseDef>* out);
void AddKernelCases(std::vector<CaseDef>* out);
void AddMediaCases(std::vector<CaseDef>* out);

// Every case, in order.
std::vector<CaseDef> AllCases();

} // namespace zarConformance

#endif // ZARQ_CONFORMANCE_CASE_H
