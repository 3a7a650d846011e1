#include "engine/sink.h"

bool failWith(Log& log, const std::wstring& text)
{
    log.line(text);
    return false;
}
