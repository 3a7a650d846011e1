/*
 * Checks that a Log which does not override cancelled() reports no stop, and that deleting it
 * through a base pointer runs the derived destructor.
 */
#include "util/log.h"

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
    // Refers to a counter outside the object, so the count can be read after destruction.
    int& destroyed_;
};

TEST(LogInterface, BaseNeverReportsAStopAndDestroysThroughTheBase)
{
    int destroyed = 0;
    {
        std::unique_ptr<Log> log = std::make_unique<MinimalLog>(destroyed);
        EXPECT_FALSE(log->cancelled());
    }
    EXPECT_EQ(destroyed, 1);
}

} // namespace

} // namespace dova
