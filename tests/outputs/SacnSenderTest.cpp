/*
 * Tests the sACN sender and its settings. A built packet is checked byte by byte against a layout
 * table. Sent packets are received on the sACN port over loopback and checked for a running
 * sequence number and for beat and bar levels in the chosen slots. Further tests check that a
 * stream ends with three terminated packets when it stops or changes universe, destination or CID,
 * and that at most 44 packets go out per second. They also check that nothing is sent without a
 * CID, and that each settings name is parsed, clamped or refused. A ManualClock sets the time, so
 * the rate limit is deterministic.
 */
#include "DmxBeatOutput.h"
#include "PrivateNetwork.h"
#include "SacnSender.h"
#include "ValueExchange.h"

#include "ReceivedDatagrams.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
    // The layout table's CID bytes and the source ID cases of the settings test both expect this
    // text.
    constexpr const char* cidText = "5c9b2e64-1f3a-4d7e-9b21-0a6c8e4f1d37";

    // One expected byte of the packet, with the field name printed when it differs.
    struct ByteCase
    {
        int offset;
        int value;
        const char* field;
    };

    // An E1.31 data packet for universe 0x1234, priority 150 and the CID
    // above, as ANSI E1.31-2018 lays it out (its Table 4-1): root layer at 0,
    // framing layer at 38, DMP layer at 115, slots from 126.
    const ByteCase layout[] = {
        { 0, 0x00, "Preamble Size (0x0010)" },
        { 1, 0x10, "Preamble Size" },
        { 2, 0x00, "Post-amble Size (0)" },
        { 3, 0x00, "Post-amble Size" },
        { 4, 'A', "ACN Packet Identifier" },
        { 5, 'S', "ACN Packet Identifier" },
        { 6, 'C', "ACN Packet Identifier" },
        { 7, '-', "ACN Packet Identifier" },
        { 8, 'E', "ACN Packet Identifier" },
        { 9, '1', "ACN Packet Identifier" },
        { 10, '.', "ACN Packet Identifier" },
        { 11, '1', "ACN Packet Identifier" },
        { 12, '7', "ACN Packet Identifier" },
        { 13, 0x00, "ACN Packet Identifier" },
        { 14, 0x00, "ACN Packet Identifier" },
        { 15, 0x00, "ACN Packet Identifier" },
        { 16, 0x72, "Root Flags and Length (0x7000 | 622)" },
        { 17, 0x6e, "Root Flags and Length" },
        { 18, 0x00, "Root Vector VECTOR_ROOT_E131_DATA (4)" },
        { 19, 0x00, "Root Vector" },
        { 20, 0x00, "Root Vector" },
        { 21, 0x04, "Root Vector" },
        { 22, 0x5c, "CID" },
        { 23, 0x9b, "CID" },
        { 24, 0x2e, "CID" },
        { 25, 0x64, "CID" },
        { 26, 0x1f, "CID" },
        { 27, 0x3a, "CID" },
        { 28, 0x4d, "CID" },
        { 29, 0x7e, "CID" },
        { 30, 0x9b, "CID" },
        { 31, 0x21, "CID" },
        { 32, 0x0a, "CID" },
        { 33, 0x6c, "CID" },
        { 34, 0x8e, "CID" },
        { 35, 0x4f, "CID" },
        { 36, 0x1d, "CID" },
        { 37, 0x37, "CID" },
        { 38, 0x72, "Framing Flags and Length (0x7000 | 600)" },
        { 39, 0x58, "Framing Flags and Length" },
        { 40, 0x00, "Framing Vector VECTOR_E131_DATA_PACKET (2)" },
        { 41, 0x00, "Framing Vector" },
        { 42, 0x00, "Framing Vector" },
        { 43, 0x02, "Framing Vector" },
        { 44, 'O', "Source Name" },
        { 45, 's', "Source Name" },
        { 46, 't', "Source Name" },
        { 47, 'r', "Source Name" },
        { 48, 'a', "Source Name" },
        { 49, 0x00, "Source Name terminator" },
        { 107, 0x00, "Source Name, last of 64 bytes" },
        { 108, 150, "Priority" },
        { 109, 0x00, "Synchronization Address (none)" },
        { 110, 0x00, "Synchronization Address" },
        { 111, 0x00, "Sequence Number" },
        { 112, 0x00, "Options" },
        { 113, 0x12, "Universe" },
        { 114, 0x34, "Universe" },
        { 115, 0x72, "DMP Flags and Length (0x7000 | 523)" },
        { 116, 0x0b, "DMP Flags and Length" },
        { 117, 0x02, "DMP Vector VECTOR_DMP_SET_PROPERTY" },
        { 118, 0xa1, "Address Type & Data Type" },
        { 119, 0x00, "First Property Address" },
        { 120, 0x00, "First Property Address" },
        { 121, 0x00, "Address Increment (1)" },
        { 122, 0x01, "Address Increment" },
        { 123, 0x02, "Property value count (513)" },
        { 124, 0x01, "Property value count" },
        { 125, 0x00, "DMX512-A START Code" },
    };

    // Fresh SacnSettings have universe 1, priority 100, an empty destination and no CID, as the
    // settings cases show. An empty destination means the multicast group, so this sets a loopback
    // unicast target and a CID, which sending needs.
    SacnSettings unicastSettings()
    {
        SacnSettings s;
        s.enabled = true;
        s.destination = "127.0.0.1";
        s.sourceId = cidText;
        return s;
    }

    /** Every datagram that reached port 5568 on this host, until none comes for 200 ms. */
    struct Receiver
    {
        juce::DatagramSocket socket;

        bool bind() { return socket.bindToPort (SacnSender::port); }

        Datagrams take() { return receiveDatagrams (socket); }
    };

    // The universe is big-endian in bytes 113 and 114, so universe 9 reads 0x00, 0x09.
    int universeOf (const std::vector<juce::uint8>& d) { return d[113] << 8 | d[114]; }
}

TEST (SacnPacket, LayoutFollowsTheStandardsByteOffsets)
{
    auto settings = unicastSettings();
    settings.universe = 0x1234;
    settings.priority = 150;
    // buildPacket is static and needs no sender. The table expects sequence 0 in it.
    const auto packet = SacnSender::buildPacket (settings);

    ASSERT_EQ (packet.size(), 638u) << "126 bytes of layers and 512 slots";

    for (const auto& c : layout)
        EXPECT_EQ (packet[(size_t) c.offset], c.value) << c.field << " at offset " << c.offset;

    // Source Name takes 64 bytes from offset 44, and everything after "Ostra" and its terminator
    // must be zero.
    for (int offset = 50; offset < 107; ++offset)
        EXPECT_EQ (packet[(size_t) offset], 0) << "Source Name padding at " << offset;

    // Slot n sits at offset 125 + n, behind the START code. Each lit slot gives its own failure
    // instead of 512 separate checks.
    for (int slot = 1; slot <= 512; ++slot)
        if (packet[(size_t) (125 + slot)] != 0)
            ADD_FAILURE() << "slot " << slot << " is not dark";
}

TEST (SacnPacket, SequenceRunsOnAndTheBeatAndBarSlotsCarryTheirValues)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    Receiver receiver;
    ASSERT_TRUE (receiver.bind());

    ManualClock clock;
    SacnSender sender (clock);
    auto settings = unicastSettings();
    // Channel 512 tests the last slot.
    settings.beatChannel = 7;
    settings.barChannel = 512;
    sender.setSettings (settings);

    // 300 frames at 30 a second: the sequence wraps from 255 to 0.
    for (int i = 0; i < 300; ++i)
    {
        // 30 frames a second stays under the 44-a-second limit, so no packet is held back.
        clock.setSeconds (i / 30.0);
        // The beat is full on every fourth frame and the bar on every sixteenth.
        sender.send (i % 4 == 0 ? 255 : 0, i % 16 == 0 ? 255 : 0);

        // Every 50 frames the received packets are taken and checked in order.
        if (i % 50 == 49)
        {
            const auto received = receiver.take();
            ASSERT_EQ (received.size(), 50u);

            for (int k = 0; k < 50; ++k)
            {
                const auto n = i - 49 + k;
                const auto& d = received[(size_t) k];
                SCOPED_TRACE ("packet " + std::to_string (n + 1));
                ASSERT_EQ (d.size(), 638u);
                // The first packet sent carries sequence 1, so packet 256 wraps to 0 as (uint8)
                // 256.
                EXPECT_EQ (d[111], (juce::uint8) (n + 1)) << "sequence";
                EXPECT_EQ (d[112], 0) << "options";
                EXPECT_EQ (d[125 + 7], n % 4 == 0 ? 255 : 0) << "beat slot";
                EXPECT_EQ (d[125 + 512], n % 16 == 0 ? 255 : 0) << "bar slot";
                // Only the beat and bar slots may be lit, giving zero, one or two non-zero slots.
                EXPECT_EQ (std::count_if (d.begin() + 126, d.end(), [] (juce::uint8 b) { return b != 0; }),
                           (n % 4 == 0 ? 1 : 0) + (n % 16 == 0 ? 1 : 0));
            }
        }
    }

    // One slot for both: the larger value.
    settings.barChannel = 7;
    sender.setSettings (settings);
    clock.setSeconds (20.0);
    sender.send (0, 255);
    EXPECT_EQ (sender.getPacket()[125 + 7], 255);
    EXPECT_EQ (sender.getPacket()[125 + 512], 0) << "a slot no longer used starts dark";
}

TEST (SacnPacket, AStreamEndsWithThreeTerminatedPacketsWhenItStopsOrMoves)
{
    // Unlike the other network tests, this one needs a multicast route, because one cause moves
    // the stream to its multicast group.
    if (const auto reason = PrivateNetwork::ensureSacnMulticastRoute(); ! reason.empty())
        GTEST_SKIP() << reason;

    struct Cause
    {
        const char* what;
        std::function<void (std::unique_ptr<SacnSender>&, SacnSettings&)> act;
        bool ends;
    };
    // A stream ends when it is switched off, changes universe, destination or CID, or is
    // destroyed. A new priority or new channels keep the same stream going.
    const Cause causes[] = {
        { "switched off", [] (auto&, SacnSettings& s) { s.enabled = false; }, true },
        { "another universe", [] (auto&, SacnSettings& s) { s.universe = 2; }, true },
        { "to the multicast group", [] (auto&, SacnSettings& s) { s.destination = {}; }, true },
        { "another CID", [] (auto&, SacnSettings& s) { s.sourceId = "00000000-0000-4000-8000-000000000001"; }, true },
        { "destroyed", [] (std::unique_ptr<SacnSender>& sender, SacnSettings&) { sender.reset(); }, true },
        { "another priority", [] (auto&, SacnSettings& s) { s.priority = 7; }, false },
        { "other channels", [] (auto&, SacnSettings& s) { s.beatChannel = 3; }, false },
    };

    // One receiver serves every cause, so each case drains what it left before the next begins.
    Receiver receiver;
    ASSERT_TRUE (receiver.bind());

    for (const auto& cause : causes)
    {
        SCOPED_TRACE (cause.what);
        ManualClock clock;
        // Held in a unique_ptr so that the "destroyed" cause can reset it.
        auto sender = std::make_unique<SacnSender> (clock);
        auto settings = unicastSettings();
        // Universe 9 tells the old stream's terminations apart from the universe 2 set by one
        // cause.
        settings.universe = 9;
        sender->setSettings (settings);

        // Three data packets with sequence 1 to 3.
        for (int i = 0; i < 3; ++i)
        {
            clock.setSeconds (i / 30.0);
            sender->send (255, 0);
        }

        ASSERT_EQ (receiver.take().size(), 3u);

        cause.act (sender, settings);

        // After the "destroyed" cause there is no sender to give the settings to.
        if (sender != nullptr)
            sender->setSettings (settings);

        const auto received = receiver.take();

        // For a cause that keeps the stream, setSettings sends nothing. The sender is then reset
        // and its final packets drained.
        if (! cause.ends)
        {
            EXPECT_TRUE (received.empty());
            EXPECT_TRUE (sender->isStreaming());
            sender.reset();
            receiver.take();
            continue;
        }

        ASSERT_EQ (received.size(), 3u);

        for (int k = 0; k < 3; ++k)
        {
            const auto& d = received[(size_t) k];
            // The three terminations continue the numbering as 4, 5 and 6.
            EXPECT_EQ (d[111], 4 + k) << "the sequence runs on";
            EXPECT_EQ (d[112], 0x40) << "Stream_Terminated";
            // Terminations carry the old universe and CID, not the new settings.
            EXPECT_EQ (universeOf (d), 9) << "the old stream's universe";
            EXPECT_EQ (d[22], 0x5c) << "the old stream's CID";
        }

        if (sender == nullptr)
            continue;

        EXPECT_FALSE (sender->isStreaming());

        // What follows is a new stream: no option set, nothing ended twice.
        clock.setSeconds (1.0);
        // Sending after the end starts a new stream, and calling setSettings again with the same
        // settings must not end anything.
        sender->send (255, 0);
        sender->setSettings (settings);
        const auto after = receiver.take();

        // Only an enabled unicast target reaches this receiver, and the new stream continues the
        // sequence at 7.
        if (settings.enabled && settings.destination.isNotEmpty())
        {
            ASSERT_EQ (after.size(), 1u);
            EXPECT_EQ (after[0][112], 0);
            EXPECT_EQ (after[0][111], 7);
        }
        else
        {
            EXPECT_TRUE (after.empty()) << "switched off, or sent to a group nobody here joined";
        }

        // The new stream's end is not the next case's business.
        sender.reset();
        receiver.take();
    }
}

TEST (SacnPacket, NeverMoreThan44DataPacketsInAnySecondAndNoneWithoutACid)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    Receiver receiver;
    ASSERT_TRUE (receiver.bind());

    // The clock starts at ten seconds.
    ManualClock clock (10.0);
    SacnSender sender (clock);

    // Without a CID nothing goes out at all.
    auto withoutCid = unicastSettings();
    withoutCid.sourceId = {};
    sender.setSettings (withoutCid);
    // A send with no CID set is dropped entirely and takes no sequence number.
    sender.send (255);
    EXPECT_TRUE (receiver.take().empty());

    sender.setSettings (unicastSettings());

    // The 100 sends at 10.0 and the one at 10.999 fall in the same second, and only 44 get out.
    for (int i = 0; i < 100; ++i)
        sender.send (255);

    clock.setSeconds (10.999);
    sender.send (255);
    EXPECT_EQ (receiver.take().size(), 44u);

    // At 11.0 the packets from 10.0 no longer count, so another 44 may go.
    clock.setSeconds (11.0);
    for (int i = 0; i < 100; ++i)
        sender.send (255);
    EXPECT_EQ (receiver.take().size(), 44u);

    // A steady 45 a second loses one in each 45.
    for (int i = 0; i < 90; ++i)
    {
        clock.setSeconds (16.0 + i / 45.0);
        sender.send (0);
    }
    EXPECT_EQ (receiver.take().size(), 88u);
    // 44 + 44 + 88 = 176 packets were sent, and the last one's number is 176, so no dropped send
    // used up a number.
    EXPECT_EQ (sender.getPacket()[111], (juce::uint8) (44 + 44 + 88)) << "a held-back packet takes no number";
}

TEST (SacnSettingsValues, EachNameIsCheckedAndTaken)
{
    struct Case
    {
        const char* name;
        juce::var value;
        int universe, priority;
        const char* destination;
        const char* sourceId;
    };
    // Each case starts from defaults. Universe is clamped to 1..63999 and priority to 0..200. Text
    // that parses to NaN or infinity (including "1e999") is refused. Destination takes an empty
    // string or a dotted address with every octet up to 255, and refuses names. A source ID is
    // stored in lowercase, and wrong lengths, missing hyphens, non-hex characters and braces are
    // refused.
    const Case cases[] = {
        { ValueNames::sacnUniverse, "1", 1, 100, "", "" },
        { ValueNames::sacnUniverse, "63999", 63999, 100, "", "" },
        { ValueNames::sacnUniverse, "64000", 63999, 100, "", "" },
        { ValueNames::sacnUniverse, "0", 1, 100, "", "" },
        { ValueNames::sacnUniverse, "nan", 1, 100, "", "" },
        { ValueNames::sacnUniverse, "1e999", 1, 100, "", "" },
        { ValueNames::sacnPriority, "0", 1, 0, "", "" },
        { ValueNames::sacnPriority, "200", 1, 200, "", "" },
        { ValueNames::sacnPriority, "201", 1, 200, "", "" },
        { ValueNames::sacnPriority, "-1", 1, 0, "", "" },
        { ValueNames::sacnPriority, "inf", 1, 100, "", "" },
        { ValueNames::sacnDestination, "192.168.1.20", 1, 100, "192.168.1.20", "" },
        { ValueNames::sacnDestination, "239.255.0.7", 1, 100, "239.255.0.7", "" },
        { ValueNames::sacnDestination, "", 1, 100, "", "" },
        { ValueNames::sacnDestination, "console.local", 1, 100, "", "" },
        { ValueNames::sacnDestination, "1.2.3.256", 1, 100, "", "" },
        { ValueNames::sacnSourceId, cidText, 1, 100, "", cidText },
        { ValueNames::sacnSourceId, "5C9B2E64-1F3A-4D7E-9B21-0A6C8E4F1D37", 1, 100, "", cidText },
        { ValueNames::sacnSourceId, "5c9b2e64-1f3a-4d7e-9b21-0a6c8e4f1d3", 1, 100, "", "" },
        { ValueNames::sacnSourceId, "5c9b2e641f3a4d7e9b210a6c8e4f1d37xxxx", 1, 100, "", "" },
        { ValueNames::sacnSourceId, "5c9b2e64-1f3a-4d7e-9b21-0a6c8e4f1d3g", 1, 100, "", "" },
        { ValueNames::sacnSourceId, "{5c9b2e64-1f3a-4d7e-9b21-0a6c8e4f1d}", 1, 100, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " = " + c.value.toString());

        // Through the exchange (as a page or the settings file sends it) and straight in.
        SacnSettings viaExchange, direct;
        ValueExchange exchange;
        struct Taker final : ValueExchange::Participant
        {
            explicit Taker (SacnSettings& s) : settings (s) {}
            void valueChanged (juce::String name, juce::var value) override { settings.apply (name, value); }
            SacnSettings& settings;
        } taker (viaExchange);
        exchange.join (taker);
        // The value is checked right after broadcast, without running a message loop.
        exchange.broadcast (c.name, c.value);
        EXPECT_TRUE (direct.apply (c.name, c.value));

        // Both routes must give the same result.
        for (const auto* s : { &viaExchange, &direct })
        {
            EXPECT_EQ (s->universe, c.universe);
            EXPECT_EQ (s->priority, c.priority);
            EXPECT_EQ (s->destination, c.destination);
            EXPECT_EQ (s->sourceId, c.sourceId);
        }
    }

    SacnSettings other;
    // An unrelated name is refused and leaves the defaults untouched.
    EXPECT_FALSE (other.apply (ValueNames::artNetUniverse, 3));
    EXPECT_EQ (other, SacnSettings {});

    struct GroupCase
    {
        int universe;
        const char* group;
    };
    // The group is 239.255 followed by the universe's high and low bytes: 256 gives 1 and 0, and
    // 63999 = 249 × 256 + 255 gives 239.255.249.255.
    for (const auto& g : { GroupCase { 1, "239.255.0.1" }, GroupCase { 255, "239.255.0.255" },
                           GroupCase { 256, "239.255.1.0" }, GroupCase { 63999, "239.255.249.255" } })
        EXPECT_EQ (SacnSettings::multicastGroup (g.universe), g.group);
}
