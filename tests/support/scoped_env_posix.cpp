/*
 * Replaces any earlier value of the variable, and later unsets it rather than restoring that
 * value.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace dova {

namespace testsupport {

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    ::unsetenv(name_.c_str());
}

} // namespace testsupport

} // namespace dova
