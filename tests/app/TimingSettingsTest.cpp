/*
 * Tests the timing page of the preferences: each offset name has a slider whose value comes from
 * the stored settings, is held within limits, reaches its own output (the metronome or the beat
 * output step), and is written to the settings file only once changed. Each test writes settings
 * into the TempHome, builds a default VevudizavidImpl, and pumps the message loop before reading
 * the page. The Preferences instance is deleted along with every session, so the next session gets
 * a fresh one.
 */
#include "Preferences.h"
#include "TimingSettingsComponent.h"
#include "VevudizavidImpl.h"

#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    struct TimingPageSession : ::testing::Test
    {
        TempHome home;
        juce::ScopedJuceInitialiser_GUI gui;
        std::unique_ptr<VevudizavidImpl> session;

        // Finds the page's slider for an offset name; a missing slider fails the test with the
        // name in the message.
        juce::Slider& slider (const juce::String& name)
        {
            auto* s = session->getPreferencesComponent().getTimingPage().getSlider (name);
            EXPECT_NE (s, nullptr) << name;
            return *s;
        }

        // Where each offset takes effect: the metronome, or the beat outputs' step.
        double outputOffset (const juce::String& name)
        {
            if (name == ValueNames::metronomeOffset)
                return session->getMetronome().getOffsetMs();

            return session->getMainComponent().getBeatOutputStep().getOffsetMs (name);
        }

        // Deleting the Preferences instance after the session means no test leaves it for the next
        // one.
        void TearDown() override
        {
            session.reset();
            Preferences::deleteInstance();
        }
    };
}

TEST_F (TimingPageSession, EveryOutputHasARowAndWithoutAStoredOffsetIsOnItsBeatAndNothingIsWritten)
{
    EXPECT_EQ (TimingSettingsComponent::offsetNames(),
               juce::StringArray ({ "Metronome Offset", "DMX Offset", "OSC Output Offset", "MIDI Feedback Offset",
                                    "MIDI Clock Offset" }));

    session = std::make_unique<VevudizavidImpl>();
    pump (50);

    // The beat output thread is already running after 50 ms of pumping.
    EXPECT_TRUE (session->getMainComponent().getBeatOutputStep().isBeatThreadRunning());

    for (const auto& name : TimingSettingsComponent::offsetNames())
    {
        EXPECT_EQ (slider (name).getValue(), 0.0) << name;
        EXPECT_EQ (outputOffset (name), 0.0) << name;
    }

    session.reset();
    const auto file = home.settingsFile().loadFileAsString();

    // Offsets left at their default are not written into the file when the session closes.
    for (const auto& name : TimingSettingsComponent::offsetNames())
        EXPECT_FALSE (file.contains (name)) << name;
}

TEST_F (TimingPageSession, StoredOffsetsReachThePageAndTheirOutputAndChangesAreStoredWithinLimits)
{
    struct Case
    {
        const char* stored;
        double expected;
    };

    // A stored -60 is kept, NaN gives 0, and values past ±500 end at ±500.
    const Case cases[] = { { "-60.0", -60.0 }, { "nan", 0.0 }, { "900", 500.0 }, { "-1e300", -500.0 } };
    const auto& names = TimingSettingsComponent::offsetNames();

    // Each output its own stored value (the cases turned round per output), so none takes another's.
    for (size_t c = 0; c < std::size (cases); ++c)
    {
        juce::String values;

        for (int n = 0; n < names.size(); ++n)
            values << "  <VALUE name=\"" << names[n] << "\" val=\"" << cases[(c + (size_t) n) % std::size (cases)].stored
                   << "\"/>\n";

        home.writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n");
        session = std::make_unique<VevudizavidImpl>();
        pump (50);

        for (int n = 0; n < names.size(); ++n)
        {
            const auto& expected = cases[(c + (size_t) n) % std::size (cases)];
            SCOPED_TRACE (names[n] + " stored as " + expected.stored);
            EXPECT_EQ (slider (names[n]).getValue(), expected.expected);
            EXPECT_EQ (outputOffset (names[n]), expected.expected);
        }

        session.reset();
        // A fresh Preferences instance for each round.
        Preferences::deleteInstance();
    }

    // A value set on the page reaches its output alone, and the file.
    session = std::make_unique<VevudizavidImpl>();
    pump (50);

    for (int n = 0; n < names.size(); ++n)
        slider (names[n]).setValue (100.0 + 10.0 * n, juce::sendNotificationSync);

    for (int n = 0; n < names.size(); ++n)
        EXPECT_EQ (outputOffset (names[n]), 100.0 + 10.0 * n) << names[n];

    session.reset();
    const auto file = home.settingsFile().loadFileAsString();

    // Each value is written with one decimal place, as in val="100.0".
    for (int n = 0; n < names.size(); ++n)
        EXPECT_TRUE (file.contains ("name=\"" + names[n] + "\" val=\"" + juce::String (100 + 10 * n) + ".0\"")) << file;
}
