/*
 * Sends ArtDmx packets from a real ArtNetSender and checks them as they arrive: a UDP socket reads
 * the raw bytes, and a tshark capture started before any send decodes the header fields and the
 * 512 channel levels. The first test uses the default broadcast on universe 199 with only channel
 * 1 changing; the second sets a unicast address, universe and beat and bar channels through
 * ArtNetSettings::apply. Both skip when the Art-Net address cannot be set up and fail if tshark is
 * absent.
 */
#include "ArtNetSender.h"
#include "PrivateNetwork.h"
#include "TsharkCapture.h"
#include "ValueExchange.h"

#include <gtest/gtest.h>

#include <vector>

// What a real Art-Net peer makes of the sender's datagrams: Wireshark's Art-Net
// dissector (tshark) on a capture of lo, and a plain receiver on port 6454.
// Inside the test's namespace 2.0.0.1/8 sits on lo, so the broadcast to
// 2.255.255.255 loops back and never leaves the machine.

namespace
{
    // start is called with the number of packets the test will send, before it sends any, so none
    // is missed.
    struct Capture
    {
        TsharkCapture tshark;

        bool start (int packets) { return tshark.start ("udp port 6454", packets); }

        juce::StringArray decodedFields()
        {
            // Ten fields a line, split by ';' in the order listed, one line per packet.
            const auto text = tshark.read ({ "-T", "fields", "-E", "separator=;",
                                             "-e", "artnet.header.id", "-e", "artnet.header.opcode",
                                             "-e", "artnet.header.protver", "-e", "artnet.output.sequence",
                                             "-e", "artnet.output.physical", "-e", "artnet.output.universe",
                                             "-e", "artnet.output.length", "-e", "ip.dst", "-e", "udp.dstport",
                                             "-e", "udp.length" });
            // Trimmed, with empty lines dropped, so a trailing newline does not count as a packet.
            auto lines = juce::StringArray::fromLines (text.trim());
            lines.removeEmptyStrings();
            return lines;
        }

        /** The DMX channels as the dissector shows them, one array of 512 per
            packet: "FL" for full (255), "0%" for 0. */
        std::vector<juce::StringArray> decodedChannels()
        {
            const auto text = tshark.read ({ "-O", "dmx_chan" });
            std::vector<juce::StringArray> packets;

            for (auto line : juce::StringArray::fromLines (text))
            {
                line = line.trim();

                // Only the dissector's channel rows, which start with a hex channel number and a
                // colon, are kept.
                if (! line.startsWith ("0x") || ! line.contains (":"))
                    continue;

                // The row for channel 1 begins a new packet; rows seen before any such row are
                // skipped.
                if (line.startsWith ("0x001:"))
                    packets.emplace_back();

                if (packets.empty())
                    continue;

                // Everything after the first colon, split on whitespace, is one level per channel.
                auto levels = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (":", false, false), true);
                levels.removeEmptyStrings();
                packets.back().addArray (levels);
            }

            return packets;
        }
    };

    // Empty when tshark --version exits with 0, otherwise its output, which the ASSERT that
    // follows prints.
    std::string missingTshark()
    {
        std::string out;
        return PrivateNetwork::run ("tshark --version", out) == 0 ? std::string() : out;
    }
}

TEST (ArtNetOnTheWire, WiresharksDissectorReadsUniverse199AndTheSequence)
{
    if (const auto reason = PrivateNetwork::ensureArtNetAddress(); ! reason.empty())
        GTEST_SKIP() << reason;

    ASSERT_EQ (missingTshark(), "") << "tshark is installed by scripts/bootstrap.sh";

    // Full on the first and last sends and dark between, so channel 1 shows both FL and 0%.
    const std::vector<juce::uint8> values { 255, 0, 0, 0, 255 };

    Capture capture;
    ASSERT_TRUE (capture.start ((int) values.size()));

    juce::DatagramSocket receiver;
    // Bound to the port on every address so the broadcast looped back on lo arrives here.
    ASSERT_TRUE (receiver.bindToPort (ArtNetSender::port));

    ArtNetSender sender;
    std::vector<std::vector<juce::uint8>> received;

    for (auto value : values)
    {
        sender.send (value);

        std::vector<juce::uint8> datagram (600);
        // Waits up to 5 seconds per datagram; one that never comes leaves received short, which
        // the ASSERT below reports.
        if (receiver.waitUntilReady (true, 5000) == 1)
        {
            const auto n = receiver.read (datagram.data(), (int) datagram.size(), false);
            // jmax keeps a failed read from giving a negative size.
            datagram.resize ((size_t) juce::jmax (0, n));
            received.push_back (datagram);
        }
    }

    // The receiver got each datagram whole, with the sender's bytes.
    ASSERT_EQ (received.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        ASSERT_EQ (received[i].size(), 530u) << "packet " << i + 1;
        // The sequence starts at 1 for the first send and counts up.
        EXPECT_EQ (received[i][12], (juce::uint8) (i + 1)) << "packet " << i + 1;
        EXPECT_EQ (received[i][18], values[i]) << "packet " << i + 1;
        EXPECT_TRUE (std::all_of (received[i].begin() + 19, received[i].end(), [] (juce::uint8 b) { return b == 0; }));
    }

    const auto lines = capture.decodedFields();
    ASSERT_EQ (lines.size(), (int) values.size()) << lines.joinIntoString ("\n");

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], ";", "");
        ASSERT_EQ (fields.size(), 10) << lines[i];

        SCOPED_TRACE ("packet " + juce::String (i + 1).toStdString() + ": " + lines[i].toStdString());
        EXPECT_EQ (fields[0], "Art-Net");
        EXPECT_EQ (fields[1].getHexValue32(), 0x5000) << "OpDmx";
        EXPECT_EQ (fields[2].getIntValue(), 14);
        EXPECT_EQ (fields[3].getIntValue(), i + 1) << "sequence";
        EXPECT_EQ (fields[4].getIntValue(), 0) << "physical";
        EXPECT_EQ (fields[5].getIntValue(), 199) << "universe";
        EXPECT_EQ (fields[6].getIntValue(), 512) << "length";
        EXPECT_EQ (fields[7], "2.255.255.255");
        EXPECT_EQ (fields[8].getIntValue(), 6454);
        // udp.length counts the 8-byte UDP header: 8 + 530 = 538.
        EXPECT_EQ (fields[9].getIntValue(), 8 + 530) << "UDP header and payload";
    }

    const auto channels = capture.decodedChannels();
    ASSERT_EQ (channels.size(), values.size());

    for (size_t i = 0; i < channels.size(); ++i)
    {
        ASSERT_EQ (channels[i].size(), 512) << "packet " << i + 1;
        // The dissector shows 255 as FL and 0 as 0%.
        EXPECT_EQ (channels[i][0], values[i] == 255 ? "FL" : "0%") << "packet " << i + 1 << ", channel 1";

        for (int channel = 2; channel <= 512; ++channel)
            if (channels[i][channel - 1] != "0%")
                ADD_FAILURE() << "packet " << i + 1 << ", channel " << channel << ": " << channels[i][channel - 1];
    }
}

TEST (ArtNetOnTheWire, WiresharksDissectorReadsAChosenUnicastUniverseAndChannels)
{
    if (const auto reason = PrivateNetwork::ensureArtNetAddress(); ! reason.empty())
        GTEST_SKIP() << reason;

    ASSERT_EQ (missingTshark(), "") << "tshark is installed by scripts/bootstrap.sh";

    // Unicast to the namespace's own Art-Net address, universe 0x1234 (Net
    // 0x12, Sub-Net 3, Universe 4), the beat on 100 and the bar on 512, as
    // the settings file would give them.
    ArtNetSettings settings;
    // Each value reaches the settings as text, the form the settings file stores.
    for (auto [name, text] : { std::pair { ValueNames::artNetDestination, "2.0.0.1" }, { ValueNames::artNetUniverse, "4660" }, { ValueNames::artNetBeatChannel, "100" }, { ValueNames::artNetBarChannel, "512" } })
        ASSERT_TRUE (settings.apply (name, juce::var (text)));

    struct Send
    {
        juce::uint8 beat, bar;
    };
    // The four sends light both, neither, the beat only, then neither, so channels 100 and 512 are
    // seen changing apart.
    const std::vector<Send> sends { { 255, 255 }, { 0, 0 }, { 255, 0 }, { 0, 0 } };

    Capture capture;
    ASSERT_TRUE (capture.start ((int) sends.size()));

    ArtNetSender sender;
    sender.setSettings (settings);

    for (const auto& s : sends)
    {
        sender.send (s.beat, s.bar);
        juce::Thread::sleep (30);
    }

    const auto lines = capture.decodedFields();
    ASSERT_EQ (lines.size(), (int) sends.size()) << lines.joinIntoString ("\n");

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], ";", "");
        ASSERT_EQ (fields.size(), 10) << lines[i];

        SCOPED_TRACE ("packet " + juce::String (i + 1).toStdString() + ": " + lines[i].toStdString());
        EXPECT_EQ (fields[0], "Art-Net");
        EXPECT_EQ (fields[1].getHexValue32(), 0x5000) << "OpDmx";
        EXPECT_EQ (fields[3].getIntValue(), i + 1) << "sequence";
        EXPECT_EQ (fields[5].getIntValue(), 0x1234) << "universe";
        EXPECT_EQ (fields[6].getIntValue(), 512) << "length";
        EXPECT_EQ (fields[7], "2.0.0.1");
        EXPECT_EQ (fields[8].getIntValue(), 6454);
    }

    const auto channels = capture.decodedChannels();
    ASSERT_EQ (channels.size(), sends.size());

    for (size_t i = 0; i < channels.size(); ++i)
    {
        ASSERT_EQ (channels[i].size(), 512) << "packet " << i + 1;

        // Channel 100 is full only when the beat is 255 and channel 512 only when the bar is 255;
        // every other channel must show 0%.
        for (int channel = 1; channel <= 512; ++channel)
        {
            auto expected = "0%";

            if (channel == 100 && sends[i].beat == 255)
                expected = "FL";
            if (channel == 512 && sends[i].bar == 255)
                expected = "FL";

            if (channels[i][channel - 1] != expected)
                ADD_FAILURE() << "packet " << i + 1 << ", channel " << channel << ": " << channels[i][channel - 1];
        }
    }
}
