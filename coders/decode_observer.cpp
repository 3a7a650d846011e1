/*
 * Keeps one observer pointer per thread; setting it hands back the old one so a caller can restore
 * it afterwards.
 */
#include "coders/decode_observer.h"

namespace dova {

namespace {

thread_local DecodeObserver* threadObserver = nullptr;

} // namespace

DecodeObserver* setDecodeObserver(DecodeObserver* observer)
{
    DecodeObserver* previous = threadObserver;
    threadObserver = observer;
    return previous;
}

DecodeObserver* decodeObserver()
{
    return threadObserver;
}

} // namespace dova
