#include "ArtNetSender.h"

#include "DmxChannels.h"

#include <algorithm>
#include <iterator>

namespace
{
    constexpr juce::uint16 opDmx = 0x5000;
    constexpr juce::uint16 protocolVersion = 14;
    constexpr juce::uint16 dmxChannels = 512;
}

ArtNetSender::ArtNetSender (const ClockSource& clockSource)
    : clock (clockSource), packet (buildPacket (settings))
{
}

ArtNetSender::Packet ArtNetSender::buildPacket (const ArtNetSettings& s) noexcept
{
    Packet p {};

    const char id[] = "Art-Net"; // with its terminating zero: 8 bytes
    std::copy (std::begin (id), std::end (id), p.begin());

    // The Port-Address: Sub-Net and Universe in the low byte, Net (7 bits)
    // in the high one; 199 is Sub-Net 12, Universe 7 of Net 0.
    const auto portAddress = juce::jlimit (0, 32767, s.universe);

    p[8] = (juce::uint8) (opDmx & 0xff); // the opcode is little-endian...
    p[9] = (juce::uint8) (opDmx >> 8);
    p[10] = (juce::uint8) (protocolVersion >> 8); // ...the version and length big-endian
    p[11] = (juce::uint8) (protocolVersion & 0xff);
    p[sequenceOffset] = 0;
    p[13] = 0; // physical input port
    p[14] = (juce::uint8) (portAddress & 0xff);
    p[15] = (juce::uint8) (portAddress >> 8);
    p[16] = (juce::uint8) (dmxChannels >> 8);
    p[17] = (juce::uint8) (dmxChannels & 0xff);

    return p;
}

void ArtNetSender::setSettings (const ArtNetSettings& newSettings)
{
    if (newSettings == settings)
        return;

    settings = newSettings;

    const auto sequence = packet[sequenceOffset];
    packet = buildPacket (settings);
    packet[sequenceOffset] = sequence;
}

void ArtNetSender::send (juce::uint8 beatValue, juce::uint8 barValue)
{
    if (! settings.enabled)
        return;

    const auto now = clock.nowSeconds();

    if (! rateLimit.allows (now))
        return;

    if (socket.waitUntilReady (false, 1) != 1)
        return;

    rateLimit.record (now);

    ++packet[sequenceOffset]; // wraps from 255 to 0

    placeBeatAndBar (packet.data() + firstChannelOffset, settings.beatChannel, settings.barChannel, beatValue, barValue);

    socket.write (settings.destination, port, packet.data(), packetSize);
}
