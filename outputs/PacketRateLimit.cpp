/*
 * Keeps a ring of the last 44 send times, and allows a packet while fewer are recorded or the
 * oldest is a second old.
 */
#include "PacketRateLimit.h"

#include <algorithm>

bool PacketRateLimit::allows (double nowSeconds) const noexcept
{
    return count < maxPerSecond || nowSeconds - sentTimes[(size_t) index] >= 1.0;
}

void PacketRateLimit::record (double nowSeconds) noexcept
{
    sentTimes[(size_t) index] = nowSeconds;
    index = (index + 1) % maxPerSecond;
    count = std::min (count + 1, maxPerSecond);
}
