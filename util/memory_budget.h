#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dova {

class MemoryBudget;

// Bytes held from a MemoryBudget; released once, at the latest when it goes.
class BudgetReservation {
public:
    BudgetReservation() = default;
    BudgetReservation(MemoryBudget* budget, std::uint64_t bytes, bool granted);
    BudgetReservation(BudgetReservation&& other) noexcept;
    BudgetReservation& operator=(BudgetReservation&& other) noexcept;
    BudgetReservation(const BudgetReservation&) = delete;
    BudgetReservation& operator=(const BudgetReservation&) = delete;
    ~BudgetReservation();

    bool granted() const { return granted_; }
    std::uint64_t bytes() const { return bytes_; }
    void release();

private:
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
    bool granted_ = false;
};

// Byte gate shared by the workers of one phase.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t limit);
    BudgetReservation acquire(std::uint64_t bytes);
    void abort();
    std::uint64_t used();

private:
    friend class BudgetReservation;
    void giveBack(std::uint64_t bytes);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t used_ = 0;
    std::uint64_t limit_;
    bool aborted_ = false;
};

} // namespace dova
