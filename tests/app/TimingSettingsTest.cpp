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

        juce::Slider& metronomeSlider()
        {
            auto* slider = session->getPreferencesComponent().getTimingPage().getSlider (ValueNames::metronomeOffset);
            EXPECT_NE (slider, nullptr);
            return *slider;
        }

        void TearDown() override
        {
            session.reset();
            Preferences::deleteInstance();
        }
    };
}

TEST_F (TimingPageSession, WithoutAStoredOffsetTheClickIsOnItsBeatAndNothingIsWritten)
{
    session = std::make_unique<VevudizavidImpl>();
    pump (50);

    EXPECT_EQ (metronomeSlider().getValue(), 0.0);
    EXPECT_EQ (session->getMetronome().getOffsetMs(), 0.0);

    session.reset();
    EXPECT_FALSE (home.settingsFile().loadFileAsString().contains (ValueNames::metronomeOffset));
}

TEST_F (TimingPageSession, StoredOffsetsReachThePageAndTheMetronomeAndChangesAreStoredWithinLimits)
{
    struct Case
    {
        const char* stored;
        double expected;
    };

    for (const auto& c : { Case { "-60.0", -60.0 }, Case { "nan", 0.0 }, Case { "900", 500.0 }, Case { "-1e300", -500.0 } })
    {
        SCOPED_TRACE (c.stored);
        home.writeSettings (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n")
                            + "  <VALUE name=\"Metronome Offset\" val=\"" + c.stored + "\"/>\n</PROPERTIES>\n");
        session = std::make_unique<VevudizavidImpl>();
        pump (50);

        EXPECT_EQ (metronomeSlider().getValue(), c.expected);
        EXPECT_EQ (session->getMetronome().getOffsetMs(), c.expected);

        session.reset();
        Preferences::deleteInstance();
    }

    // A value set on the page reaches the metronome and the file, clamped as the slider clamps.
    session = std::make_unique<VevudizavidImpl>();
    pump (50);
    metronomeSlider().setValue (120.0, juce::sendNotificationSync);
    EXPECT_EQ (session->getMetronome().getOffsetMs(), 120.0);

    session.reset();
    EXPECT_TRUE (home.settingsFile().loadFileAsString().contains ("name=\"Metronome Offset\" val=\"120.0\""))
        << home.settingsFile().loadFileAsString();
}
