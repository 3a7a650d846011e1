/*
 * Logs a refusal and returns false, so callers can pass it on directly.
 */
#include "engine/sink.h"

namespace dova {

bool failWith(Log& log, const std::wstring& text)
{
    log.line(text);
    return false;
}

} // namespace dova
