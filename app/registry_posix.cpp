#include "app/memory_registry.h"

namespace dova {

Registry& userRegistry()
{
    // No per-user store here: the settings last as long as the process.
    static MemoryRegistry registry;
    return registry;
}

void notifyAssociationChanged()
{
}

} // namespace dova
