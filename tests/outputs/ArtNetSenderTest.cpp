/*
 * Checks the ArtDmx datagram the Art-Net sender builds: the fixed header, the sequence at offset
 * 12, the universe at offsets 14 and 15, and 512 channels from offset 18, where channel n sits at
 * 17 + n. Tests drive the sender with their own clocks so the per-second cap and the sequence
 * wraparound can be traced. They compare the defaults, reached three ways, against a fixed packet,
 * and check how each settings name is taken, clamped or refused, both directly and through a
 * ValueExchange. Tests that send skip when PrivateNetwork gives a reason.
 */
#include "ArtNetSender.h"
#include "BeatOutputStep.h"
#include "PrivateNetwork.h"
#include "Preferences.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // One expected header byte, with the field name printed when it differs.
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

    // Offset 12, the sequence, is left out of headerBytes since it changes with each send; offsets
    // 14 and 15 hold universe 199, so this fits only senders on the default universe.
    void expectHeader (const ArtNetSender::Packet& packet)
    {
        for (const auto& c : headerBytes)
            EXPECT_EQ (packet[(size_t) c.offset], c.value) << c.field << " at offset " << c.offset;
    }

    // dmx points at channel 1 (packet offset 18), so channel n is dmx[n - 1]; channel 1 is skipped
    // because each test checks it itself.
    int nonZeroChannelsAfterTheFirst (const juce::uint8* dmx)
    {
        int count = 0;
        for (int channel = 2; channel <= 512; ++channel)
            if (dmx[channel - 1] != 0)
                ++count;
        return count;
    }
}

// A sender that has sent nothing already holds 530 bytes, 18 of header and 512 of channels, with
// sequence 0 and every channel at 0.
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

    // 30 frames a second, as the main component sends them.
    struct FrameClock final : ClockSource
    {
        // calls is mutable because nowSeconds is const; each call reads one frame, 1/30 s, later
        // than the one before.
        double nowSeconds() const noexcept override { return (double) calls++ / 30.0; }
        mutable int calls = 0;
    } clock;

    ArtNetSender sender (clock);
    const auto& packet = sender.getPacket();

    struct SendCase
    {
        int sendNumber;
        juce::uint8 value;
        juce::uint8 expectedSequence;
    };
    // The sequence is the number of sends modulo 256: send 255 gives 255, send 256 wraps to 0,
    // send 257 gives 1, and send 512 gives 0 again.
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
        // Catches up to one before the case's send number with filler values 0, 1 or 2, so channel
        // 1 changes between cases and the case's own value must overwrite it.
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

TEST (ArtNetPacket, DefaultsSendTodaysBytes)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    // What every packet with the beat on looked like before the destination,
    // universe and channels were settings: "Art-Net", OpDmx, version 14,
    // sequence 1, physical 0, SubUni 0xC7, Net 0, length 512, channel 1 full.
    ArtNetSender::Packet today {};
    // Offsets 0 to 17 are the header, with 1 at offset 12 for a first send, and 255 at offset 18
    // is channel 1; every later byte stays zero from the value initialisation above.
    const juce::uint8 header[] = { 'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0x00, 0x0E, 1, 0, 0xC7, 0x00, 0x02, 0x00, 255 };
    std::copy (std::begin (header), std::end (header), today.begin());

    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    ManualClock clock;
    BeatClock beatClock;

    // Untouched; given the defaults as the settings file stores them; and
    // given what a settings file without them replays (nothing) through a
    // session's step.
    ArtNetSender untouched (clock);
    ArtNetSender fromText (clock);
    // No exchange is given here; the step is joined to the Preferences exchange by hand below.
    BeatOutputStep step (beatClock, nullptr);

    ArtNetSettings settings;
    // Universe 199 is 0xC7, Sub-Net 12 and Universe 7 in the SubUni byte with Net 0; bar channel 0
    // places no byte, so only channel 1 can be lit.
    for (auto [name, text] : { std::pair { ValueNames::artNetEnabled, "1" }, { ValueNames::artNetDestination, "2.255.255.255" }, { ValueNames::artNetUniverse, "199" }, { ValueNames::artNetBeatChannel, "1" }, { ValueNames::artNetBarChannel, "0" } })
        EXPECT_TRUE (settings.apply (name, juce::var (text))) << name;
    fromText.setSettings (settings);

    struct StoreScope
    {
        // Deletes the Preferences singleton on every exit from the test, including a failed
        // ASSERT, so the next test does not find it.
        ~StoreScope() { Preferences::deleteInstance(); }
    } storeScope;

    ASSERT_NE (step.getArtNetSender(), nullptr);
    Preferences::getInstance()->getExchange().join (step);
    Preferences::getInstance()->replayStoredValues();
    EXPECT_EQ (step.getArtNetSender()->getSettings(), ArtNetSettings {});

    // Each sender sends once with beat and bar full, so sequence 1 and only channel 1 lit must
    // match today byte for byte.
    for (auto* sender : { &untouched, &fromText, step.getArtNetSender() })
    {
        sender->send (255, 255);
        EXPECT_EQ (sender->getPacket(), today);
        EXPECT_EQ (sender->getSettings().destination, "2.255.255.255");
    }
}

TEST (ArtNetPacket, UniverseAndChannelsPlaceTheBytes)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    struct Case
    {
        int universe, beatChannel, barChannel;
        juce::uint8 subUni, net;
        juce::uint8 beatValue, barValue;
    };
    // Universe 4660 is 0x1234: the low byte 0x34 goes to offset 14 and the high byte 0x12 to
    // offset 15; 32767 gives 0xFF and 0x7F. When beat and bar share channel 7, the channel carries
    // the larger value, whichever of the two gives it.
    const Case cases[] = {
        { 0, 1, 0, 0x00, 0x00, 255, 255 },
        { 199, 1, 2, 0xC7, 0x00, 255, 255 },
        { 4660, 100, 512, 0x34, 0x12, 255, 0 },
        { 32767, 512, 1, 0xFF, 0x7F, 0, 255 },
        { 256, 7, 7, 0x00, 0x01, 0, 255 }, // one channel for both: the larger value
        { 256, 7, 7, 0x00, 0x01, 255, 0 },
    };

    ManualClock clock;
    ArtNetSender sender (clock);
    int sent = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("universe " + std::to_string (c.universe) + ", beat " + std::to_string (c.beatChannel) + ", bar "
                      + std::to_string (c.barChannel));

        // Dirty every channel of the previous case first.
        ArtNetSettings settings;
        settings.destination = "127.0.0.1";
        settings.universe = c.universe;
        settings.beatChannel = c.beatChannel;
        settings.barChannel = c.barChannel;
        sender.setSettings (settings);
        // A new second for each send keeps every send under the cap, so the sequence equals the
        // number of sends so far.
        clock.setSeconds (++sent);
        sender.send (c.beatValue, c.barValue);

        const auto& packet = sender.getPacket();
        EXPECT_EQ (packet[12], (juce::uint8) sent) << "the sequence runs on across settings";
        EXPECT_EQ (packet[14], c.subUni);
        EXPECT_EQ (packet[15], c.net);

        // All 512 channels are checked, so a byte left on the previous case's channel fails here.
        for (int channel = 1; channel <= 512; ++channel)
        {
            juce::uint8 expected = 0;

            if (channel == c.beatChannel)
                expected = c.beatValue;

            if (channel == c.barChannel)
                expected = std::max (expected, c.barValue);

            if (packet[(size_t) (17 + channel)] != expected)
                ADD_FAILURE() << "channel " << channel << ": " << (int) packet[(size_t) (17 + channel)];
        }
    }
}

TEST (ArtNetPacket, NeverMoreThan44PacketsInAnySecondAndNoneWhileDisabled)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    juce::DatagramSocket receiver;
    ASSERT_TRUE (receiver.bindToPort (ArtNetSender::port, "127.0.0.1"));

    ManualClock clock (10.0);
    ArtNetSender sender (clock);
    ArtNetSettings settings;
    settings.destination = "127.0.0.1";
    sender.setSettings (settings);

    // Reads datagrams until none arrives for 200 ms and returns how many came, which also empties
    // the socket for the next check.
    const auto received = [&receiver] {
        int count = 0;
        std::vector<juce::uint8> datagram (600);

        while (receiver.waitUntilReady (true, 200) == 1 && receiver.read (datagram.data(), (int) datagram.size(), false) > 0)
            ++count;

        return count;
    };

    // A burst, and more before its second ends; then, a second after the
    // burst, another burst with the same cap.
    for (int i = 0; i < 100; ++i)
        sender.send (255);

    // 101 sends fall in the second starting at 10.0; only the first 44 go out, and the sequence
    // counts only those.
    clock.setSeconds (10.999);
    sender.send (255);
    EXPECT_EQ (received(), 44);
    EXPECT_EQ (sender.getPacket()[12], 44);

    // At 11.0 a full second has passed since the burst began, so 44 more go out and the sequence
    // reaches 88.
    clock.setSeconds (11.0);
    for (int i = 0; i < 100; ++i)
        sender.send (255);
    EXPECT_EQ (received(), 44);
    EXPECT_EQ (sender.getPacket()[12], 88);

    // A steady 30 a second all go out; 45 a second lose one in each 45.
    for (int i = 0; i < 90; ++i)
    {
        // 90 sends spread over 3 seconds at 30 a second, never more than 44 in any second.
        clock.setSeconds (12.0 + i / 30.0);
        sender.send (0);
    }
    EXPECT_EQ (received(), 90);

    for (int i = 0; i < 90; ++i)
    {
        // 45 sends a second over 2 seconds: each second's 45th is held back, so 88 of 90 go out.
        clock.setSeconds (16.0 + i / 45.0);
        sender.send (0);
    }
    EXPECT_EQ (received(), 88);

    settings.enabled = false;
    sender.setSettings (settings);
    clock.setSeconds (20.0);
    sender.send (255);
    EXPECT_EQ (received(), 0);
    // 88 + 90 + 88 is 266, which the byte holds as 10.
    EXPECT_EQ (sender.getPacket()[12], (juce::uint8) (88 + 90 + 88)) << "nothing sent, so the sequence stays";
}

TEST (ArtNetSettingsValues, EachNameIsCheckedAndTaken)
{
    struct Case
    {
        const char* name;
        juce::var value;
        bool enabled;
        const char* destination;
        int universe, beatChannel, barChannel;
    };
    const Case cases[] = {
        { ValueNames::artNetEnabled, "0", false, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetEnabled, true, true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetDestination, "10.0.0.255", true, "10.0.0.255", 199, 1, 0 },
        { ValueNames::artNetDestination, "192.168.1.20", true, "192.168.1.20", 199, 1, 0 },
        { ValueNames::artNetDestination, "console.local", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetDestination, "256.1.1.1", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetDestination, "1.2.3", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetDestination, "1.2.3.4.5", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetDestination, " 1.2.3.4", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetDestination, "1..3.4", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetDestination, "0001.2.3.4", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetUniverse, "0", true, "2.255.255.255", 0, 1, 0 },
        { ValueNames::artNetUniverse, "32767", true, "2.255.255.255", 32767, 1, 0 },
        { ValueNames::artNetUniverse, "32768", true, "2.255.255.255", 32767, 1, 0 },
        { ValueNames::artNetUniverse, "-1", true, "2.255.255.255", 0, 1, 0 },
        { ValueNames::artNetUniverse, "nan", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetUniverse, "1e999", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetBeatChannel, "0", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetBeatChannel, "512", true, "2.255.255.255", 199, 512, 0 },
        { ValueNames::artNetBeatChannel, "513", true, "2.255.255.255", 199, 512, 0 },
        { ValueNames::artNetBarChannel, "512", true, "2.255.255.255", 199, 1, 512 },
        { ValueNames::artNetBarChannel, "-3", true, "2.255.255.255", 199, 1, 0 },
        { ValueNames::artNetBarChannel, "inf", true, "2.255.255.255", 199, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " = " + c.value.toString());

        // Through the exchange (as a page or the settings file sends it) and
        // straight in.
        ArtNetSettings viaExchange, direct;
        // Taker applies whatever the exchange broadcasts, so both routes must end with the same
        // fields.
        ValueExchange exchange;
        struct Taker final : ValueExchange::Participant
        {
            explicit Taker (ArtNetSettings& s) : settings (s) {}
            void valueChanged (juce::String name, juce::var value) override { settings.apply (name, value); }
            ArtNetSettings& settings;
        } taker (viaExchange);
        exchange.join (taker);
        exchange.broadcast (c.name, c.value);
        // apply returns true for each Art-Net name, even when the value itself is refused.
        EXPECT_TRUE (direct.apply (c.name, c.value));

        for (const auto* s : { &viaExchange, &direct })
        {
            EXPECT_EQ (s->enabled, c.enabled);
            EXPECT_EQ (s->destination, c.destination);
            EXPECT_EQ (s->universe, c.universe);
            EXPECT_EQ (s->beatChannel, c.beatChannel);
            EXPECT_EQ (s->barChannel, c.barChannel);
        }
    }

    ArtNetSettings other;
    // A name that is not an Art-Net setting returns false and leaves every field at its default.
    EXPECT_FALSE (other.apply (ValueNames::keepOnTop, true));
    EXPECT_EQ (other, ArtNetSettings {});
}
