#include "ArtNetSender.h"

#include <algorithm>
#include <iterator>

namespace
{
    constexpr juce::uint16 opDmx = 0x5000;
    constexpr juce::uint16 protocolVersion = 14;
    constexpr juce::uint8 subNetAndUniverse = 0xC7; // Sub-Net 12, Universe 7
    constexpr juce::uint8 net = 0;                  // with the above: Port-Address 199
    constexpr juce::uint16 dmxChannels = 512;
}

ArtNetSender::ArtNetSender() : packet (buildPacket()) {}

ArtNetSender::Packet ArtNetSender::buildPacket() noexcept
{
    Packet p {};

    const char id[] = "Art-Net"; // with its terminating zero: 8 bytes
    std::copy (std::begin (id), std::end (id), p.begin());

    p[8] = (juce::uint8) (opDmx & 0xff); // the opcode is little-endian...
    p[9] = (juce::uint8) (opDmx >> 8);
    p[10] = (juce::uint8) (protocolVersion >> 8); // ...the version and length big-endian
    p[11] = (juce::uint8) (protocolVersion & 0xff);
    p[sequenceOffset] = 0;
    p[13] = 0; // physical input port
    p[14] = subNetAndUniverse;
    p[15] = net;
    p[16] = (juce::uint8) (dmxChannels >> 8);
    p[17] = (juce::uint8) (dmxChannels & 0xff);

    return p;
}

void ArtNetSender::send (juce::uint8 value)
{
    if (socket.waitUntilReady (false, 1) != 1)
        return;

    ++packet[sequenceOffset]; // wraps from 255 to 0
    packet[firstChannelOffset] = value;

    socket.write (broadcastAddress, port, packet.data(), packetSize);
}
