// Fault injection and call tracing for tests: which platform step fails next, and the life-cycle trace.

#include "platform/sdl/handles.h"

#include <string>
#include <vector>

namespace platform {
namespace {

// Each step has one slot, which failStep overwrites whole and shouldFail counts down call by call;
// the trace is separate state that grows only while tracing is on.
struct Fault {
    bool armed = false;
    unsigned skip = 0;
    unsigned times = 0;  // 0: for ever
};

Fault faults[static_cast<int>(Step::Count)];
bool tracing = false;
std::vector<std::string> traceLines;

}  // namespace

void failStep(Step step, unsigned skip, unsigned times) { faults[static_cast<int>(step)] = Fault{true, skip, times}; }

void clearFaults() {
    for (Fault& fault : faults) fault = Fault{};
    reportPBufferSize(0, 0);
}

void startTrace() {
    traceLines.clear();
    tracing = true;
}

void stopTrace() { tracing = false; }

// Refers to the live buffer, which stopTrace leaves filled and the next startTrace empties.
const std::vector<std::string>& trace() { return traceLines; }

void traceNote(const std::string& line) {
    if (tracing) traceLines.push_back(line);
}

namespace detail {

bool shouldFail(Step step) {
    Fault& fault = faults[static_cast<int>(step)];
    if (!fault.armed) return false;
    if (fault.skip > 0) {
        --fault.skip;
        return false;
    }
    // With skip 2 and times 1, two calls pass, then the third fails and disarms the step. Testing
    // times first keeps 0 from wrapping round, so such a step stays armed.
    if (fault.times > 0 && --fault.times == 0) fault.armed = false;
    return true;
}

void traceCall(const char* line) {
    if (tracing) traceLines.emplace_back(line);
}

void traceCall(const char* call, const char* detail) {
    if (tracing) traceLines.push_back(std::string(call) + " " + detail);
}

}  // namespace detail
}  // namespace platform
