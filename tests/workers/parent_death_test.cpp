// A worker child never outlives the process that started it: when that
// process is killed (no clean-up of its own runs), the system ends the child
// (the parent-death signal on Linux, the kill-on-close job on Windows).
#include "support/process_watch.h"
#include "support/test_child.h"
#include "util/byte_order.h"
#include "workers/child_process.h"
#include "worker_test_support.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

// Runs in the launcher's reading loop while the middle process still lives,
// so nothing of the test's own launch has ended the grandchild yet: takes
// the two ids, kills the middle process and waits for the grandchild.
class KillParentOnReport : public ChildSink {
public:
    bool write(const std::uint8_t* data, std::size_t length) override
    {
        ids_.insert(ids_.end(), data, data + length);
        if (ids_.size() < 8)
            return true;
        testsupport::WatchedProcess grandchild(loadLittleEndian32(ids_.data() + 4));
        reported = grandchild.isOpen();
        if (reported) {
            parentKilled = testsupport::killProcess(loadLittleEndian32(ids_.data()));
            grandchildEnded = grandchild.waitForEnd(60);
            if (!grandchildEnded)
                grandchild.kill();
        }
        return false;
    }

    bool reported = false;
    bool parentKilled = false;
    bool grandchildEnded = false;

private:
    Bytes ids_;
};

TEST(ParentDeath, KillingTheParentEndsItsWorkerChild)
{
    const Bytes request = testchild::command(testchild::kParentOfHang, 600000);
    ChildLaunch launch = launchOf(testchild::kSwitch, {{request.data(), request.size()}});
    launch.estimatedSeconds = 600;
    KillParentOnReport sink;
    runWorkerChild(launch, sink);
    ASSERT_TRUE(sink.reported);
    EXPECT_TRUE(sink.parentKilled);
    EXPECT_TRUE(sink.grandchildEnded);
}

} // namespace
} // namespace dova
