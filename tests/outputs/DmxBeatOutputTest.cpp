/*
 * Checks the beat output that sends a beat channel and a bar channel as Art-Net, sACN or both.
 * Each test builds a DmxBeatOutput on a ManualClock, feeds it settings through valueChanged as the
 * preference exchange would, calls send, and reads back the datagrams that loopback or multicast
 * sockets caught. One test covers the chosen protocol and the channel bytes. Another covers when
 * an sACN stream is ended. The last two run the real Preferences store in a temporary home, to
 * check the defaults and the sACN source id (CID) that gets stored.
 */
#include "BeatOutputStep.h"
#include "DmxBeatOutput.h"
#include "Preferences.h"
#include "PrivateNetwork.h"
#include "TempHome.h"
#include "ValueLimits.h"

#include "ReceivedDatagrams.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // A fixed, well-formed UUID for the sACN source id, so these tests never need the output to
    // make one.
    constexpr const char* cidText = "5c9b2e64-1f3a-4d7e-9b21-0a6c8e4f1d37";

    // Each setting must be accepted, meaning valueChanged returns true; the name goes into the
    // failure message so a rejected one can be found.
    void apply (DmxBeatOutput& output, std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (auto [name, text] : values)
            EXPECT_TRUE (output.valueChanged (name, juce::var (text))) << name;
    }
}

TEST (DmxBeatOutput, TheProtocolChoosesTheSendersAndBothCarryTheSameChannels)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    // Both sockets bind to loopback on the senders' own ports, so each protocol's packets arrive
    // on their own socket and can be counted apart.
    juce::DatagramSocket artNetReceiver, sacnReceiver;
    ASSERT_TRUE (artNetReceiver.bindToPort (ArtNetSender::port, "127.0.0.1"));
    ASSERT_TRUE (sacnReceiver.bindToPort (SacnSender::port, "127.0.0.1"));

    struct Case
    {
        const char* protocol;
        bool artNet, sacn;
    };
    // Only the three exact names choose a protocol; the lowercase "sacn" and the empty string are
    // both expected to give Art-Net alone.
    const Case cases[] = {
        { "Art-Net", true, false },
        { "sACN", false, true },
        { "Both", true, true },
        { "sacn", true, false }, // not one of the three: Art-Net
        { "", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("protocol \"") + c.protocol + "\"");
        ManualClock clock;
        // Held by unique_ptr so that it can be destroyed mid-case; the packets that end the stream
        // on destruction are then counted with the rest.
        auto output = std::make_unique<DmxBeatOutput> (clock);
        // The beat and bar channels are set only under the Art-Net names, yet the sACN checks
        // below expect the same channels, so one pair of settings places both protocols' slots.
        apply (*output, { { ValueNames::artNetDestination, "127.0.0.1" }, { ValueNames::sacnDestination, "127.0.0.1" }, { ValueNames::sacnSourceId, cidText }, { ValueNames::artNetBeatChannel, "10" }, { ValueNames::artNetBarChannel, "20" }, { ValueNames::dmxProtocol, c.protocol } });

        const std::pair<juce::uint8, juce::uint8> frames[] = { { 255, 255 }, { 0, 0 }, { 255, 0 } };

        for (size_t i = 0; i < std::size (frames); ++i)
        {
            // Moves the clock one thirtieth of a second per frame, so the three sends fall at
            // times 0, 1/30 and 2/30.
            clock.setSeconds ((double) i / 30.0);
            output->send (frames[i].first, frames[i].second);
        }

        // Quitting ends an sACN stream with three more packets.
        output.reset();

        const auto artNet = receiveDatagrams (artNetReceiver);
        const auto sacn = receiveDatagrams (sacnReceiver);
        ASSERT_EQ (artNet.size(), c.artNet ? std::size (frames) : 0u);
        // With sACN chosen there are 3 data packets plus 3 terminating ones, 6 in all; Art-Net
        // sends nothing on quitting, so it gets 3.
        ASSERT_EQ (sacn.size(), c.sacn ? std::size (frames) + 3 : 0u);

        // Only the packets after the data frames are checked here: index 3 up to the end.
        for (size_t i = std::size (frames); i < sacn.size(); ++i)
            EXPECT_EQ (sacn[i][112], 0x40) << "Stream_Terminated";

        for (size_t i = 0; i < std::size (frames); ++i)
        {
            if (c.artNet)
            {
                // Art-Net's DMX data starts at byte 18 and channels count from 1, so channel 10
                // sits at 18 + 9 and channel 20 at 18 + 19.
                EXPECT_EQ (artNet[i][18 + 9], frames[i].first) << "Art-Net channel 10, frame " << i;
                EXPECT_EQ (artNet[i][18 + 19], frames[i].second) << "Art-Net channel 20, frame " << i;
            }

            if (c.sacn)
            {
                // sACN's slot data starts at byte 126, so slot 10 is 126 + 9; byte 112 is the
                // options byte, which must be 0 on a running stream.
                EXPECT_EQ (sacn[i][126 + 9], frames[i].first) << "sACN slot 10, frame " << i;
                EXPECT_EQ (sacn[i][126 + 19], frames[i].second) << "sACN slot 20, frame " << i;
                EXPECT_EQ (sacn[i][112], 0) << "options, frame " << i;
            }
        }
    }
}

TEST (DmxBeatOutput, LeavingSacnSwitchingOffOrQuittingEndsTheStream)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    juce::DatagramSocket receiver;
    ASSERT_TRUE (receiver.bindToPort (SacnSender::port, "127.0.0.1"));

    struct Case
    {
        const char* what;
        const char* name;
        const char* value;
    };
    // Four setting changes that should each end a running sACN stream, and one case, marked by a
    // null name, where the output is destroyed instead.
    const Case cases[] = {
        { "protocol to Art-Net", ValueNames::dmxProtocol, "Art-Net" },
        { "output switched off", ValueNames::artNetEnabled, "0" },
        { "sACN universe changed", ValueNames::sacnUniverse, "2" },
        { "sACN destination changed", ValueNames::sacnDestination, "127.0.0.2" },
        { "program quits", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ManualClock clock;
        auto output = std::make_unique<DmxBeatOutput> (clock);
        // "Both" is used so that the Art-Net changes below reach a live output without touching
        // the sACN side.
        apply (*output, { { ValueNames::sacnDestination, "127.0.0.1" }, { ValueNames::sacnSourceId, cidText }, { ValueNames::dmxProtocol, "Both" } });

        output->send (255, 0);
        clock.setSeconds (0.1);
        output->send (0, 0);
        // Two sends, two sACN data packets; this read also takes them, so the later reads see only
        // what follows.
        ASSERT_EQ (receiveDatagrams (receiver).size(), 2u);

        // Art-Net and the beat channel move nothing on sACN.
        apply (*output, { { ValueNames::artNetUniverse, "5" }, { ValueNames::artNetDestination, "127.0.0.3" } });
        EXPECT_TRUE (receiveDatagrams (receiver).empty());

        // A null name stands for quitting, which ends the stream through the destructor rather
        // than through a setting.
        if (c.name != nullptr)
            apply (*output, { { c.name, c.value } });
        else
            output.reset();

        const auto ended = receiveDatagrams (receiver);
        ASSERT_EQ (ended.size(), 3u);

        for (size_t k = 0; k < ended.size(); ++k)
        {
            EXPECT_EQ (ended[k][112], 0x40) << "Stream_Terminated, packet " << k;
            // The sequence number in byte 111 continues the stream's count: after the two data
            // packets the three terminating packets carry 3, 4 and 5.
            EXPECT_EQ (ended[k][111], 3 + k) << "sequence, packet " << k;
        }
    }
}

TEST (DmxBeatOutput, DefaultsSendTodaysArtNetAndNoSacnAndStoreNoCid)
{
    // Skips unless the host can reach the default Art-Net address and route sACN multicast,
    // because this test uses the real default destinations.
    if (const auto reason = PrivateNetwork::ensureArtNetAddress(); ! reason.empty())
        GTEST_SKIP() << reason;

    if (const auto reason = PrivateNetwork::ensureSacnMulticastRoute(); ! reason.empty())
        GTEST_SKIP() << reason;

    // Anything sACN would send by default: universe 1's group, on this host.
    juce::DatagramSocket sacnReceiver;
    ASSERT_TRUE (sacnReceiver.bindToPort (SacnSender::port));
    // Joining this group catches any sACN the default settings would send from this host.
    ASSERT_TRUE (sacnReceiver.joinMulticast ("239.255.0.1"));
    juce::DatagramSocket artNetReceiver;
    ASSERT_TRUE (artNetReceiver.bindToPort (ArtNetSender::port));

    // What every Art-Net packet with the beat on looked like before sACN.
    ArtNetSender::Packet today {};
    // The expected first bytes of every Art-Net packet with the beat on; the rest of the packet
    // stays zero, and the first packet received is compared against the whole array.
    const juce::uint8 header[] = { 'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0x00, 0x0E, 1, 0, 0xC7, 0x00, 0x02, 0x00, 255 };
    std::copy (std::begin (header), std::end (header), today.begin());

    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    BeatClock beatClock;

    {
        // The step owns its DMX output; the test drives it only through the exchange and step, as
        // the program does.
        BeatOutputStep step (beatClock, nullptr);
        ASSERT_NE (step.getDmxOutput(), nullptr);

        // Declared after step, so the Preferences singleton is deleted before the step, and also
        // when an ASSERT leaves the block early.
        struct StoreScope
        {
            ~StoreScope() { Preferences::deleteInstance(); }
        } storeScope;

        Preferences::getInstance()->getExchange().join (step);
        // The temporary home has no stored values, so the replay gives the step its defaults.
        Preferences::getInstance()->replayStoredValues();
        EXPECT_EQ (step.getDmxOutput()->getProtocol(), DmxBeatOutput::Protocol::artNet);

        // A beat and bar as the step hands them on, then the frames of a second.
        step.getDmxOutput()->send (255, 255);

        // One direct send plus thirty steps, one per thirtieth of a second, gives the 31 Art-Net
        // packets expected below.
        for (int frame = 1; frame <= 30; ++frame)
            step.step (frame / 30.0, nullptr);

        const auto artNet = receiveDatagrams (artNetReceiver);
        ASSERT_EQ (artNet.size(), 31u);
        EXPECT_TRUE (std::equal (artNet[0].begin(), artNet[0].end(), today.begin(), today.end()));

        // With Art-Net alone no CID may be written to the settings.
        EXPECT_FALSE (Preferences::getInstance()->getUserSettings()->containsKey (ValueNames::sacnSourceId));
    }

    // Checked after the block, so the step's destruction is included: even that must send no sACN.
    EXPECT_TRUE (receiveDatagrams (sacnReceiver).empty()) << "no sACN, not even a stream's end when the step goes";
}

TEST (DmxBeatOutput, ChoosingSacnMakesOneCidThatIsKeptAndAMalformedOneIsReplaced)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;

    struct StoreScope
    {
        ~StoreScope() { Preferences::deleteInstance(); }
    } storeScope;

    // Reads the stored CID fresh on each call, because the singleton is deleted and rebuilt during
    // the test.
    const auto storedCid = [] { return Preferences::getInstance()->getUserSettings()->getValue (ValueNames::sacnSourceId); };

    // Art-Net alone makes none; sACN or both makes one, once.
    auto& exchange = Preferences::getInstance()->getExchange();
    Preferences::getInstance()->replayStoredValues();
    exchange.broadcast (ValueNames::dmxProtocol, "Art-Net");
    EXPECT_EQ (storedCid(), "");

    exchange.broadcast (ValueNames::dmxProtocol, "Both");
    const auto made = storedCid();
    EXPECT_TRUE (ValueLimits::isUuid (made)) << made;
    // In the 8-4-4-4-12 layout, character 14 starts the third group and holds the version, and
    // character 19 starts the fourth group and holds the variant.
    EXPECT_EQ (made.substring (14, 15), "4") << "version 4: " << made;
    EXPECT_TRUE (juce::String ("89ab").contains (made.substring (19, 20))) << "RFC 4122 variant: " << made;

    exchange.broadcast (ValueNames::dmxProtocol, "sACN");
    EXPECT_EQ (storedCid(), made);

    // Kept across starts.
    Preferences::deleteInstance();
    // Deleting and rebuilding the singleton makes it read the settings file again, so an equal CID
    // shows that the one made was kept on disk.
    Preferences::getInstance()->replayStoredValues();
    EXPECT_EQ (storedCid(), made);

    // A hand-edited CID that is no UUID gives way to a new one while sACN is
    // chosen, whichever of the two the file holds first.
    for (const auto* file : { "<PROPERTIES><VALUE name=\"sACN CID\" val=\"not-a-uuid\"/>"
                              "<VALUE name=\"DMX Protocol\" val=\"sACN\"/></PROPERTIES>",
                              "<PROPERTIES><VALUE name=\"DMX Protocol\" val=\"Both\"/>"
                              "<VALUE name=\"sACN CID\" val=\"5c9b2e64-1f3a-4d7e-9b21\"/></PROPERTIES>" })
    {
        SCOPED_TRACE (file);
        Preferences::deleteInstance();
        home.writeSettings (file);

        // Feeds the replayed values into an SacnSettings, to check that the output side receives
        // the replaced CID and not the malformed one.
        struct Taker final : ValueExchange::Participant
        {
            void valueChanged (juce::String name, juce::var value) override { settings.apply (name, value); }
            SacnSettings settings;
        } taker;

        Preferences::getInstance()->getExchange().join (taker);
        Preferences::getInstance()->replayStoredValues();
        const auto replaced = storedCid();
        EXPECT_TRUE (ValueLimits::isUuid (replaced)) << replaced;
        EXPECT_NE (replaced, made);
        EXPECT_EQ (taker.settings.sourceId, replaced) << "the output has the stored one";
        // Leaves before taker is destroyed at the end of the iteration.
        Preferences::getInstance()->getExchange().leave (taker);
    }

    const auto replaced = storedCid();

    // Two made in a row differ.
    Preferences::deleteInstance();
    // With the settings file gone no CID is stored, so choosing sACN must make a fresh one, which
    // must differ from the last.
    home.settingsFile().deleteFile();
    Preferences::getInstance()->getExchange().broadcast (ValueNames::dmxProtocol, "sACN");
    EXPECT_NE (storedCid(), replaced);
}
