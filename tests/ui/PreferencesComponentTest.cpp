/*
 * Checks the preferences window by driving a PreferencesComponent directly, with no main window
 * around it. The fixture builds one per test from its own audio device manager and the Preferences
 * and MidiManager singletons, under a temporary home, and tears all three down afterwards so no
 * state carries over between tests. Tests read geometry through the side bar buttons, the content
 * area and the page getters, click through triggerClick and let the message loop run before
 * checking. One test puts the window on the desktop to check that closing only hides it, and the
 * last lays out the quick start page at several widths and presses its manual button with the
 * opener replaced.
 */
#include "PreferencesComponent.h"
#include "LookAndFeel_BT.h"
#include "MidiManager.h"
#include "Preferences.h"

#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
    struct PreferencesWindowFixture : ::testing::Test
    {
        // Declared first, so it is built before and destroyed after the device manager and the
        // window, which may read or write files under the temporary home.
        TempHome home;
        juce::AudioDeviceManager deviceManager;
        std::unique_ptr<PreferencesComponent> window;

        // The singletons are made on first use here, so each test starts from a fresh window at
        // its default size over fresh services.
        void SetUp() override { window = std::make_unique<PreferencesComponent> (PreferencesComponent::Services { deviceManager, *Preferences::getInstance(), *MidiManager::getInstance() }); }

        void TearDown() override
        {
            // The window goes before the singletons it was built with; deleting the singletons
            // then makes the next test's getInstance calls build new ones.
            window.reset();
            MidiManager::deleteInstance();
            Preferences::deleteInstance();
        }
    };
}

TEST_F (PreferencesWindowFixture, SideBarAndPageAreaFollowTheWindowSize)
{
    ASSERT_EQ (window->getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    EXPECT_EQ (PreferencesComponent::pageNames(),
               juce::StringArray ({ "Quick Start", "General", "Audio", "Link", "Art-Net", "MIDI", "OSC", "Timing", "Update" }));

    for (int i = 0; i < PreferencesComponent::numPages; ++i)
    {
        // Each row is 50 px, with the button inset 1 px at top and bottom: button 3, for example,
        // spans y 151 to 199 in the 200 px wide side bar.
        EXPECT_EQ (window->getSideBarButton (i).getBounds(), juce::Rectangle<int> (0, 50 * i + 1, 200, 48)) << i;
        EXPECT_EQ (window->getSideBarButton (i).getButtonText(), PreferencesComponent::pageNames()[i]);
    }

    // The content area starts 30 px right of the 200 px side bar and keeps a 30 px margin on the
    // other sides: x 230, width 800 - 230 - 30 = 540, height 600 - 2 * 30 = 540.
    EXPECT_EQ (window->getContentArea().getBounds(), juce::Rectangle<int> (230, 30, 540, 540));
    ASSERT_EQ (window->getContentArea().getNumChildComponents(), 1);
    // Only the shown page is a child of the content area, and the first page is shown before any
    // click.
    EXPECT_EQ (window->getContentArea().getChildComponent (0), &window->getQuickStartPage());
    EXPECT_EQ (window->getQuickStartPage().getBounds(), juce::Rectangle<int> (0, 0, 540, 540));

    // Too short for the side bar: the last buttons shrink to nothing instead of overlapping.
    window->setSize (150, 170);
    // At 150 by 170 the side bar takes the full width; rows 0 to 2 fit, row 3 starts at 151 and is
    // cut to 18 px so it ends 1 px above the bottom, and rows 4 to 8 sit at 171 with no height.
    const juce::Rectangle<int> expected[] = { { 0, 1, 150, 48 }, { 0, 51, 150, 48 }, { 0, 101, 150, 48 }, { 0, 151, 150, 18 }, { 0, 171, 150, 0 }, { 0, 171, 150, 0 }, { 0, 171, 150, 0 }, { 0, 171, 150, 0 }, { 0, 171, 150, 0 } };
    static_assert (std::size (expected) == PreferencesComponent::numPages, "one row per page");

    for (int i = 0; i < PreferencesComponent::numPages; ++i)
        EXPECT_EQ (window->getSideBarButton (i).getBounds(), expected[i]) << i;

    // x is 150 + 30; the width would be 150 - 180 - 30, below zero, so it is 0; the height is 170
    // - 2 * 30 = 110.
    EXPECT_EQ (window->getContentArea().getBounds(), juce::Rectangle<int> (180, 30, 0, 110));
}

TEST_F (PreferencesWindowFixture, SideBarButtonsShowTheirPagesOneAtATime)
{
    // Listed in page index order, so pages[i] is the page that button i should show.
    juce::Component* const pages[] = { &window->getQuickStartPage(), &window->getGeneralPage(), &window->getAudioPage(),
                                       &window->getLinkPage(), &window->getArtNetPage(), &window->getMidiPage(),
                                       &window->getOscPage(), &window->getTimingPage(), &window->getUpdatePage() };
    static_assert (std::size (pages) == PreferencesComponent::numPages, "one page per button");

    // A scrambled order, so each click leaves a different page than the one before, ending on the
    // first page for the repeat click below.
    for (int i : { 5, 1, 7, 8, 6, 2, 4, 3, 0 })
    {
        window->getSideBarButton (i).triggerClick();
        // triggerClick posts the click to the message queue, so nothing changes until the loop
        // runs.
        pump (20);

        EXPECT_EQ (window->getCurrentPage(), i);
        ASSERT_EQ (window->getContentArea().getNumChildComponents(), 1);
        // One child, and the right one: the previous page must be taken out of the content area,
        // not just covered by the new one.
        EXPECT_EQ (window->getContentArea().getChildComponent (0), pages[i]);
        EXPECT_EQ (pages[i]->getBounds(), juce::Rectangle<int> (0, 0, 540, 540));

        // Exactly one button is toggled on at a time, the one of the shown page.
        for (int b = 0; b < PreferencesComponent::numPages; ++b)
            EXPECT_EQ (window->getSideBarButton (b).getToggleState(), b == i) << "page " << i << ", button " << b;
    }

    // The button of the page already shown changes nothing.
    window->getSideBarButton (0).triggerClick();
    pump (20);
    EXPECT_EQ (window->getCurrentPage(), 0);
    EXPECT_TRUE (window->getSideBarButton (0).getToggleState());
    EXPECT_EQ (window->getContentArea().getNumChildComponents(), 1);
}

TEST_F (PreferencesWindowFixture, ClosingHidesAndReopeningShowsTheSamePageCentred)
{
    // Constructing the window does not put it on the desktop; show does.
    EXPECT_FALSE (window->isOnDesktop());

    window->show();
    pump (100);
    ASSERT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());

    // getPeer is reached only after the assert above has confirmed the window is on the desktop,
    // so it has a peer.
    const auto styles = window->getPeer()->getStyleFlags();
    EXPECT_EQ (styles & 0xff, 0x89) << "title bar, close button and task bar entry; not resizable";

    // The window manager's title bar moves the content down a little.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Offsets are taken from the centre of the primary display's user area: x may be off by
    // rounding, y by up to 40 px of title bar.
    const auto isCentred = [&] {
        const auto offset = window->getScreenBounds().getCentre() - screen.getCentre();
        return std::abs (offset.x) <= 2 && offset.y >= 0 && offset.y <= 40;
    };
    EXPECT_TRUE (isCentred()) << window->getScreenBounds().toString();

    window->getSideBarButton (PreferencesComponent::midi).triggerClick();
    // Page and position both change before closing, so reopening must keep the page but ignore the
    // moved position and centre again.
    window->setTopLeftPosition (10, 10);
    // Takes the path the close button takes; the window leaves the desktop but the object stays,
    // so the same pointer is shown again below.
    window->userTriedToCloseWindow();
    pump (100);
    EXPECT_FALSE (window->isOnDesktop());
    EXPECT_FALSE (window->isVisible());

    window->show();
    pump (100);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getCurrentPage(), PreferencesComponent::midi);
    EXPECT_EQ (window->getContentArea().getChildComponent (0), &window->getMidiPage());
    EXPECT_TRUE (isCentred()) << window->getScreenBounds().toString();
}

TEST (QuickStartPage, ManualButtonFollowsTheClosingLineAndOpensTheShippedManual)
{
    // Fonts resolve through the default look and feel, the program's own as in the program.
    LookAndFeel_BT lookAndFeel;
    // Set before the page is built, so the page's fonts come from the program's look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // Runs on every exit, a failed ASSERT included; declared after lookAndFeel, it resets the
    // default before lookAndFeel is destroyed, so the default never points at a destroyed object.
    const juce::ScopeGuard restoreDefault { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };

    QuickStartComponent page;

    // The closing line is the arrangement's last line; the button sits 10 px right of it.
    const auto closingLine = [&] {
        // Walks back from the last glyph while the baseline stays the same: with the last line's
        // glyphs at 40 to 52, first stops at 40 and the box covers 13 glyphs.
        auto text = page.getText();
        const auto lastGlyph = text.getNumGlyphs() - 1;
        const auto baseline = text.getGlyph (lastGlyph).getBaselineY();
        auto first = lastGlyph;

        while (first > 0 && text.getGlyph (first - 1).getBaselineY() == baseline)
            --first;

        return text.getBoundingBox (first, lastGlyph - first + 1, true);
    };

    juce::Rectangle<int> previous;

    // Narrowing the page rewraps the text, so each pass checks the button against a different
    // closing line.
    for (int width : { 540, 400, 300 })
    {
        SCOPED_TRACE (width);
        page.setSize (width, 540);
        const auto line = closingLine();
        const auto button = page.getManualButton().getBounds();

        // The button's top left follows the line's box, 10 px right of its right edge and 5 px
        // above its top, truncated to whole pixels: a line ending at x 312.6 puts the button at
        // 322.
        EXPECT_EQ (button.getX(), (int) (line.getRight() + 10.0f));
        EXPECT_EQ (button.getY(), (int) (line.getY() - 5.0f));
        EXPECT_EQ (button.getWidth(), 100);
        EXPECT_EQ (button.getHeight(), 27);

        if (! previous.isEmpty())
        {
            EXPECT_GT (button.getY(), previous.getY()) << "a narrower page wraps onto more lines";
        }

        previous = button;
    }

    juce::File opened;
    // Replaces the page's opener, so pressing the button records the file instead of opening it on
    // the desktop.
    page.openManual = [&] (const juce::File& f) { opened = f; };
    page.getManualButton().triggerClick();
    pump (50);

    // The manual must be a real file shipped with the program, not only a path.
    ASSERT_TRUE (opened.existsAsFile());
    EXPECT_EQ (opened.getFileName(), "manual.html");
    EXPECT_TRUE (opened.loadFileAsString().contains ("Quick Start"));
}
