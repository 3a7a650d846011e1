/*
 * Exercises a gate that hands out byte reservations up to a limit and makes further requests wait.
 * The test thread usually holds a reservation while a Requester asks for more on a second thread;
 * the test checks that the request is stuck, then releases or aborts and waits for the outcome.
 * The expected used() values show when bytes are counted and when they come back. A final stress
 * test keeps its own tally beside the gate's.
 */
#include "util/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace dova {

namespace {

// Asks for bytes on a thread of its own and records how it went.
class Requester {
public:
    Requester(MemoryBudget& budget, std::uint64_t bytes)
        : thread_([this, &budget, bytes] {
              BudgetReservation reservation = budget.acquire(bytes);
              // Stored before done_, so whoever sees done_ as true also reads the final answer.
              granted_ = reservation.granted();
              done_ = true;
              // Hold the bytes until the test lets go.
              while (!letGo_) {
                  std::this_thread::yield();
              }
          })
    {
    }
    // Joins only if finish() has not done so already, since destroying a joinable std::thread ends
    // the program. The join returns only after acquire() has, so a waiting request must be granted
    // or refused first.
    ~Requester()
    {
        letGo_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool done() const { return done_; }
    bool granted() const { return granted_; }
    void waitDone() const
    {
        while (!done_) {
            std::this_thread::yield();
        }
    }
    // After the join the thread's reservation has been destroyed, so used() no longer includes it.
    // Call this at most once, because joining a second time throws.
    void finish()
    {
        letGo_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> granted_{false};
    std::atomic<bool> letGo_{false};
    // Declared last, because members are initialised in this order and the thread uses the flags
    // as soon as it starts.
    std::thread thread_;
};

// A request that should be waiting is given a moment to prove otherwise;
// a correct gate never fails this check, a broken one fails it at once.
void expectStillWaiting(const Requester& requester)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(requester.done());
}

TEST(MemoryBudget, OversizedRequestPassesAloneAndBlocksTheNext)
{
    MemoryBudget budget(100);
    // 500 is over the limit of 100 but passes because nothing else is held.
    BudgetReservation big = budget.acquire(500);
    ASSERT_TRUE(big.granted());
    EXPECT_EQ(budget.used(), 500u);

    Requester small(budget, 1);
    expectStillWaiting(small);
    big.release();
    small.waitDone();
    EXPECT_TRUE(small.granted());
    // The thread still holds its byte until finish() lets it go.
    EXPECT_EQ(budget.used(), 1u);
    small.finish();
    EXPECT_EQ(budget.used(), 0u);
}

TEST(MemoryBudget, RequestUpToTheLimitPassesOneMoreByteWaits)
{
    MemoryBudget budget(100);
    BudgetReservation held = budget.acquire(60);
    BudgetReservation exact = budget.acquire(40);
    EXPECT_TRUE(exact.granted());
    EXPECT_EQ(budget.used(), 100u);
    exact.release();

    // 60 held plus 41 makes 101, one over the limit, while 60 plus 40 fitted exactly.
    Requester over(budget, 41);
    expectStillWaiting(over);
    held.release();
    over.waitDone();
    EXPECT_TRUE(over.granted());
}

TEST(MemoryBudget, AbortRefusesWaitersAndLaterRequestsButReleasesStillCount)
{
    MemoryBudget budget(100);
    BudgetReservation held = budget.acquire(500);
    Requester waiter(budget, 10);
    expectStillWaiting(waiter);
    budget.abort();
    waiter.waitDone();
    EXPECT_FALSE(waiter.granted());
    // After an abort even a request for nothing is refused.
    EXPECT_FALSE(budget.acquire(0).granted());
    EXPECT_EQ(budget.used(), 500u);
    held.release();
    EXPECT_EQ(budget.used(), 0u);
}

TEST(MemoryBudget, ZeroBytesWaitOnlyWhenMoreThanTheLimitIsHeld)
{
    MemoryBudget budget(100);
    BudgetReservation some = budget.acquire(100);
    EXPECT_TRUE(budget.acquire(0).granted());
    some.release();

    // With 100 held, 100 + 0 stays within the limit; with 150 held, 150 + 0 does not, so a request
    // for zero bytes waits too.
    BudgetReservation big = budget.acquire(150);
    Requester zero(budget, 0);
    expectStillWaiting(zero);
    big.release();
    zero.waitDone();
    EXPECT_TRUE(zero.granted());
}

TEST(MemoryBudget, ReservationReleasesOnceAndWhenMovedOrDestroyed)
{
    MemoryBudget budget(1000);
    {
        BudgetReservation a = budget.acquire(300);
        // The move hands over the 300 bytes, so they are counted once and only b gives them back.
        BudgetReservation b = std::move(a);
        EXPECT_EQ(budget.used(), 300u);
        b.release();
        b.release();
        EXPECT_EQ(budget.used(), 0u);
        BudgetReservation c = budget.acquire(200);
        // The right side is acquired first, so 300 bytes are held for a moment; the limit of 1000
        // leaves room for both.
        c = budget.acquire(100); // the 200 go back when replaced
        EXPECT_EQ(budget.used(), 100u);
    }
    EXPECT_EQ(budget.used(), 0u);
    BudgetReservation none;
    EXPECT_FALSE(none.granted());
    none.release();
}

// Many threads take and give back random sizes; the gate must never let the
// total pass the limit except for a lone oversized request.
TEST(MemoryBudget, ManyThreadsStayWithinTheLimit)
{
    constexpr std::uint64_t kLimit = 1000;
    MemoryBudget budget(kLimit);
    std::atomic<std::uint64_t> inUse{0};
    std::atomic<bool> exceeded{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed for each thread gives it the same sequence of sizes in every run.
            std::uint32_t state = 12345u + static_cast<std::uint32_t>(t);
            for (int i = 0; i < 300; ++i) {
                state = state * 1103515245u + 12345u;
                // Sizes run from 1 to 700, so some pairs fit together and others do not: 700 and
                // 300 do, 700 and 301 must take turns.
                std::uint64_t bytes = (state >> 8) % 700 + 1;
                BudgetReservation r = budget.acquire(bytes);
                ASSERT_TRUE(r.granted());
                // fetch_add returns the earlier total, so the thread's own bytes are added to get
                // the total including them.
                std::uint64_t now = inUse.fetch_add(bytes) + bytes;
                if (now > kLimit && now != bytes) {
                    exceeded = true;
                }
                std::this_thread::yield();
                // Taken off before r is destroyed at the end of the pass; the other way round, a
                // newly granted thread could add its bytes first and show a false excess.
                inUse.fetch_sub(bytes);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(exceeded);
    EXPECT_EQ(budget.used(), 0u);
}

} // namespace

} // namespace dova
