/*
 * Checks what actually reaches the network when the beat is sent as sACN or Art-Net, by capturing
 * UDP traffic with tshark and reading it back through the dissector as rows of named fields and as
 * decimal slot arrays. Each test first prepares or checks the namespace's network and skips if it
 * cannot, then starts the capture with the exact packet count it expects, and only then sends. The
 * packet count matters because the capture ends at that count. The last test instead feeds OLA's
 * olad on a private veth pair and reads ola_recorder's file and olad's log.
 */
#include "AppProcess.h"
#include "BeatOutputStep.h"
#include "DmxBeatOutput.h"
#include "Preferences.h"
#include "PrivateNetwork.h"
#include "TempHome.h"
#include "TsharkCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// What a real sACN receiver makes of the output: Wireshark's ACN dissector
// (tshark, its E1.31 part switched on) on a capture of lo. Inside the test's
// namespace 239.255.0.0/16 is routed to lo, so multicast loops back and never
// leaves the machine.

namespace
{
    // The fixed CID is set as sacnSourceId in every sending test, so it can be matched exactly in
    // acn.cid and in OLA's log.
    constexpr const char* cidText = "5c9b2e64-1f3a-4d7e-9b21-0a6c8e4f1d37";

    struct Capture
    {
        TsharkCapture tshark;

        // The capture stops after this many packets, so the count passed must equal exactly what
        // the code under test sends.
        bool start (const juce::String& filter, int packets) { return tshark.start (filter, packets); }

        // The ACN dissector finds E1.31 by its packet identifier, and decodes
        // the slots only when asked.
        juce::String read (const juce::StringArray& options)
        {
            // These options come before every read, so both fields() and slots() see E1.31 decoded
            // rather than plain UDP.
            juce::StringArray all { "--enable-heuristic", "acn", "-o", "acn.dmx_enable:TRUE" };
            all.addArray (options);
            return tshark.read (all);
        }

        /** One row of fields per packet. */
        std::vector<juce::StringArray> fields (const juce::StringArray& names)
        {
            // Each name adds a "-e name" pair, so the columns of a row follow the order of names;
            // a field the packet lacks stays as an empty column, as the Art-Net test expects for
            // acn.cid.
            juce::StringArray options { "-T", "fields", "-E", "separator=;" };

            for (const auto& name : names)
                options.addArray ({ "-e", name });

            std::vector<juce::StringArray> rows;

            // Trimming drops the trailing newline, and blank lines are skipped, so rows.size() is
            // the packet count.
            for (const auto& line : juce::StringArray::fromLines (read (options).trim()))
                if (line.isNotEmpty())
                    rows.push_back (juce::StringArray::fromTokens (line, ";", ""));

            return rows;
        }

        /** The 512 slots of each E1.31 packet as the dissector shows them, in decimal. */
        std::vector<std::vector<int>> slots()
        {
            // With zeros shown and 16 slots per line, each packet's 512 slots come as 32 lines
            // labelled "001-016:" up to "497-512:".
            const auto text = read ({ "-O", "acn", "-o", "acn.dmx_display_view:Decimal", "-o",
                                      "acn.dmx_display_zeros:TRUE", "-o", "acn.dmx_display_line_format:16 per line" });
            std::vector<std::vector<int>> packets;

            // "001-016: 255 0 0 ... | 0 0 ..."
            for (auto line : juce::StringArray::fromLines (text))
            {
                line = line.trim();

                // Keeps only slot lines: three digits, '-' at index 3 and ':' at index 7, so
                // "001-016: ..." passes and every other dissector line is dropped.
                if (line.length() < 8 || line[3] != '-' || line[7] != ':' || ! line.substring (0, 3).containsOnly ("0123456789"))
                    continue;

                // A "001-" line opens the next packet; slot lines seen before any such line are
                // ignored.
                if (line.startsWith ("001-"))
                    packets.emplace_back();

                if (packets.empty())
                    continue;

                // Only the levels after the colon are kept; the "|" that splits each line into two
                // halves of eight is not a level.
                for (const auto& token : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (":", false, false), true))
                    if (token.isNotEmpty() && token != "|")
                        packets.back().push_back (token.getIntValue());
            }

            return packets;
        }
    };

    // Empty when "tshark --version" exits with 0, otherwise its output, so the assertion shows why
    // tshark would not run.
    std::string missingTshark()
    {
        std::string out;
        return PrivateNetwork::run ("tshark --version", out) == 0 ? std::string() : out;
    }

    // The order is what expectStream indexes: f[0] is the packet identifier and f[12] is
    // udp.length.
    const juce::StringArray e131Fields { "acn.packet_identifier", "acn.cid", "acn.dmx.source_name", "acn.dmx.priority",
                                         "acn.dmx.seq_number", "acn.dmx.option_s", "acn.dmx.universe",
                                         "acn.dmx.count", "acn.dmx.start_code2", "ip.dst", "ip.ttl", "udp.dstport",
                                         "udp.length" };

    struct Frame
    {
        juce::uint8 beat, bar;
    };

    // Beat and bar on, all off, beat alone, all off.
    const Frame frames[] = { { 255, 255 }, { 0, 0 }, { 255, 0 }, { 0, 0 } };
    // With the four frames this makes seven packets per stream, numbered 1 to 7.
    constexpr int ended = 3; // the stream-terminated packets at the end

    /** Sends the frames 30 ms apart, then destroys the output (as when Ostra quits). */
    void sendAndQuit (std::unique_ptr<DmxBeatOutput> output)
    {
        for (const auto& f : frames)
        {
            output->send (f.beat, f.bar);
            juce::Thread::sleep (30);
        }

        // Destroying the output is what sends the stream-terminated packets.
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
            // Sequence numbers run on across the data and terminated packets, so they are 1 to 4
            // for the data and 5 to 7 for the end of the stream.
            EXPECT_EQ (f[4].getIntValue(), (int) i + 1) << "sequence";
            // option_s is 0 on packets 1 to 4 and 1 on packets 5 to 7.
            EXPECT_EQ (f[5].getIntValue(), i < std::size (frames) ? 0 : 1) << "stream terminated";
            EXPECT_EQ (f[6].getIntValue(), universe);
            EXPECT_EQ (f[7].getIntValue(), 513) << "start code and 512 slots";
            EXPECT_EQ (f[8].getIntValue(), 0) << "start code";
            EXPECT_EQ (f[9], destination);

            // A null ttl skips the check; the multicast test expects "1".
            if (ttl != nullptr)
            {
                EXPECT_EQ (f[10], ttl);
            }

            EXPECT_EQ (f[11].getIntValue(), 5568);
            // 646 bytes on the wire: the 8-byte UDP header plus the 638-byte E1.31 packet carrying
            // all 512 slots.
            EXPECT_EQ (f[12].getIntValue(), 8 + 638) << "UDP header and payload";
        }
    }

    void expectSlots (const std::vector<std::vector<int>>& packets, int beatSlot, int barSlot)
    {
        // Only the four data packets have their slots checked; the terminated ones are counted
        // here and nothing more.
        ASSERT_EQ (packets.size(), std::size (frames) + ended);

        for (size_t i = 0; i < std::size (frames); ++i)
        {
            ASSERT_EQ (packets[i].size(), 512u) << "packet " << i + 1;

            for (int slot = 1; slot <= 512; ++slot)
            {
                auto expected = 0;

                if (slot == beatSlot)
                    expected = frames[i].beat;
                // If beat and bar share a slot, the higher of the two levels is expected there.
                if (slot == barSlot)
                    expected = std::max (expected, (int) frames[i].bar);

                // Each wrong slot is reported and the loop goes on, so one run shows every
                // mismatch.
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
    // The Art-Net port is in the filter too, so any Art-Net packet here would push the count past
    // seven and break the row checks.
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
    // The Art-Net channel settings also place the beat and bar in the sACN slots, as
    // expectSlots(100, 512) below checks; every setting must be accepted.
    for (auto [name, text] : { std::pair { ValueNames::dmxProtocol, "Both" }, { ValueNames::sacnDestination, "127.0.0.1" }, { ValueNames::sacnUniverse, "63999" }, { ValueNames::sacnPriority, "200" }, { ValueNames::artNetBeatChannel, "100" }, { ValueNames::artNetBarChannel, "512" }, { ValueNames::artNetDestination, "127.0.0.1" }, { ValueNames::sacnSourceId, cidText } })
        ASSERT_TRUE (output->valueChanged (name, juce::var (text))) << name;

    Capture capture;
    // Only the sACN port is captured, so the Art-Net packets that "Both" also sends are not
    // counted.
    ASSERT_TRUE (capture.start ("udp port 5568", (int) std::size (frames) + ended));
    sendAndQuit (std::move (output));

    // For unicast the TTL is not checked.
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
    // Ten packets from the steps and then the marker.
    ASSERT_TRUE (capture.start ("udp port 5568 or udp port 6454", steps + 1));

    {
        BeatOutputStep step (beatClock, nullptr);

        // Declared after step, so it is destroyed first: the Preferences instance goes before the
        // step it was joined to.
        struct StoreScope
        {
            ~StoreScope() { Preferences::deleteInstance(); }
        } storeScope;

        Preferences::getInstance()->getExchange().join (step);
        // Replaying the stored values gives the step what a fresh home directory yields, which is
        // the default settings.
        Preferences::getInstance()->replayStoredValues();

        for (int i = 0; i < steps; ++i)
        {
            step.step (i / 30.0, nullptr);
            juce::Thread::sleep (30);
        }
    }

    // The marker is sent only after the step is destroyed, so any sACN packet sent at teardown
    // would be captured before it, take the marker's place in the count and fail the last check.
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

    // 11 is the 8-byte UDP header plus the three bytes of "end".
    EXPECT_EQ (rows.back()[2], "11") << "the marker last: nothing else came";
}

TEST (SacnOnTheWire, OlasReceiverTakesTheBeatAndLetsGoAtTheStreamsEnd)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    std::string out;
    // The version check confirms olad is installed before the namespace is changed.
    ASSERT_EQ (PrivateNetwork::run ("olad --version", out), 0) << "OLA is installed by scripts/bootstrap.sh: " << out;

    // olad will not run as root; it runs as "nobody", which a user namespace
    // (a test run without root) does not have.
    if (PrivateNetwork::run ("setpriv --reuid=nobody --regid=nogroup --clear-groups true", out) != 0)
        GTEST_SKIP() << "cannot run olad as another user than root here: " << out;

    // OLA's E1.31 receiver wants an interface other than lo: a veth pair of
    // the namespace's own, 10.99.0.1 and 10.99.0.2, gone again at the end (the
    // other tests count on lo being the only interface).
    int made = -1;
    const auto said = runCommand ({ "bash", "-c",
                                    "ip link add sacn0 type veth peer name sacn1"
                                    " && ip addr add 10.99.0.1/24 dev sacn0 && ip addr add 10.99.0.2/24 dev sacn1"
                                    " && ip link set sacn0 up && ip link set sacn1 up 2>&1" },
                                  &made);

    // Declared after the veth is created, so the link is deleted even when the assertion below
    // fails; deleting sacn0 also removes its peer sacn1.
    struct VethScope
    {
        ~VethScope() { runCommand ({ "ip", "link", "del", "sacn0" }); }
    } vethScope;

    ASSERT_EQ (made, 0) << said;

    // Only the E1.31 plugin, one input port on 10.99.0.2; the others off, so
    // that none of them touches another port.
    const auto config = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostra-ola", {});
    ASSERT_TRUE (config.createDirectory());

    // Each listed plugin gets a config file with "enabled = false".
    for (const auto* plugin : { "artnet", "dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                                "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                                "stageprofi", "uartdmx", "usbdmx", "usbserial" })
        config.getChildFile ("ola-" + juce::String (plugin) + ".conf").replaceWithText ("enabled = false\n");

    config.getChildFile ("ola-e131.conf")
        .replaceWithText ("enabled = true\nip = 10.99.0.2\ninput_ports = 1\noutput_ports = 0\nignore_preview = true\n");
    // olad runs as nobody, so it must be able to write its files into this directory.
    runCommand ({ "chmod", "-R", "a+rwX", config.getFullPathName() });

    const auto log = config.getChildFile ("olad.log");
    AppProcess olad ({ "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "olad", "-c",
                       config.getFullPathName(), "--no-http", "-l", "3" },
                     log);

    // Its E1.31 device's input port, patched to universe 1.
    juce::String device;

    // Polls ola_dev_info every 100 ms for up to 10 s, taking the id between "Device " and ":" on
    // the E1.31 line.
    for (int i = 0; i < 100 && device.isEmpty(); ++i)
    {
        juce::Thread::sleep (100);
        const auto devices = juce::String (runCommand ({ "ola_dev_info" }));

        for (const auto& line : juce::StringArray::fromLines (devices))
            if (line.startsWith ("Device ") && line.contains ("E1.31"))
                device = line.fromFirstOccurrenceOf ("Device ", false, false).upToFirstOccurrenceOf (":", false, false);
    }

    ASSERT_TRUE (device.isNotEmpty()) << log.loadFileAsString();
    int patched = -1;
    // -i patches port 0 as an input, so olad receives universe 1 rather than sending it.
    runCommand ({ "ola_patch", "-d", device, "-p", "0", "-u", "1", "-i" }, &patched);
    ASSERT_EQ (patched, 0);

    const auto show = config.getChildFile ("show.rec");
    AppProcess recorder ({ "ola_recorder", "-r", show.getFullPathName(), "-u", "1", "--duration", "20" },
                         config.getChildFile ("recorder.log"));
    // Gives the recorder time to start before the first frame is sent.
    juce::Thread::sleep (500);

    // Ten frames, a beat and a bar on the first, unicast to OLA's address.
    {
        auto output = std::make_unique<DmxBeatOutput>();
        for (auto [name, text] : { std::pair { ValueNames::dmxProtocol, "sACN" }, { ValueNames::sacnDestination, "10.99.0.2" }, { ValueNames::artNetBarChannel, "2" }, { ValueNames::sacnSourceId, cidText } })
            ASSERT_TRUE (output->valueChanged (name, juce::var (text))) << name;

        for (int i = 0; i < 10; ++i)
        {
            // Only the first frame is lit; with the bar on channel 2 the beat lands on slot 1 and
            // the bar on slot 2, which are first[0] and first[1] below.
            output->send (i == 0 ? 255 : 0, i == 0 ? 255 : 0);
            juce::Thread::sleep (33);
        }
    }

    // The recording is on disk frame by frame; the recorder stops on SIGTERM.
    juce::Thread::sleep (500);
    recorder.terminate();
    recorder.waitForExit (5000);
    olad.terminate();
    olad.waitForExit (5000);

    // The recording: one line of 512 comma-separated levels per change.
    juce::StringArray frames;
    // Lines for universe 1 start with "1 "; the rest of the line is the levels.
    for (const auto& line : juce::StringArray::fromLines (show.loadFileAsString()))
        if (line.startsWith ("1 "))
            frames.add (line.fromFirstOccurrenceOf (" ", false, false));

    const auto olaSaid = log.loadFileAsString();
    // The config directory is removed before the assertions, so a failure does not leave it
    // behind; the log has already been read into olaSaid.
    config.deleteRecursively();

    // The recorder writes a line only when levels change, so the lit frame and the zero frame
    // after it are the first two.
    ASSERT_GE (frames.size(), 2) << olaSaid;
    const auto first = juce::StringArray::fromTokens (frames[0], ",", "");
    const auto next = juce::StringArray::fromTokens (frames[1], ",", "");
    ASSERT_EQ (first.size(), 512);
    ASSERT_EQ (next.size(), 512);
    EXPECT_EQ (first[0], "255") << "beat";
    EXPECT_EQ (first[1], "255") << "bar";
    EXPECT_EQ (next[0], "0");
    EXPECT_EQ (next[1], "0");

    EXPECT_TRUE (olaSaid.contains ("Added new E1.31 source: " + juce::String (cidText))) << olaSaid;
    // Termination comes from destroying the output at the end of the sending block.
    EXPECT_TRUE (olaSaid.contains ("CID " + juce::String (cidText) + " sent a termination for universe 1")) << olaSaid;
}
