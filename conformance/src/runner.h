// runner.h - runs one case against the engine, in a process of its own or
// in this one.
#ifndef ZARQ_CONFORMANCE_RUNNER_H
#define ZARQ_CONFORMANCE_RUNNER_H

#include <string>

#include "case.h"

namespace zarConformance {

struct Outcome {
    bool passed;
    std::string text; // passed: the answer given, if any; failed: what went wrong
};

// Resets the engine, runs the case here and says how it went.
Outcome RunHere(const CaseDef& def, const zarqConformanceAdapter& engine, const Services& svc);
// The same in a forked process, so that a crash, an exit or a hang of the
// engine fails this case alone; a case taking longer than timeout_seconds fails.
Outcome RunForked(const CaseDef& def, const zarqConformanceAdapter& engine, const Services& svc,
                  unsigned timeout_seconds);

} // namespace zarConformance

#endif // ZARQ_CONFORMANCE_RUNNER_H
