/*
 * Gates memory by bytes: acquire blocks until a request fits or the budget is aborted, and returns
 * a movable reservation that gives its bytes back on release or destruction. The used count and
 * the abort flag share one mutex, and both abort and a returned reservation wake the waiters,
 * which check again from the top. The budget must outlive its granted reservations, which call
 * back through a plain pointer.
 */
#include "util/memory_budget.h"

#include <utility>

namespace dova {

BudgetReservation::BudgetReservation(MemoryBudget* budget, std::uint64_t bytes, bool granted)
    : budget_(budget), bytes_(bytes), granted_(granted)
{
}

BudgetReservation::BudgetReservation(BudgetReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)),
      granted_(std::exchange(other.granted_, false))
{
}

BudgetReservation& BudgetReservation::operator=(BudgetReservation&& other) noexcept
{
    if (this != &other) {
        // The bytes held so far go back first; overwriting budget_ without this would leave them
        // counted as used.
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        granted_ = std::exchange(other.granted_, false);
    }
    return *this;
}

BudgetReservation::~BudgetReservation()
{
    release();
}

void BudgetReservation::release()
{
    // Only the first release of a granted reservation gives bytes back;
    // granted() still answers how the request went.
    if (budget_ && granted_) {
        budget_->giveBack(bytes_);
    }
    budget_ = nullptr;
}

MemoryBudget::MemoryBudget(std::uint64_t limit) : limit_(limit) {}

BudgetReservation MemoryBudget::acquire(std::uint64_t bytes)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (aborted_) {
            return BudgetReservation(this, bytes, false);
        }
        // Written as a subtraction so that a huge request cannot wrap around.
        if (used_ != 0 && (used_ > limit_ || bytes > limit_ - used_)) {
            // With nothing in use even an oversized request passes: at limit 100 and used 0, 150
            // bytes are granted, and later requests wait until they come back.
            wake_.wait(lock);
            continue;
        }
        used_ += bytes;
        return BudgetReservation(this, bytes, true);
    }
}

void MemoryBudget::abort()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
    }
    wake_.notify_all();
}

std::uint64_t MemoryBudget::used()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

void MemoryBudget::giveBack(std::uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        used_ -= bytes;
    }
    wake_.notify_all();
}

} // namespace dova
