#pragma once

#include "ArtNetSettings.h"
#include "Clock.h"
#include "PacketRateLimit.h"

#include <juce_core/juce_core.h>

#include <array>

/** Puts the beat on the lighting network: Art-Net DMX (ArtDmx) packets for
    one universe, whose beat channel (and bar channel, if any) carry the
    values of each send.

    Destination, universe and channels come from ArtNetSettings; by default
    the packets are broadcast to 2.255.255.255 for universe 199 with the beat
    on channel 1, so a lighting desk patched once keeps working. The socket is
    never bound; the system picks the source port at the first send.

    At most maxPacketsPerSecond packets leave in any second, whoever calls
    send() how often: Art-Net asks that a universe be refreshed no faster.

    Threads: one thread at a time, no locking of its own (the beat output
    step calls it from the message and beat threads under its lock).
*/
class ArtNetSender final
{
public:
    static constexpr int packetSize = 530;                           // 18 header bytes and 512 DMX channels
    static constexpr int port = 6454;                                // the Art-Net UDP port
    static constexpr const char* broadcastAddress = "2.255.255.255"; // Art-Net's primary network
    static constexpr int sequenceOffset = 12;
    static constexpr int firstChannelOffset = 18;
    static constexpr int maxPacketsPerSecond = PacketRateLimit::maxPerSecond; // Art-Net's highest DMX refresh rate

    using Packet = std::array<juce::uint8, packetSize>;

    /** Counts its packets per second on the given clock. */
    explicit ArtNetSender (const ClockSource& clock = MonotonicClock::instance());

    /** Takes effect at the next send. A new universe rewrites the header, new
        channels start dark; the sequence number runs on. */
    void setSettings (const ArtNetSettings& newSettings);
    const ArtNetSettings& getSettings() const noexcept { return settings; }

    /** Sends one packet with the beat channel = beatValue and the bar channel
        (if one is set) = barValue; on one channel, the larger value. Sends
        nothing while disabled, or when maxPacketsPerSecond packets already
        left in the last second. Waits at most 1 ms for the socket; if it is
        not ready the packet is dropped. A dropped packet leaves the sequence
        number where it was. A failed send is lost silently; the next one
        tries again. */
    void send (juce::uint8 beatValue, juce::uint8 barValue = 0);

    /** The packet as last sent (or as built, before the first send). */
    const Packet& getPacket() const noexcept { return packet; }

    /** The packet with the given settings, sequence 0, all channels dark. */
    static Packet buildPacket (const ArtNetSettings& settings) noexcept;

private:
    const ClockSource& clock;
    ArtNetSettings settings;
    juce::DatagramSocket socket { true }; // broadcasting enabled, address reuse set
    Packet packet;

    PacketRateLimit rateLimit;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtNetSender)
};
