/*
 * Gives the image coder's thread count: the processor count, unless an atomic process-wide
 * override holds a number above zero.
 */
#include "coders/img_threads.h"

#include "util/system_info.h"

#include <atomic>

namespace dova {

namespace {
std::atomic<unsigned> threadOverride{0};
}

unsigned imageThreadCount()
{
    const unsigned forced = threadOverride.load();
    return forced > 0 ? forced : processorCount();
}

unsigned setImageThreadCount(unsigned threads)
{
    return threadOverride.exchange(threads);
}

} // namespace dova
