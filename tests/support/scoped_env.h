#pragma once

#include <string>

namespace dova {

namespace testsupport {

// Sets an environment variable (children started meanwhile inherit it) and
// removes it again when the object goes.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
};

} // namespace testsupport

} // namespace dova
