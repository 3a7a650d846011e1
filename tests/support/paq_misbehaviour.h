#pragma once

#include "support/scoped_env.h"
#include "testdata/test_mode.h"

#include <optional>
#include <string_view>

namespace dova::testsupport {

// The watchdog floor for PAQ children that code for real. Under sanitizers
// and wine the coder runs many times slower, and on a busy machine a child
// that is merely slow must not be taken for a hung one.
inline double codingWatchdogFloor()
{
    return quickMode() ? 600.0 : 60.0;
}

// How the PAQ worker children started meanwhile misbehave: worker is a value
// of DOVA_TEST_PAQ_WORKER (the test program's worker main), testOutput one
// of RKFL_PAQ_TEST_OUTPUT (the server's own); null leaves either unset.
struct PaqMisbehaviour {
    const char* worker = nullptr;
    const char* testOutput = nullptr;
    const char* name() const { return worker ? worker : testOutput ? testOutput : "none"; }
    // A child that never answers, for which a test shortens the watchdog;
    // the others code at their own pace, however loaded the machine.
    bool hangs() const { return worker && std::string_view(worker).find("hang") != std::string_view::npos; }
    double watchdogFloor() const { return hangs() ? 0.5 : codingWatchdogFloor(); }
};

class ScopedPaqMisbehaviour {
public:
    explicit ScopedPaqMisbehaviour(const PaqMisbehaviour& how)
    {
        if (how.worker)
            worker_.emplace("DOVA_TEST_PAQ_WORKER", how.worker);
        if (how.testOutput)
            output_.emplace("RKFL_PAQ_TEST_OUTPUT", how.testOutput);
    }

private:
    std::optional<ScopedEnv> worker_;
    std::optional<ScopedEnv> output_;
};

} // namespace dova::testsupport
