/*
 * Drives the Art-Net and sACN settings page inside a PageSession whose participant applies every
 * broadcast value to ArtNetSettings and SacnSettings and records the chosen protocol. Tests check
 * the defaults shown and sent on a fresh start, which rows each protocol enables, and that typed
 * values are clamped, stored and shown again by a second session in the same home. Nonsense
 * written into the settings file must fall back to defaults or limits.
 */
#include "ArtNetSettings.h"
#include "ArtNetSettingsComponent.h"
#include "SacnSettings.h"
#include "ValueLimits.h"

#include "PageSession.h"
#include "Preferences.h"
#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // What the Art-Net and sACN senders take from the exchange, kept for the checks.
    struct Taker final : ValueExchange::Participant
    {
        // Every value is offered to both settings objects and to the protocol check.
        void valueChanged (juce::String name, juce::var value) override
        {
            settings.apply (name, value);
            sacn.apply (name, value);

            if (name == ValueNames::dmxProtocol)
                protocol = value.toString();
        }

        ArtNetSettings settings;
        SacnSettings sacn;
        // Starts at "Art-Net" so a session that never broadcasts the protocol still reads as the
        // default.
        juce::String protocol { "Art-Net" };
    };

    using Session = PageSession<ArtNetSettingsComponent, Taker>;

    // Each test gets JUCE initialised for components and its own TempHome, whose settings file the
    // sessions read and write.
    struct ArtNetSettingsPageTest : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home;
    };
}

// Defaults reach the taker and the page, but none is written: the settings file holds no text
// naming Art-Net, sACN or DMX.
TEST_F (ArtNetSettingsPageTest, AFreshStartShowsAndSendsTheDefaultsAndStoresNothingOfArtNet)
{
    Session s;

    EXPECT_TRUE (s.page->getEnabledToggle().getToggleState());
    EXPECT_EQ (s.page->getDestinationRow().getField().getText(), "2.255.255.255");
    EXPECT_EQ (s.page->getUniverseRow().getField().getText(), "199");
    EXPECT_EQ (s.page->getBeatChannelRow().getField().getText(), "1");
    EXPECT_EQ (s.page->getBarChannelRow().getField().getText(), "0");
    EXPECT_EQ (s.taker.settings, ArtNetSettings {});

    EXPECT_EQ (s.page->getProtocolCombo().getText(), "Art-Net");
    EXPECT_EQ (s.page->getSacnUniverseRow().getField().getText(), "1");
    EXPECT_EQ (s.page->getSacnPriorityRow().getField().getText(), "100");
    EXPECT_EQ (s.page->getSacnDestinationRow().getField().getText(), "");
    EXPECT_EQ (s.page->getSourceIdLabel().getText(), "sACN CID: made when sACN is first chosen");
    EXPECT_TRUE (s.page->getExplanation().getText().contains ("239.255.0.1")) << s.page->getExplanation().getText();
    EXPECT_EQ (s.taker.sacn, SacnSettings {});

    const auto file = home.settingsFile().loadFileAsString();
    EXPECT_FALSE (file.contains ("Art-Net")) << file;
    EXPECT_FALSE (file.contains ("sACN")) << file;
    EXPECT_FALSE (file.contains ("DMX")) << file;
}

TEST_F (ArtNetSettingsPageTest, EachProtocolEnablesItsOwnRowsAndTheSharedOnes)
{
    struct Case
    {
        int id;
        const char* protocol;
        bool artNet, sacn;
    };
    // Ids 1, 2 and 3 are Art-Net, sACN and Both. sACN comes first so its first choice makes the
    // CID checked after the loop; Art-Net comes last, which puts the combo back where it started.
    const Case cases[] = {
        { 2, "sACN", false, true },
        { 3, "Both", true, true },
        { 1, "Art-Net", true, false },
    };

    Session s;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.protocol);
        s.page->getProtocolCombo().setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (s.stored (ValueNames::dmxProtocol), c.protocol);
        EXPECT_EQ (s.taker.protocol, c.protocol);

        EXPECT_EQ (s.page->getDestinationRow().isEnabled(), c.artNet);
        EXPECT_EQ (s.page->getUniverseRow().isEnabled(), c.artNet);
        EXPECT_EQ (s.page->getSacnUniverseRow().isEnabled(), c.sacn);
        EXPECT_EQ (s.page->getSacnPriorityRow().isEnabled(), c.sacn);
        EXPECT_EQ (s.page->getSacnDestinationRow().isEnabled(), c.sacn);
        // Beat and bar channels serve both protocols, so they stay enabled whatever is chosen.
        EXPECT_TRUE (s.page->getBeatChannelRow().isEnabled());
        EXPECT_TRUE (s.page->getBarChannelRow().isEnabled());
    }

    // The first choice of sACN made the CID, which the page shows and the output has.
    const auto cid = s.stored (ValueNames::sacnSourceId);
    EXPECT_TRUE (ValueLimits::isUuid (cid)) << cid;
    EXPECT_EQ (s.page->getSourceIdLabel().getText(), "sACN CID: " + cid);
    EXPECT_EQ (s.taker.sacn.sourceId, cid);
}

TEST_F (ArtNetSettingsPageTest, TypedValuesAreCheckedStoredAndShownAgainAtTheNextStart)
{
    struct Case
    {
        const char* name;
        const char* typed;
        const char* shownAndStored;
    };
    // Out-of-range typing is clamped before storing: beat channel 513 becomes 512 and sACN
    // universe 64000 becomes 63999.
    const Case cases[] = {
        { ValueNames::artNetDestination, "192.168.0.255", "192.168.0.255" },
        { ValueNames::artNetUniverse, "4660", "4660" },
        { ValueNames::artNetBeatChannel, "513", "512" },
        { ValueNames::artNetBarChannel, "12", "12" },
        { ValueNames::sacnUniverse, "64000", "63999" },
        { ValueNames::sacnPriority, "150", "150" },
        { ValueNames::sacnDestination, "10.0.0.5", "10.0.0.5" },
    };

    {
        Session s;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            ValueFieldRow* row = nullptr;

            // Finds the row bound to the case's value name; the ASSERT stops the case if the page
            // has none.
            for (auto* r : s.page->getRows())
                if (juce::String (r->getValueName()) == c.name)
                    row = r;

            ASSERT_NE (row, nullptr);
            row->typeText (c.typed);
            EXPECT_EQ (row->getField().getText(), c.shownAndStored);
            EXPECT_EQ (s.stored (c.name), c.shownAndStored);
        }

        // Not an address, and out of range below: the default and the limit.
        s.page->getDestinationRow().typeText ("console.local");
        EXPECT_EQ (s.page->getDestinationRow().getField().getText(), "2.255.255.255");
        s.page->getUniverseRow().typeText ("-4");
        EXPECT_EQ (s.page->getUniverseRow().getField().getText(), "0");
        s.page->getSacnDestinationRow().typeText ("console.local");
        // An sACN destination that is not an address becomes empty, meaning multicast; universe
        // 63999 is 0xF9FF, hence the group 239.255.249.255.
        EXPECT_EQ (s.page->getSacnDestinationRow().getField().getText(), "") << "multicast";
        EXPECT_TRUE (s.page->getExplanation().getText().contains ("multicast group, 239.255.249.255"));
        // The valid values are typed back so the next session reads them rather than the
        // fallbacks.
        s.page->getDestinationRow().typeText ("192.168.0.255");
        s.page->getUniverseRow().typeText ("4660");
        s.page->getSacnDestinationRow().typeText ("10.0.0.5");
        EXPECT_TRUE (s.page->getExplanation().getText().contains ("to 10.0.0.5"));

        s.page->getProtocolCombo().setSelectedId (3, juce::sendNotificationSync);

        s.page->getEnabledToggle().triggerClick();
        // The taker sees the click only once runUntil has run the loop until its condition holds.
        ASSERT_TRUE (runUntil ([&] { return ! s.taker.settings.enabled; }));
        EXPECT_EQ (s.stored (ValueNames::artNetEnabled), "0");
    }

    // A second session on the same home reads everything back from the file; the CID was made when
    // Both was chosen, so only its form and its match with the label can be checked.
    Session next;
    EXPECT_FALSE (next.page->getEnabledToggle().getToggleState());
    EXPECT_EQ (next.page->getProtocolCombo().getText(), "Both");
    EXPECT_EQ (next.taker.protocol, "Both");
    EXPECT_EQ (next.page->getSacnUniverseRow().getField().getText(), "63999");
    EXPECT_EQ (next.page->getSacnPriorityRow().getField().getText(), "150");
    EXPECT_EQ (next.page->getSacnDestinationRow().getField().getText(), "10.0.0.5");
    EXPECT_TRUE (ValueLimits::isUuid (next.taker.sacn.sourceId));
    EXPECT_EQ (next.page->getSourceIdLabel().getText(), "sACN CID: " + next.taker.sacn.sourceId);

    SacnSettings expectedSacn;
    expectedSacn.universe = 63999;
    expectedSacn.priority = 150;
    expectedSacn.destination = "10.0.0.5";
    expectedSacn.sourceId = next.taker.sacn.sourceId;
    EXPECT_EQ (next.taker.sacn, expectedSacn);

    for (const auto& c : cases)
        EXPECT_EQ (next.stored (c.name), c.shownAndStored) << c.name;

    EXPECT_EQ (next.page->getDestinationRow().getField().getText(), "192.168.0.255");
    EXPECT_EQ (next.page->getUniverseRow().getField().getText(), "4660");
    EXPECT_EQ (next.page->getBeatChannelRow().getField().getText(), "512");
    EXPECT_EQ (next.page->getBarChannelRow().getField().getText(), "12");

    ArtNetSettings expected;
    expected.enabled = false;
    expected.destination = "192.168.0.255";
    expected.universe = 4660;
    expected.beatChannel = 512;
    expected.barChannel = 12;
    EXPECT_EQ (next.taker.settings, expected);
}

TEST_F (ArtNetSettingsPageTest, HandEditedNonsenseInTheFileGivesDefaultsOrLimits)
{
    // Every value is unusable: a destination with trailing text, nan, plus and minus 1e30, a list
    // of protocols, sACN universe 0, a five-part address and a CID in braces.
    home.writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                        "  <VALUE name=\"Art-Net Destination\" val=\"2.255.255.255; rm -rf\"/>\n"
                        "  <VALUE name=\"Art-Net Universe\" val=\"nan\"/>\n"
                        "  <VALUE name=\"Art-Net Beat Channel\" val=\"1e30\"/>\n"
                        "  <VALUE name=\"Art-Net Bar Channel\" val=\"-1e30\"/>\n"
                        "  <VALUE name=\"DMX Protocol\" val=\"sACN; Art-Net\"/>\n"
                        "  <VALUE name=\"sACN Universe\" val=\"0\"/>\n"
                        "  <VALUE name=\"sACN Priority\" val=\"nan\"/>\n"
                        "  <VALUE name=\"sACN Destination\" val=\"239.255.0.1.2\"/>\n"
                        "  <VALUE name=\"sACN CID\" val=\"{5c9b2e64-1f3a-4d7e-9b21-0a6c8e4f1d37}\"/>\n"
                        "</PROPERTIES>\n");
    Session s;

    // A protocol that is not one of the three names leaves Art-Net.
    EXPECT_EQ (s.taker.protocol, "Art-Net");
    EXPECT_EQ (s.page->getProtocolCombo().getText(), "Art-Net");
    // The braced CID is refused, so none is shown until sACN is chosen.
    EXPECT_EQ (s.taker.sacn, SacnSettings {}) << "universe 1, priority 100, multicast, no CID";
    EXPECT_EQ (s.page->getSacnUniverseRow().getField().getText(), "1");
    EXPECT_EQ (s.page->getSacnPriorityRow().getField().getText(), "100");
    EXPECT_EQ (s.page->getSacnDestinationRow().getField().getText(), "");
    EXPECT_EQ (s.page->getSourceIdLabel().getText(), "sACN CID: made when sACN is first chosen");

    // Fields in order enabled, destination, universe, beat, bar: 1e30 is clamped to 512, -1e30 to
    // 0, and nan leaves universe 199.
    EXPECT_EQ (s.taker.settings, (ArtNetSettings { true, "2.255.255.255", 199, 512, 0 }));
    EXPECT_EQ (s.page->getDestinationRow().getField().getText(), "2.255.255.255");
    EXPECT_EQ (s.page->getUniverseRow().getField().getText(), "199");
    EXPECT_EQ (s.page->getBeatChannelRow().getField().getText(), "512");
    EXPECT_EQ (s.page->getBarChannelRow().getField().getText(), "0");
}
