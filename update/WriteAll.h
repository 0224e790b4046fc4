#pragma once

#include <cerrno>
#include <unistd.h>

/** Writes the whole buffer to the descriptor, going on after a partial write
    or an interrupted call; false on any other failure. [any thread] */
inline bool writeAll (int fd, const char* data, int numBytes)
{
    while (numBytes > 0)
    {
        const auto written = write (fd, data, (size_t) numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        numBytes -= (int) written;
    }

    return true;
}
