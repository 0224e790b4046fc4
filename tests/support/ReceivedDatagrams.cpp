/*
 * Reads each datagram waiting at the socket, up to 1000 bytes each, waiting up to quietMs for the
 * next, and stops at the first silence or empty or failed read.
 */
#include "ReceivedDatagrams.h"

Datagrams receiveDatagrams (juce::DatagramSocket& socket, int quietMs)
{
    Datagrams datagrams;
    std::vector<juce::uint8> buffer (1000);

    while (socket.waitUntilReady (true, quietMs) == 1)
    {
        const auto n = socket.read (buffer.data(), (int) buffer.size(), false);

        if (n <= 0)
            break;

        datagrams.emplace_back (buffer.begin(), buffer.begin() + n);
    }

    return datagrams;
}
