#include "paq/model_registry.h"

#include <algorithm>

namespace dova {

OrderNModel& ModelRegistry::orderNModel()
{
    if (!orderN_) orderN_ = std::make_unique<OrderNModel>(state_, std::min<std::uint64_t>(state_.memoryUnit * 32, std::uint64_t{1} << 32));
    return *orderN_;
}

LongMatchModel& ModelRegistry::longMatchModel()
{
    if (!longMatch_) longMatch_ = std::make_unique<LongMatchModel>(state_, state_.memoryUnit / 4, state_.memoryUnit);
    return *longMatch_;
}

}  // namespace dova
