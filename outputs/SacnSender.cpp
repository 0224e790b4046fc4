#include "SacnSender.h"

#include "DmxChannels.h"
#include "ValueLimits.h"

#include <algorithm>
#include <iterator>

#if ! JUCE_WINDOWS
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace
{
    // E1.31's vectors and the DMP layer's fixed fields.
    constexpr juce::uint32 vectorRootE131Data = 0x00000004;
    constexpr juce::uint32 vectorE131DataPacket = 0x00000002;
    constexpr juce::uint8 vectorDmpSetProperty = 0x02;
    constexpr juce::uint8 dmpAddressAndDataType = 0xa1;
    constexpr int slots = 512;

    void putBigEndian16 (SacnSender::Packet& p, int offset, int value) noexcept
    {
        p[(size_t) offset] = (juce::uint8) ((value >> 8) & 0xff);
        p[(size_t) offset + 1] = (juce::uint8) (value & 0xff);
    }

    void putBigEndian32 (SacnSender::Packet& p, int offset, juce::uint32 value) noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[(size_t) (offset + i)] = (juce::uint8) ((value >> (24 - 8 * i)) & 0xff);
    }

    // A PDU's flags (0x7: vector, header and data present) and its length,
    // from its own first byte to the end of the packet.
    void putFlagsAndLength (SacnSender::Packet& p, int offset) noexcept
    {
        putBigEndian16 (p, offset, 0x7000 | (SacnSender::packetSize - offset));
    }
}

SacnSender::SacnSender (const ClockSource& clockSource)
    : clock (clockSource), address (settings.destinationAddress()), packet (buildPacket (settings))
{
#if ! JUCE_WINDOWS
    if (const auto handle = socket.getRawSocketHandle(); handle >= 0)
    {
        const int ttl = multicastTtl;
        setsockopt (handle, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof (ttl));
    }
#endif
}

SacnSender::~SacnSender()
{
    stop();
}

SacnSender::Packet SacnSender::buildPacket (const SacnSettings& s) noexcept
{
    Packet p {};

    // Root layer: preamble and postamble sizes, the ACN packet identifier,
    // then the root PDU with the sender's CID.
    putBigEndian16 (p, 0, 0x0010);
    putBigEndian16 (p, 2, 0x0000);
    const char identifier[12] = { 'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0 };
    std::copy (std::begin (identifier), std::end (identifier), p.begin() + 4);
    putFlagsAndLength (p, 16);
    putBigEndian32 (p, 18, vectorRootE131Data);

    const juce::Uuid cid (s.sourceId);
    std::copy (cid.getRawData(), cid.getRawData() + 16, p.begin() + cidOffset);

    // Framing layer: the source name (64 bytes, zero-padded), priority,
    // no synchronisation universe, sequence, options and universe.
    putFlagsAndLength (p, 38);
    putBigEndian32 (p, 40, vectorE131DataPacket);
    const juce::String name (sourceName);
    std::copy (name.toRawUTF8(), name.toRawUTF8() + name.getNumBytesAsUTF8(), p.begin() + 44);
    p[priorityOffset] = (juce::uint8) juce::jlimit (0, 200, s.priority);
    putBigEndian16 (p, 109, 0);
    p[sequenceOffset] = 0;
    p[optionsOffset] = 0;
    putBigEndian16 (p, universeOffset, juce::jlimit (1, 63999, s.universe));

    // DMP layer: one Set Property message of start code and 512 slots.
    putFlagsAndLength (p, 115);
    p[117] = vectorDmpSetProperty;
    p[118] = dmpAddressAndDataType;
    putBigEndian16 (p, 119, 0x0000); // first property address
    putBigEndian16 (p, 121, 0x0001); // address increment
    putBigEndian16 (p, 123, 1 + slots);
    p[125] = 0; // the DMX512 null start code

    return p;
}

void SacnSender::setSettings (const SacnSettings& newSettings)
{
    if (newSettings == settings)
        return;

    if (! newSettings.enabled || newSettings.universe != settings.universe
        || newSettings.destinationAddress() != settings.destinationAddress() || newSettings.sourceId != settings.sourceId)
        stop();

    settings = newSettings;
    address = settings.destinationAddress();
    hasSourceId = ValueLimits::isUuid (settings.sourceId);

    const auto sequence = packet[sequenceOffset];
    packet = buildPacket (settings);
    packet[sequenceOffset] = sequence;
}

void SacnSender::write()
{
    ++packet[sequenceOffset]; // wraps from 255 to 0
    socket.write (address, port, packet.data(), packetSize);
}

void SacnSender::send (juce::uint8 beatValue, juce::uint8 barValue)
{
    if (! settings.enabled || ! hasSourceId)
        return;

    const auto now = clock.nowSeconds();

    if (! rateLimit.allows (now))
        return;

    if (socket.waitUntilReady (false, 1) != 1)
        return;

    rateLimit.record (now);

    placeBeatAndBar (packet.data() + firstSlotOffset, settings.beatChannel, settings.barChannel, beatValue, barValue);

    write();
    streaming = true;
}

void SacnSender::stop()
{
    if (! streaming)
        return;

    streaming = false;
    packet[optionsOffset] = streamTerminated;

    for (int i = 0; i < terminationPackets; ++i)
    {
        if (socket.waitUntilReady (false, 1) != 1)
            continue;

        rateLimit.record (clock.nowSeconds());
        write();
    }

    packet[optionsOffset] = 0;
}
