/*
 * A line is stored before it is forwarded; progress and cancellation are passed straight through.
 */
#include "app/last_line_log.h"

namespace dova {

void LastLineLog::line(const std::wstring& text)
{
    lastLine_ = text;
    inner_->line(text);
}

void LastLineLog::progress(double fraction)
{
    inner_->progress(fraction);
}

bool LastLineLog::cancelled()
{
    return inner_->cancelled();
}

} // namespace dova
