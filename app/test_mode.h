#pragma once

#include <optional>
#include <string>

namespace dova {

// The value of a test variable as read: nothing when it is not set.
// A variable counts only when its value has 1 to 31 characters; its value is
// the leading decimal integer (optional sign; no digits read as 0).
std::optional<long> testVariableValue(const std::optional<std::wstring>& raw);

// "VARIDIRI_UI_TEST" counts and is not 0. Read afresh at each call.
bool isUiTestMode();
// "VARIDIRI_UI_TEST_SLOWMS" when it counts and is positive, else 0.
long uiTestSlowMs();

// The raw value of an environment variable (platform twins).
std::optional<std::wstring> environmentVariable(const wchar_t* name);

} // namespace dova
