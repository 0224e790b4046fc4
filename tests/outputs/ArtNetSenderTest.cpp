#include "ArtNetSender.h"
#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    struct ByteCase
    {
        int offset;
        juce::uint8 value;
        const char* field;
    };

    // The ArtDmx header as the protocol lays it out.
    const ByteCase headerBytes[] = {
        { 0, 'A', "ID" },
        { 1, 'r', "ID" },
        { 2, 't', "ID" },
        { 3, '-', "ID" },
        { 4, 'N', "ID" },
        { 5, 'e', "ID" },
        { 6, 't', "ID" },
        { 7, 0, "ID terminator" },
        { 8, 0x00, "OpCode low" },
        { 9, 0x50, "OpCode high (OpDmx 0x5000)" },
        { 10, 0x00, "ProtVer high" },
        { 11, 0x0E, "ProtVer low (14)" },
        { 13, 0x00, "Physical" },
        { 14, 0xC7, "SubUni (Sub-Net 12, Universe 7)" },
        { 15, 0x00, "Net" },
        { 16, 0x02, "Length high (512)" },
        { 17, 0x00, "Length low" },
    };

    void expectHeader (const ArtNetSender::Packet& packet)
    {
        for (const auto& c : headerBytes)
            EXPECT_EQ (packet[(size_t) c.offset], c.value) << c.field << " at offset " << c.offset;
    }

    int nonZeroChannelsAfterTheFirst (const juce::uint8* dmx)
    {
        int count = 0;
        for (int channel = 2; channel <= 512; ++channel)
            if (dmx[channel - 1] != 0)
                ++count;
        return count;
    }
}

TEST (ArtNetPacket, IsBuiltWithSequenceZeroAndAllChannelsDark)
{
    ArtNetSender sender;
    const auto& packet = sender.getPacket();

    ASSERT_EQ (packet.size(), 530u);
    expectHeader (packet);
    EXPECT_EQ (packet[12], 0) << "sequence";
    EXPECT_EQ (packet[18], 0) << "channel 1";
    EXPECT_EQ (nonZeroChannelsAfterTheFirst (packet.data() + 18), 0);
}

TEST (ArtNetPacket, EachSendAdvancesTheSequenceAndCarriesTheValueOnChannelOne)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    ArtNetSender sender;
    const auto& packet = sender.getPacket();

    struct SendCase
    {
        int sendNumber;
        juce::uint8 value;
        juce::uint8 expectedSequence;
    };
    const SendCase cases[] = {
        { 1, 255, 1 },
        { 2, 0, 2 },
        { 3, 0, 3 },
        { 15, 255, 15 },
        { 255, 7, 255 },
        { 256, 0, 0 },
        { 257, 255, 1 },
        { 258, 0, 2 },
        { 512, 1, 0 },
        { 513, 0, 1 },
    };

    int sent = 0;
    for (const auto& c : cases)
    {
        while (sent < c.sendNumber - 1)
        {
            sender.send ((juce::uint8) (sent % 3));
            ++sent;
        }

        sender.send (c.value);
        ++sent;

        EXPECT_EQ (packet[12], c.expectedSequence) << "send " << c.sendNumber;
        EXPECT_EQ (packet[18], c.value) << "send " << c.sendNumber;
        EXPECT_EQ (nonZeroChannelsAfterTheFirst (packet.data() + 18), 0) << "send " << c.sendNumber;
        expectHeader (packet);
    }
}
