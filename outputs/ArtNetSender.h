#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Puts the beat on the lighting network: Art-Net DMX (ArtDmx) packets for
    universe 199 whose channel 1 carries the value of each send.

    The destination, universe and channel are fixed, so a lighting desk can
    be patched once. The socket is never bound; the system picks the source
    port at the first send.

    Threads: [message thread] for everything; no locking.
*/
class ArtNetSender final
{
public:
    static constexpr int packetSize = 530;                           // 18 header bytes and 512 DMX channels
    static constexpr int port = 6454;                                // the Art-Net UDP port
    static constexpr const char* broadcastAddress = "2.255.255.255"; // Art-Net's primary network
    static constexpr int sequenceOffset = 12;
    static constexpr int firstChannelOffset = 18;

    using Packet = std::array<juce::uint8, packetSize>;

    ArtNetSender();

    /** Sends one packet with DMX channel 1 = value. Waits at most 1 ms for the
        socket; if it is not ready the packet is dropped and the sequence number
        stays. A failed send is lost silently; the next one tries again. */
    void send (juce::uint8 value);

    /** The packet as last sent (or as built, before the first send). */
    const Packet& getPacket() const noexcept { return packet; }

private:
    static Packet buildPacket() noexcept;

    juce::DatagramSocket socket { true }; // broadcasting enabled, address reuse set
    Packet packet;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtNetSender)
};
