#include "support/scoped_env.h"

#include <windows.h>

#include <cstdlib>

namespace dova {

namespace testsupport {

// Both the runtime's copy (getenv) and the process environment that
// CreateProcess hands on.
ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name)
{
    _putenv((name + "=" + value).c_str());
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

ScopedEnv::~ScopedEnv()
{
    _putenv((name_ + "=").c_str());
    SetEnvironmentVariableA(name_.c_str(), nullptr);
}

} // namespace testsupport

} // namespace dova
