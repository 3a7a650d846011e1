/*
 * Reads the switches for UI test runs from environment variables. Both go through
 * testVariableValue, and nothing is cached between calls.
 */
#include "app/test_mode.h"

#include <climits>

namespace dova {

std::optional<long> testVariableValue(const std::optional<std::wstring>& raw)
{
    if (!raw || raw->empty() || raw->size() > 31) {
        return std::nullopt;
    }
    const std::wstring& text = *raw;
    std::size_t at = 0;
    bool negative = false;
    if (text[at] == L'+' || text[at] == L'-') {
        negative = text[at] == L'-';
        ++at;
    }
    long long value = 0;
    // Reading ends at the first character that is not a digit: "12ab" gives 12, and "-x" gives 0.
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        if (value < LONG_MAX) {
            value = value * 10 + (text[at] - L'0');
        }
    }
    if (value > LONG_MAX) {
        value = LONG_MAX;
    }
    return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

bool isUiTestMode()
{
    std::optional<long> value = testVariableValue(environmentVariable(L"VARIDIRI_UI_TEST"));
    return value && *value != 0;
}

long uiTestSlowMs()
{
    std::optional<long> value = testVariableValue(environmentVariable(L"VARIDIRI_UI_TEST_SLOWMS"));
    // A negative delay counts as none.
    return value && *value > 0 ? *value : 0;
}

} // namespace dova
