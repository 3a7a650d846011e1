#include "util/log.h"
#include "util/stop.h"

#include <gtest/gtest.h>

#include <memory>

namespace dova {

namespace {

class MinimalLog : public Log {
public:
    explicit MinimalLog(int& destroyed) : destroyed_(destroyed) {}
    ~MinimalLog() override { ++destroyed_; }
    void line(const std::wstring&) override {}
    void progress(double) override {}

private:
    int& destroyed_;
};

class StoppedLog : public Log {
public:
    void line(const std::wstring&) override {}
    void progress(double) override {}
    bool cancelled() override { return true; }
};

// A log that does not answer cancelled() itself never stops a job, neither
// as the job's cancel check nor through a SafeLog, while the same paths carry
// the stop of a log that does answer; and it is destroyed through the base.
TEST(LogInterface, ALogWithoutItsOwnStopNeverStopsAJob)
{
    int destroyed = 0;
    {
        std::unique_ptr<Log> log = std::make_unique<MinimalLog>(destroyed);
        CancelCheckScope scope(*log);
        SafeLog safe(*log);
        EXPECT_FALSE(isStopRequested());
        EXPECT_FALSE(safe.cancelled());
    }
    EXPECT_EQ(destroyed, 1);

    StoppedLog stopped;
    CancelCheckScope scope(stopped);
    SafeLog safe(stopped);
    EXPECT_TRUE(isStopRequested());
    EXPECT_TRUE(safe.cancelled());
}

} // namespace

} // namespace dova
