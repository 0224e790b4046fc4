#include "ArtNetSettings.h"
#include "ArtNetSettingsComponent.h"

#include "PageSession.h"
#include "Preferences.h"
#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // What the Art-Net sender takes from the exchange, kept for the checks.
    struct Taker final : ValueExchange::Participant
    {
        void valueChanged (juce::String name, juce::var value) override { settings.apply (name, value); }
        ArtNetSettings settings;
    };

    using Session = PageSession<ArtNetSettingsComponent, Taker>;

    struct ArtNetSettingsPageTest : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home;
    };
}

TEST_F (ArtNetSettingsPageTest, AFreshStartShowsAndSendsTheDefaultsAndStoresNothingOfArtNet)
{
    Session s;

    EXPECT_TRUE (s.page->getEnabledToggle().getToggleState());
    EXPECT_EQ (s.page->getDestinationRow().getField().getText(), "2.255.255.255");
    EXPECT_EQ (s.page->getUniverseRow().getField().getText(), "199");
    EXPECT_EQ (s.page->getBeatChannelRow().getField().getText(), "1");
    EXPECT_EQ (s.page->getBarChannelRow().getField().getText(), "0");
    EXPECT_EQ (s.taker.settings, ArtNetSettings {});

    const auto file = home.settingsFile().loadFileAsString();
    EXPECT_FALSE (file.contains ("Art-Net")) << file;
}

TEST_F (ArtNetSettingsPageTest, TypedValuesAreCheckedStoredAndShownAgainAtTheNextStart)
{
    struct Case
    {
        const char* name;
        const char* typed;
        const char* shownAndStored;
    };
    const Case cases[] = {
        { ValueNames::artNetDestination, "192.168.0.255", "192.168.0.255" },
        { ValueNames::artNetUniverse, "4660", "4660" },
        { ValueNames::artNetBeatChannel, "513", "512" },
        { ValueNames::artNetBarChannel, "12", "12" },
    };

    {
        Session s;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            ValueFieldRow* row = nullptr;

            for (auto* r : { &s.page->getDestinationRow(), &s.page->getUniverseRow(), &s.page->getBeatChannelRow(),
                             &s.page->getBarChannelRow() })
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
        s.page->getDestinationRow().typeText ("192.168.0.255");
        s.page->getUniverseRow().typeText ("4660");

        s.page->getEnabledToggle().triggerClick();
        ASSERT_TRUE (runUntil ([&] { return ! s.taker.settings.enabled; }));
        EXPECT_EQ (s.stored (ValueNames::artNetEnabled), "0");
    }

    Session next;
    EXPECT_FALSE (next.page->getEnabledToggle().getToggleState());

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
    home.writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                        "  <VALUE name=\"Art-Net Destination\" val=\"2.255.255.255; rm -rf\"/>\n"
                        "  <VALUE name=\"Art-Net Universe\" val=\"nan\"/>\n"
                        "  <VALUE name=\"Art-Net Beat Channel\" val=\"1e30\"/>\n"
                        "  <VALUE name=\"Art-Net Bar Channel\" val=\"-1e30\"/>\n"
                        "</PROPERTIES>\n");
    Session s;

    EXPECT_EQ (s.taker.settings, (ArtNetSettings { true, "2.255.255.255", 199, 512, 0 }));
    EXPECT_EQ (s.page->getDestinationRow().getField().getText(), "2.255.255.255");
    EXPECT_EQ (s.page->getUniverseRow().getField().getText(), "199");
    EXPECT_EQ (s.page->getBeatChannelRow().getField().getText(), "512");
    EXPECT_EQ (s.page->getBarChannelRow().getField().getText(), "0");
}
