/*
 * Builds failed job results, which keep ok at its default of false, and formats sizes and times
 * with one decimal: 2,560,000 bytes give "2.6".
 */
#include "app/job_result.h"

#include <cstdio>

namespace dova {

namespace {

std::wstring oneDecimal(double value)
{
    wchar_t buffer[64];
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%.1f", value);
    return buffer;
}

} // namespace

JobResult failureResult(const std::wstring& message)
{
    JobResult result;
    result.error = message;
    return result;
}

std::wstring formatMegabytes(std::uint64_t bytes)
{
    return oneDecimal(static_cast<double>(bytes) / 1000000.0);
}

std::wstring formatSeconds(double seconds)
{
    return oneDecimal(seconds);
}

} // namespace dova
