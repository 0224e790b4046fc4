#pragma once

#include "Clock.h"
#include "PacketRateLimit.h"
#include "SacnSettings.h"

#include <juce_core/juce_core.h>

#include <array>

/** Puts the beat on the lighting network as sACN (ANSI E1.31): data packets
    for one universe (start code 0, 512 slots) whose beat slot (and bar slot,
    if any) carry the values of each send.

    The packets go to the universe's multicast group (239.255.hi.lo) or to the
    unicast address of the settings, UDP port 5568, with the source name
    "Ostra", the settings' priority and CID, and a sequence number that grows
    by one with every packet of the stream. Multicast leaves with a TTL of 1:
    it stays on the show's own network segment.

    A stream ends when the output is switched off, moves to another universe,
    destination or CID, or the sender is destroyed: then three packets with
    the Stream_Terminated option go out, as E1.31 asks, so receivers let go at
    once instead of holding the last look for their 2.5 s timeout. They leave
    even when the rate limit would hold data back; at the 30 frames a second
    the main window sends, the total stays under 44 a second.

    At most PacketRateLimit::maxPerSecond data packets leave in any second,
    whoever calls send() how often.

    Threads: [message thread] for everything; no locking.
*/
class SacnSender final
{
public:
    static constexpr int packetSize = 638; // 126 bytes of root, framing and DMP layers, 512 slots
    static constexpr int port = 5568;      // E1.31's UDP port
    static constexpr int cidOffset = 22;
    static constexpr int priorityOffset = 108;
    static constexpr int sequenceOffset = 111;
    static constexpr int optionsOffset = 112;
    static constexpr int universeOffset = 113;
    static constexpr int firstSlotOffset = 126;           // after the start code at 125
    static constexpr juce::uint8 streamTerminated = 0x40; // bit 6 of the options
    static constexpr int terminationPackets = 3;
    static constexpr int multicastTtl = 1;
    static constexpr const char* sourceName = "Ostra";

    using Packet = std::array<juce::uint8, packetSize>;

    /** Counts its packets per second on the given clock. */
    explicit SacnSender (const ClockSource& clock = MonotonicClock::instance());

    /** Ends the stream, if one runs. */
    ~SacnSender();

    /** Takes effect at the next send. Ends the running stream first when the
        output is switched off or its universe, destination or CID change. A
        new universe or priority rewrites the header, new slots start dark; the
        sequence number runs on. */
    void setSettings (const SacnSettings& newSettings);
    const SacnSettings& getSettings() const noexcept { return settings; }

    /** Sends one packet with the beat slot = beatValue and the bar slot (if
        one is set) = barValue; on one slot, the larger value. Sends nothing
        while disabled, without a CID (a receiver could not tell the source),
        or when the rate limit is reached. Waits at most 1 ms
        for the socket; if it is not ready the packet is dropped and the
        sequence number stays. A failed send is lost silently. */
    void send (juce::uint8 beatValue, juce::uint8 barValue = 0);

    /** Ends the stream (three Stream_Terminated packets) if one runs. The
        next send starts a new one. */
    void stop();

    /** True after a packet left, until the stream ends. */
    bool isStreaming() const noexcept { return streaming; }

    /** The packet as last sent (or as built, before the first send). */
    const Packet& getPacket() const noexcept { return packet; }

    /** The packet with the given settings, sequence 0, no options, all slots dark. */
    static Packet buildPacket (const SacnSettings& settings) noexcept;

private:
    void write();

    const ClockSource& clock;
    SacnSettings settings;
    juce::String address;
    juce::DatagramSocket socket;
    Packet packet;
    PacketRateLimit rateLimit;
    bool streaming = false;
    bool hasSourceId = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SacnSender)
};
