/*
 * Holds the process-wide pair of pack and unpack functions, the real engine at first; passing the
 * pair returned by a swap back in undoes it.
 */
#include "app/engine_entries.h"

#include "engine/dova.h"

namespace dova {

namespace {

EngineEntries current{&packArchive, &unpackArchive};

} // namespace

EngineEntries realEngineEntries()
{
    return EngineEntries{&packArchive, &unpackArchive};
}

EngineEntries engineEntries()
{
    return current;
}

EngineEntries setEngineEntries(const EngineEntries& entries)
{
    EngineEntries previous = current;
    current = entries;
    return previous;
}

} // namespace dova
