#pragma once

#include "util/log.h"

#include <string>

namespace dova {

// Forwards every report to the job's Log and keeps the last line, which is
// the error text of a failed engine run.
class LastLineLog : public Log {
public:
    explicit LastLineLog(Log& inner) : inner_(&inner) {}
    void line(const std::wstring& text) override;
    void progress(double fraction) override;
    bool cancelled() override;
    const std::wstring& lastLine() const { return lastLine_; }

private:
    Log* inner_;
    std::wstring lastLine_;
};

} // namespace dova
