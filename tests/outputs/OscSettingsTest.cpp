/*
 * Drives the OSC settings page through PageSession, with a Taker that records what the exchange
 * delivers. The tests check the defaults on a fresh start and that typed values are corrected,
 * shown and stored. They also check that stored values come back in the next session, and that the
 * input status text follows a source function given to the page. The fixture's TempHome supplies
 * the settings file that the sessions write.
 */
#include "OscBeatSender.h"
#include "OscSettingsComponent.h"

#include "PageSession.h"
#include "Preferences.h"
#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // What the OSC output and input takes from the exchange, kept for the checks.
    struct Taker final : ValueExchange::Participant
    {
        // Every value goes to the Settings, whose apply ignores names it does not know. The input
        // port is kept separately because Settings holds only enabled, host and port.
        void valueChanged (juce::String name, juce::var value) override
        {
            settings.apply (name, value);

            if (name == ValueNames::oscInputPort)
                inputPort = (int) (double) value;
        }

        OscBeatSender::Settings settings;
        // Starts at the page's default, so it stays 3334 when nothing is broadcast.
        int inputPort = 3334;
    };

    using Session = PageSession<OscSettingsComponent, Taker>;

    struct OscSettingsPageTest : ::testing::Test
    {
        // The page's components need JUCE's GUI initialised for the whole test.
        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home;
    };
}

TEST_F (OscSettingsPageTest, AFreshStartShowsTheDefaultsWithTheOutputOffAndStoresNothingOfOsc)
{
    Session s;

    EXPECT_FALSE (s.page->getOutputToggle().getToggleState());
    EXPECT_EQ (s.page->getHostRow().getField().getText(), "127.0.0.1");
    EXPECT_EQ (s.page->getPortRow().getField().getText(), "9000");
    EXPECT_EQ (s.page->getInputPortRow().getField().getText(), "3334");
    EXPECT_TRUE (s.taker.settings == OscBeatSender::Settings {});
    EXPECT_EQ (s.taker.inputPort, 3334);

    const auto file = home.settingsFile().loadFileAsString();
    // Defaults are shown but not written, so no OSC key may appear in the file.
    EXPECT_FALSE (file.contains ("OSC")) << file;
}

TEST_F (OscSettingsPageTest, TypedValuesAreCheckedStoredAndShownAgainAtTheNextStart)
{
    {
        Session s;
        s.page->getOutputToggle().triggerClick();
        // The click is awaited on the message loop before its stored value is checked.
        ASSERT_TRUE (runUntil ([&] { return s.taker.settings.enabled; }));
        EXPECT_EQ (s.stored (ValueNames::oscOutput), "1");

        struct Case
        {
            ValueFieldRow& row;
            const char* typed;
            const char* shown;
        };
        // A host name is refused and the field shows the last valid host again, while ports are
        // clamped (0 to 1, 99999 to 65535). Each row's last case is the value the next session
        // must show.
        const Case cases[] = {
            { s.page->getHostRow(), "show-pc", "127.0.0.1" },
            { s.page->getHostRow(), "10.0.0.7", "10.0.0.7" },
            { s.page->getPortRow(), "0", "1" },
            { s.page->getPortRow(), "53000", "53000" },
            { s.page->getInputPortRow(), "99999", "65535" },
            { s.page->getInputPortRow(), "8000", "8000" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.row.getValueName()) + " typed " + c.typed);
            c.row.typeText (c.typed);
            EXPECT_EQ (c.row.getField().getText(), c.shown);
            EXPECT_EQ (s.stored (c.row.getValueName()), c.shown);
        }
    }

    // The first session's scope has ended, deleting Preferences, so this session builds a new one
    // and replays from the stored file.
    Session next;
    EXPECT_TRUE (next.page->getOutputToggle().getToggleState());
    EXPECT_EQ (next.page->getHostRow().getField().getText(), "10.0.0.7");
    EXPECT_EQ (next.page->getPortRow().getField().getText(), "53000");
    EXPECT_EQ (next.page->getInputPortRow().getField().getText(), "8000");
    // The extra parentheses keep the braced initialiser's commas from splitting the macro
    // arguments.
    EXPECT_TRUE ((next.taker.settings == OscBeatSender::Settings { true, "10.0.0.7", 53000 }));
    EXPECT_EQ (next.taker.inputPort, 8000);
}

TEST_F (OscSettingsPageTest, InputStatusFollowsItsSourceWhenThePortChanges)
{
    Session s;
    EXPECT_EQ (s.page->getInputStatus().getText(), "") << "no source, nothing said";

    bool receiving = true;
    // Setting a source updates the status at once.
    s.page->setInputStatusSource ([&] { return receiving; });
    EXPECT_EQ (s.page->getInputStatus().getText(), "Listening.");

    receiving = false;
    // Typing a new input port asks the source again, so the now-false answer replaces
    // "Listening.".
    s.page->getInputPortRow().typeText ("3335");
    EXPECT_EQ (s.page->getInputStatus().getText(), "Not listening: the port is taken by another program.");
}
