#include "BeatOutputStep.h"
#include "DmxBeatOutput.h"
#include "Preferences.h"
#include "PrivateNetwork.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// What a real sACN receiver makes of the output: Wireshark's ACN dissector
// (tshark, its E1.31 part switched on) on a capture of lo. Inside the test's
// namespace 239.255.0.0/16 is routed to lo, so multicast loops back and never
// leaves the machine.

namespace
{
    constexpr const char* cidText = "5c9b2e64-1f3a-4d7e-9b21-0a6c8e4f1d37";

    struct Capture
    {
        juce::File file = juce::File::createTempFile (".pcap");
        juce::ChildProcess tshark;

        ~Capture()
        {
            tshark.kill();
            file.deleteFile();
        }

        // Returns once tshark's capture runs, so no packet is missed.
        bool start (const juce::String& filter, int packets)
        {
            const juce::StringArray command { "tshark", "-i", "lo", "-f", filter, "-c", juce::String (packets),
                                              "-a", "duration:30", "-w", file.getFullPathName() };

            if (! tshark.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return false;

            juce::String said;
            char c = 0;

            while (! said.contains ("Capture started"))
            {
                if (tshark.readProcessOutput (&c, 1) != 1)
                    return false;
                said += juce::String::charToString ((juce::juce_wchar) (juce::uint8) c);
            }

            return true;
        }

        juce::String read (juce::StringArray options)
        {
            tshark.waitForProcessToFinish (30000);

            // The ACN dissector finds E1.31 by its packet identifier, and
            // decodes the slots only when asked.
            juce::StringArray command { "tshark", "-r", file.getFullPathName(), "--enable-heuristic", "acn",
                                        "-o", "acn.dmx_enable:TRUE" };
            command.addArray (options);

            juce::ChildProcess reader;
            return reader.start (command, juce::ChildProcess::wantStdOut) ? reader.readAllProcessOutput() : juce::String();
        }

        /** One row of fields per packet. */
        std::vector<juce::StringArray> fields (const juce::StringArray& names)
        {
            juce::StringArray options { "-T", "fields", "-E", "separator=;" };

            for (const auto& name : names)
                options.addArray ({ "-e", name });

            std::vector<juce::StringArray> rows;

            for (const auto& line : juce::StringArray::fromLines (read (options).trim()))
                if (line.isNotEmpty())
                    rows.push_back (juce::StringArray::fromTokens (line, ";", ""));

            return rows;
        }

        /** The 512 slots of each E1.31 packet as the dissector shows them, in decimal. */
        std::vector<std::vector<int>> slots()
        {
            const auto text = read ({ "-O", "acn", "-o", "acn.dmx_display_view:Decimal", "-o",
                                      "acn.dmx_display_zeros:TRUE", "-o", "acn.dmx_display_line_format:16 per line" });
            std::vector<std::vector<int>> packets;

            // "001-016: 255 0 0 ... | 0 0 ..."
            for (auto line : juce::StringArray::fromLines (text))
            {
                line = line.trim();

                if (line.length() < 8 || line[3] != '-' || line[7] != ':' || ! line.substring (0, 3).containsOnly ("0123456789"))
                    continue;

                if (line.startsWith ("001-"))
                    packets.emplace_back();

                if (packets.empty())
                    continue;

                for (const auto& token : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (":", false, false), true))
                    if (token.isNotEmpty() && token != "|")
                        packets.back().push_back (token.getIntValue());
            }

            return packets;
        }
    };

    std::string missingTshark()
    {
        std::string out;
        return PrivateNetwork::run ("tshark --version", out) == 0 ? std::string() : out;
    }

    const juce::StringArray e131Fields { "acn.packet_identifier", "acn.cid", "acn.dmx.source_name", "acn.dmx.priority",
                                         "acn.dmx.seq_number", "acn.dmx.option_s", "acn.dmx.universe",
                                         "acn.dmx.count", "acn.dmx.start_code2", "ip.dst", "ip.ttl", "udp.dstport",
                                         "udp.length" };

    struct Frame
    {
        juce::uint8 beat, bar;
    };

    const Frame frames[] = { { 255, 255 }, { 0, 0 }, { 255, 0 }, { 0, 0 } };
    constexpr int ended = 3; // the stream-terminated packets at the end

    /** Sends the frames 30 ms apart, then destroys the output (as when Ostra quits). */
    void sendAndQuit (std::unique_ptr<DmxBeatOutput> output)
    {
        for (const auto& f : frames)
        {
            output->send (f.beat, f.bar);
            juce::Thread::sleep (30);
        }

        output.reset();
    }

    void expectStream (const std::vector<juce::StringArray>& rows, int universe, int priority,
                       const juce::String& destination, const char* ttl)
    {
        ASSERT_EQ (rows.size(), std::size (frames) + ended);

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& f = rows[i];
            SCOPED_TRACE ("packet " + std::to_string (i + 1) + ": " + f.joinIntoString (";").toStdString());
            ASSERT_EQ (f.size(), e131Fields.size());
            EXPECT_EQ (f[0], "ASC-E1.17");
            EXPECT_EQ (f[1], cidText);
            EXPECT_EQ (f[2], "Ostra");
            EXPECT_EQ (f[3].getIntValue(), priority);
            EXPECT_EQ (f[4].getIntValue(), (int) i + 1) << "sequence";
            EXPECT_EQ (f[5].getIntValue(), i < std::size (frames) ? 0 : 1) << "stream terminated";
            EXPECT_EQ (f[6].getIntValue(), universe);
            EXPECT_EQ (f[7].getIntValue(), 513) << "start code and 512 slots";
            EXPECT_EQ (f[8].getIntValue(), 0) << "start code";
            EXPECT_EQ (f[9], destination);

            if (ttl != nullptr)
            {
                EXPECT_EQ (f[10], ttl);
            }

            EXPECT_EQ (f[11].getIntValue(), 5568);
            EXPECT_EQ (f[12].getIntValue(), 8 + 638) << "UDP header and payload";
        }
    }

    void expectSlots (const std::vector<std::vector<int>>& packets, int beatSlot, int barSlot)
    {
        ASSERT_EQ (packets.size(), std::size (frames) + ended);

        for (size_t i = 0; i < std::size (frames); ++i)
        {
            ASSERT_EQ (packets[i].size(), 512u) << "packet " << i + 1;

            for (int slot = 1; slot <= 512; ++slot)
            {
                auto expected = 0;

                if (slot == beatSlot)
                    expected = frames[i].beat;
                if (slot == barSlot)
                    expected = std::max (expected, (int) frames[i].bar);

                if (packets[i][(size_t) slot - 1] != expected)
                    ADD_FAILURE() << "packet " << i + 1 << ", slot " << slot << ": " << packets[i][(size_t) slot - 1];
            }
        }
    }
}

TEST (SacnOnTheWire, ByDefaultUniverseOneGoesToItsMulticastGroupAndTheStreamEndsAtQuit)
{
    if (const auto reason = PrivateNetwork::ensureSacnMulticastRoute(); ! reason.empty())
        GTEST_SKIP() << reason;

    ASSERT_EQ (missingTshark(), "") << "tshark is installed by scripts/bootstrap.sh";

    // sACN chosen, everything else as it comes: no value but the CID given.
    auto output = std::make_unique<DmxBeatOutput>();
    output->valueChanged (ValueNames::dmxProtocol, "sACN");
    output->valueChanged (ValueNames::sacnSourceId, cidText);

    Capture capture;
    ASSERT_TRUE (capture.start ("udp port 5568 or udp port 6454", (int) std::size (frames) + ended));
    sendAndQuit (std::move (output));

    expectStream (capture.fields (e131Fields), 1, 100, "239.255.0.1", "1");
    expectSlots (capture.slots(), 1, 0);
}

TEST (SacnOnTheWire, AChosenUnicastUniversePriorityAndChannels)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    ASSERT_EQ (missingTshark(), "") << "tshark is installed by scripts/bootstrap.sh";

    // As the settings file would give them; Art-Net goes along on its own port.
    auto output = std::make_unique<DmxBeatOutput>();
    for (auto [name, text] : { std::pair { ValueNames::dmxProtocol, "Both" }, { ValueNames::sacnDestination, "127.0.0.1" }, { ValueNames::sacnUniverse, "63999" }, { ValueNames::sacnPriority, "200" }, { ValueNames::artNetBeatChannel, "100" }, { ValueNames::artNetBarChannel, "512" }, { ValueNames::artNetDestination, "127.0.0.1" }, { ValueNames::sacnSourceId, cidText } })
        ASSERT_TRUE (output->valueChanged (name, juce::var (text))) << name;

    Capture capture;
    ASSERT_TRUE (capture.start ("udp port 5568", (int) std::size (frames) + ended));
    sendAndQuit (std::move (output));

    expectStream (capture.fields (e131Fields), 63999, 200, "127.0.0.1", nullptr);
    expectSlots (capture.slots(), 100, 512);
}

TEST (SacnOnTheWire, TheDefaultOutputIsTodaysArtNetAlone)
{
    if (const auto reason = PrivateNetwork::ensureArtNetAddress(); ! reason.empty())
        GTEST_SKIP() << reason;

    if (const auto reason = PrivateNetwork::ensureSacnMulticastRoute(); ! reason.empty())
        GTEST_SKIP() << reason;

    ASSERT_EQ (missingTshark(), "") << "tshark is installed by scripts/bootstrap.sh";

    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    BeatClock beatClock;
    constexpr int steps = 10;

    // The steps' packets, anything sACN would send until the step is gone,
    // then a marker of the test's own that ends the capture.
    Capture capture;
    ASSERT_TRUE (capture.start ("udp port 5568 or udp port 6454", steps + 1));

    {
        BeatOutputStep step (beatClock, nullptr);

        struct StoreScope
        {
            ~StoreScope() { Preferences::deleteInstance(); }
        } storeScope;

        Preferences::getInstance()->getExchange().join (step);
        Preferences::getInstance()->replayStoredValues();

        for (int i = 0; i < steps; ++i)
        {
            step.step (i / 30.0, nullptr);
            juce::Thread::sleep (30);
        }
    }

    juce::DatagramSocket marker;
    ASSERT_EQ (marker.write ("127.0.0.1", 6454, "end", 3), 3);

    const auto rows = capture.fields ({ "udp.dstport", "ip.dst", "udp.length", "artnet.output.universe", "acn.cid" });
    ASSERT_EQ (rows.size(), (size_t) steps + 1);

    for (int i = 0; i < steps; ++i)
    {
        SCOPED_TRACE ("packet " + std::to_string (i + 1) + ": " + rows[(size_t) i].joinIntoString (";").toStdString());
        EXPECT_EQ (rows[(size_t) i][0], "6454");
        EXPECT_EQ (rows[(size_t) i][1], "2.255.255.255");
        EXPECT_EQ (rows[(size_t) i][2], "538");
        EXPECT_EQ (rows[(size_t) i][3], "199");
        EXPECT_EQ (rows[(size_t) i][4], "");
    }

    EXPECT_EQ (rows.back()[2], "11") << "the marker last: nothing else came";
}
