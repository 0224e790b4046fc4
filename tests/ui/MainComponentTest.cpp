/*
 * Drives the main component through MainComponentRig: each frameAt call renders one frame at a
 * given beat position, using the rig's tracking state and input level. Tests then check the beat
 * frame's flash colour, the level meter's fill, the layout rectangles and modifier-key button
 * swaps, mostly by sampling snapshot pixels against the default LookAndFeel_BT colours. SetUp
 * installs that look-and-feel before creating the rig, and TearDown destroys the rig before
 * removing it, so components never outlive the look-and-feel they draw with. A final standalone
 * test checks the hover bar's tempo buttons against a counting command target.
 */
#include "UiTestSupport.h"

#include "InteractionComponent.h"
#include "MessageLoop.h"

#include "LookAndFeel_BT.h"
#include "Preferences.h"
#include "PrivateNetwork.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace
{
    using namespace OstraColourIds;

    // Every main component sends Art-Net on each frame, so these run only
    // where nothing can leave the machine.
    class MainComponentTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Skips the whole test, with the reason reported, when PrivateNetwork gives one.
            if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
                GTEST_SKIP() << reason;

            lookAndFeel = std::make_unique<LookAndFeel_BT>();
            juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
            // Created last, so its components find the default look-and-feel already installed.
            rig = std::make_unique<MainComponentRig>();
        }

        void TearDown() override
        {
            // Reverse order of SetUp: components go before the default look-and-feel is cleared
            // and deleted.
            rig.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            lookAndFeel.reset();
            Preferences::deleteInstance();
        }

        juce::Colour colour (int id) const { return lookAndFeel->findColour (id); }

        // Tracking states 1 and 2 flash in the main colour, and any other state flashes in the
        // beat flash colour.
        juce::Colour fullFlash (int state) const
        {
            return colour (state == 1 || state == 2 ? mainColourId : beatFlashColourId);
        }

        // A point in the middle of the ring's left segment, in beater coordinates.
        juce::Colour ringPixel()
        {
            auto& beater = rig->main->getBeater();
            return pixelOf (beater, beater.getWidth() / 12, beater.getHeight() / 2);
        }

        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home;
        std::unique_ptr<LookAndFeel_BT> lookAndFeel;
        std::unique_ptr<MainComponentRig> rig;
    };
}

TEST_F (MainComponentTest, FrameFlashesRightAfterABeatInTheStateColour)
{
    struct Case
    {
        int state;
        double beats;
        bool full;
    };
    const Case cases[] = {
        { 0, 1.0, true }, // one beat ago: full flash
        { 1, 1.0, true },
        { 2, 5.1, true },   // within the first ~21 % of the beat the flash is saturated
        { 1, 2.95, false }, // late in the beat: almost the resting colour
        { 0, -0.3, true },  // before beat 0: negative fraction, flash above 1.618
        { 2, -2.5, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("state ") + juce::String (c.state) + " beats " + juce::String (c.beats));
        // A fresh rig per case, so no state latched at an earlier beat carries into this one.
        rig = std::make_unique<MainComponentRig>();
        rig->trackingState = c.state;
        rig->frameAt (c.beats);

        if (c.full)
        {
            EXPECT_EQ (ringPixel(), fullFlash (c.state));
        }
        else
        {
            const auto resting = colour (beatFrameColourId);
            const auto shown = ringPixel();
            EXPECT_NEAR (shown.getRed(), resting.getRed(), 2);
            EXPECT_NEAR (shown.getGreen(), resting.getGreen(), 2);
            EXPECT_NEAR (shown.getBlue(), resting.getBlue(), 2);
        }

        // The tempo label reads "120.0" in every case, whatever the state or beat position.
        EXPECT_EQ (rig->main->getCenter().getTempoLabel().getText(), "120.0");
    }
}

// The flash colour depends on the state at the moment a beat starts, not on the state at each
// frame.
TEST_F (MainComponentTest, FlashColourIsLatchedAtTheStartOfTheBeat)
{
    rig->trackingState = 2;
    rig->frameAt (0.99);
    rig->frameAt (1.0); // a new beat starts while the tracker is confident
    EXPECT_EQ (rig->main->getBeater().getLatchedState(), 2);

    rig->trackingState = 0; // the tracker loses the beat mid-flash
    rig->frameAt (1.1);
    EXPECT_EQ (rig->main->getBeater().getLatchedState(), 2);
    EXPECT_EQ (ringPixel(), colour (mainColourId));

    rig->frameAt (2.0); // the next beat takes the new state
    EXPECT_EQ (rig->main->getBeater().getLatchedState(), 0);
    EXPECT_EQ (ringPixel(), colour (beatFlashColourId));
}

TEST_F (MainComponentTest, RingAndDiagonalsWhereTheyBelong)
{
    rig->trackingState = 1;
    rig->frameAt (1.0);

    auto& beater = rig->main->getBeater();
    const auto w = beater.getWidth();
    const auto h = beater.getHeight();
    const auto image = beater.createComponentSnapshot (beater.getLocalBounds(), true, 1.0f);
    const auto flash = colour (mainColourId);
    const auto panel = colour (panelBackgroundColourId);
    // The outline colour is the flash colour passed through scaledRgb with a factor just under 1.
    const auto edge = LookAndFeel_BT::scaledRgb (flash, 0.9090909);

    struct Probe
    {
        int x, y;
        juce::Colour expected;
        const char* where;
    };
    // The four ring segments lie one twelfth in from each side. The corner probes, where the
    // segments would meet, must show the panel colour, as must the inside.
    const Probe probes[] = {
        { w / 2, h / 12, flash, "top segment" },
        { w - w / 12, h / 2, flash, "right segment" },
        { w / 2, h - h / 12, flash, "bottom segment" },
        { w / 12, h / 2, flash, "left segment" },
        { w / 2, h / 2, panel, "inside the ring" },
        { w / 3, h / 3, panel, "inside, off the diagonal" },
        { w / 12, h / 12, panel, "diagonal through the top-left corner of the ring" },
        { w - w / 12, h / 12, panel, "diagonal through the top-right corner" },
        { w / 12, h - h / 12, panel, "diagonal through the bottom-left corner" },
        { w / 2, 0, edge, "outline, top edge" },
        { 0, h / 2, edge, "outline, left edge" },
    };

    for (const auto& p : probes)
        EXPECT_EQ (image.getPixelAt (p.x, p.y), p.expected) << p.where << " at " << p.x << "," << p.y;
}

TEST_F (MainComponentTest, LevelMeterUsesACubeRootScale)
{
    auto& meter = rig->main->getCenter().getLevelMeter();
    meter.setSize (100, 6);
    const auto fill = colour (levelMeterFillColourId);
    const auto background = colour (levelMeterBackgroundColourId);

    struct Case
    {
        float level;
        int filledUpTo;
    };
    // The meter fills the cube root of the level: 0.001 gives 0.1, so 10 of 100 pixels. Levels
    // above 1 fill all 100, and negative levels fill none.
    const Case cases[] = { { 0.0f, 0 }, { 0.001f, 10 }, { 1.0f, 100 }, { 3.0f, 100 }, { -0.5f, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        rig->level = c.level;
        rig->frameAt (0.5);
        // The meter keeps the raw level, even when it lies outside 0 to 1.
        EXPECT_EQ (meter.getLevel(), c.level);

        const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);

        // Checks two pixels inside the filled part, leaving the boundary pixel unchecked. The
        // guard keeps x at 0 or above.
        if (c.filledUpTo > 1)
        {
            EXPECT_EQ (image.getPixelAt (c.filledUpTo - 2, 3), fill);
        }

        // The guard keeps x + 1 inside the 100-pixel width, so the full meter gets no background
        // check.
        if (c.filledUpTo < 99)
        {
            EXPECT_EQ (image.getPixelAt (c.filledUpTo + 1, 3), background);
        }
    }
}

TEST_F (MainComponentTest, EachFrameRunsTheBeatOutputStepAtTheSameInstant)
{
    for (const auto beats : { 3.5, 7.2, 12.0 })
    {
        rig->frameAt (beats);
        // The last beat index is the integer part of the beat position: 3.5 gives 3, 7.2 gives 7
        // and 12.0 gives 12.
        EXPECT_EQ (rig->main->getLastBeatIndex(), (int) beats);
    }
}

TEST_F (MainComponentTest, SendBeatOverMidiReachesTheBeatOutputStep)
{
    // Enabled by default. A boolean false turns it off, and the string "1" turns it back on.
    EXPECT_TRUE (rig->main->getSendBeatOverMidi());
    rig->main->valueChanged ("Send Beat Over Midi", false);
    EXPECT_FALSE (rig->main->getSendBeatOverMidi());
    rig->main->valueChanged ("Send Beat Over Midi", "1");
    EXPECT_TRUE (rig->main->getSendBeatOverMidi());
}

TEST_F (MainComponentTest, LayoutFollowsTheFormulas)
{
    struct Case
    {
        int size;
        juce::Rectangle<int> beater, centre, overlay, button, meter, label;
    };

    // Worked by hand from the layout rules for each size.
    const Case cases[] = {
        { 75, { 0, 0, 75, 75 }, { 13, 13, 49, 49 }, { 1, 1, 73, 13 }, { 0, 30, 49, 19 }, { 0, 28, 49, 2 }, { 0, 0, 49, 28 } },
        { 200, { 2, 2, 196, 196 }, { 38, 38, 124, 124 }, { 1, 1, 198, 35 }, { 0, 75, 124, 49 }, { 0, 68, 124, 7 }, { 0, 0, 124, 68 } },
        { 400, { 4, 4, 392, 392 }, { 77, 77, 246, 246 }, { 1, 1, 398, 72 }, { 0, 148, 246, 98 }, { 0, 134, 246, 14 }, { 0, 0, 246, 134 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        auto& main = *rig->main;
        main.setSize (c.size, c.size);
        auto& centre = main.getCenter();

        // In every case, label, meter and button heights add up to the centre height, for example
        // 68 + 7 + 49 = 124 at size 200.
        EXPECT_EQ (main.getBeater().getBounds(), c.beater);
        EXPECT_EQ (centre.getBounds(), c.centre);
        EXPECT_EQ (main.getOverlay().getBounds(), c.overlay);
        EXPECT_EQ (centre.getTapButton().getBounds(), c.button);
        // Tap and resync buttons share one rectangle, since only one of them is shown at a time.
        EXPECT_EQ (centre.getResyncButton().getBounds(), c.button);
        EXPECT_EQ (centre.getLevelMeter().getBounds(), c.meter);
        EXPECT_EQ (centre.getTempoLabel().getBounds(), c.label);
        // At size 200 the label is 68 high, so its font is 61.2.
        EXPECT_FLOAT_EQ (centre.getTempoLabel().getFont().getHeight(), 0.9f * (float) c.label.getHeight());

        // The hover bar waits just above the strip.
        const auto& bar = main.getOverlay().getHoverBar();
        // In overlay coordinates the bar sits one full height above it, for example (0, −35, 198,
        // 35) at size 200.
        EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, -c.overlay.getHeight(), c.overlay.getWidth(), c.overlay.getHeight()));
    }
}

TEST_F (MainComponentTest, AltSwapsTapForResync)
{
    auto& centre = rig->main->getCenter();
    EXPECT_FALSE (centre.showsResync());
    // Checks that the tap button is on screen or at least attached to the centre component.
    EXPECT_TRUE (centre.getTapButton().isShowing() || centre.getTapButton().getParentComponent() == &centre);

    centre.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_TRUE (centre.showsResync());
    // Holding alt removes the tap button from the centre component entirely and shows resync
    // instead; releasing puts tap back.
    EXPECT_EQ (centre.getTapButton().getParentComponent(), nullptr);
    EXPECT_TRUE (centre.getResyncButton().isVisible());

    centre.modifierKeysChanged (juce::ModifierKeys());
    EXPECT_FALSE (centre.showsResync());
    EXPECT_EQ (centre.getTapButton().getParentComponent(), &centre);
}

TEST (HoverBar, TempoButtonsSitBetweenGearAndCrossAndRunTheirCommands)
{
    juce::ScopedJuceInitialiser_GUI gui;

    // Commands 10 (double) and 11 (half), counted.
    struct Target final : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& c) override { c.addArray ({ 10, 11 }); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            // Both commands get a name and category so the manager can register them.
            info.setInfo (id == 10 ? "Double Tempo" : "Half Tempo", {}, "Control", 0);
        }
        bool perform (const InvocationInfo& info) override
        {
            performed.push_back (info.commandID);
            return true;
        }
        std::vector<int> performed;
    } target;

    juce::ApplicationCommandManager manager;
    manager.registerAllCommandsForTarget (&target);
    manager.setFirstCommandTarget (&target);

    InteractionComponent plain;
    // Arguments include the manager, 10 and 11; the clicks below show that double runs command 10
    // and half runs command 11.
    InteractionComponent withTempo ({ &manager, 10, 11, nullptr });

    for (auto* bar : { &plain, &withTempo })
        bar->setSize (200, 40);

    // Without commands, the gear and the cross share the bar as before.
    EXPECT_FALSE (plain.getHalfButton().isVisible());
    EXPECT_FALSE (plain.getDoubleButton().isVisible());
    // With no tempo commands, the 200-wide bar is split evenly into two 100-wide buttons, each 20
    // high and centred vertically.
    EXPECT_EQ (plain.getGearButton().getBounds(), juce::Rectangle<int> (0, 10, 100, 20));
    EXPECT_EQ (plain.getQuitButton().getBounds(), juce::Rectangle<int> (100, 10, 100, 20));

    // With tempo commands the widths are 60, 40, 40 and 60, still summing to 200.
    EXPECT_EQ (withTempo.getGearButton().getBounds(), juce::Rectangle<int> (0, 10, 60, 20));
    EXPECT_EQ (withTempo.getHalfButton().getBounds(), juce::Rectangle<int> (60, 10, 40, 20));
    EXPECT_EQ (withTempo.getDoubleButton().getBounds(), juce::Rectangle<int> (100, 10, 40, 20));
    EXPECT_EQ (withTempo.getQuitButton().getBounds(), juce::Rectangle<int> (140, 10, 60, 20));
    EXPECT_EQ (withTempo.getHalfButton().getButtonText(), "/2");
    EXPECT_EQ (withTempo.getDoubleButton().getButtonText(), "x2");
    EXPECT_EQ (withTempo.getHalfButton().getMappableName(), "HALF");
    EXPECT_EQ (withTempo.getDoubleButton().getMappableName(), "DOUBLE");

    withTempo.getDoubleButton().triggerClick();
    withTempo.getHalfButton().triggerClick();
    // triggerClick delivers its click asynchronously, so the message loop is pumped until both
    // commands arrive or the 2000 limit passes.
    ASSERT_TRUE (runUntil ([&] { return target.performed.size() == 2; }, 2000));
    EXPECT_EQ (target.performed, (std::vector<int> { 10, 11 }));
}
