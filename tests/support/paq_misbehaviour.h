#pragma once

#include "support/scoped_env.h"

#include <optional>
#include <string_view>

namespace dova::testsupport {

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
