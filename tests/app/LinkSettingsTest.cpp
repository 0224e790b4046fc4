/*
 * Tests the Link output and latency settings page in two ways: on its own against a ValueExchange,
 * and inside a full VevudizavidImpl session that reads and writes a settings file under a
 * temporary home. The standalone fixture joins a Recorder to the exchange before it builds the
 * page, so every value that passes through the exchange is captured in order. The session fixture
 * leaves the session for each test to create, so a test can write stored settings first. pump runs
 * the message loop so that asynchronous updates land before the checks.
 */
#include "LinkSettingsComponent.h"
#include "Preferences.h"
#include "VevudizavidImpl.h"

#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // Everything broadcast on an exchange, in order.
    struct Recorder : ValueExchange::Participant
    {
        // Records the test's own broadcasts as well as the page's, since every participant hears
        // each broadcast, and the counts below include both.
        void valueChanged (juce::String name, juce::var value) override { seen.push_back ({ name, value }); }
        std::vector<std::pair<juce::String, juce::var>> seen;
    };

    struct LinkPageFixture : ::testing::Test
    {
        // Declared before the page, so the GUI runtime exists while the page is built and is
        // destroyed only after the page, since members go in reverse order.
        juce::ScopedJuceInitialiser_GUI gui;
        ValueExchange exchange;
        Recorder recorder;
        std::unique_ptr<LinkSettingsComponent> page;

        void SetUp() override
        {
            // Joined before the page exists, so nothing the page might publish while it is built
            // can be missed.
            exchange.join (recorder);
            page = std::make_unique<LinkSettingsComponent> (exchange);
            // The size at which the layout test expects its rows.
            page->setSize (510, 540);
        }
    };

    struct LinkPageSessionFixture : ::testing::Test
    {
        // Declared first, so the temporary home is in place before the session starts and outlives
        // both the session and the GUI runtime.
        TempHome home;
        juce::ScopedJuceInitialiser_GUI gui;
        std::unique_ptr<VevudizavidImpl> session;

        // Valid only after the test has created the session.
        LinkSettingsComponent& page() { return session->getPreferencesComponent().getLinkPage(); }
    };
}

TEST_F (LinkPageFixture, ButtonPublishesAndMirrorsLinkOutputWithItsLabel)
{
    auto& button = page->getLinkOutputButton();
    auto& label = page->getConnectionLabel();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (label.isVisible());
    EXPECT_EQ (label.getText(), "0 connections");

    // triggerClick posts the click to the message loop, hence the pump before anything is counted.
    button.triggerClick();
    pump (50);
    ASSERT_EQ (recorder.seen.size(), 1u);
    EXPECT_EQ (recorder.seen[0].first, "LinkOutput");
    EXPECT_TRUE (recorder.seen[0].second.isBool());
    EXPECT_TRUE ((bool) recorder.seen[0].second);
    EXPECT_TRUE (label.isVisible()) << "the page follows its own value";

    // A value from elsewhere turns it off without publishing anything.
    exchange.broadcast ("LinkOutput", false);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (label.isVisible());
    // Two entries now: the page's publication and the test's own broadcast, heard back by the
    // recorder. The page added nothing in answer.
    EXPECT_EQ (recorder.seen.size(), 2u);

    // A disabled button ignores values.
    button.setEnabled (false);
    exchange.broadcast ("LinkOutput", true);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (label.isVisible());
}

TEST_F (LinkPageFixture, PeerCountsFromAnotherThreadReadAsConnections)
{
    struct Case
    {
        std::size_t count;
        const char* text;
    };
    // Cover the singular at 1, and the plural at 0, at 2 and at a two-digit count.
    const Case cases[] = { { 0, "0 connections" }, { 1, "1 connection" }, { 2, "2 connections" }, { 12, "12 connections" } };

    for (const auto& c : cases)
    {
        // setPeerCount is called off the message thread; the join and the pump let the label's
        // update reach the message thread before the label is read.
        std::thread linkThread ([&] { page->setPeerCount (c.count); });
        linkThread.join();
        pump (50);
        EXPECT_EQ (page->getConnectionLabel().getText(), c.text);
    }
}

TEST_F (LinkPageFixture, LatencyIsLimitedAndEchoesOnce)
{
    auto& slider = page->getLatencySlider();
    // The range is ±500, so the 600 typed below ends up as 500.
    EXPECT_EQ (slider.getMinimum(), -500.0);
    EXPECT_EQ (slider.getMaximum(), 500.0);
    EXPECT_EQ (slider.getTextBoxWidth(), 60);
    pump (50);
    EXPECT_TRUE (recorder.seen.empty()) << "building the page publishes nothing";

    // What typing 600 into the text box does.
    slider.setValue (slider.getValueFromText ("600"), juce::sendNotificationSync);
    // sendNotificationSync publishes at once, so no pump is needed before counting.
    ASSERT_EQ (recorder.seen.size(), 1u);
    EXPECT_EQ ((double) recorder.seen[0].second, 500.0);

    // A value from elsewhere moves the slider, which publishes it once more.
    recorder.seen.clear();
    exchange.broadcast ("Latency Compensation", -20.0);
    pump (50);
    EXPECT_EQ (slider.getValue(), -20.0);
    // Two entries: the broadcast itself, then the slider publishing the value it was moved to.
    ASSERT_EQ (recorder.seen.size(), 2u);
    EXPECT_EQ ((double) recorder.seen[1].second, -20.0);
}

TEST_F (LinkPageFixture, LayoutRowsAtThePageSize)
{
    // At 510 × 540 the button takes the first 200 pixels of a 27-pixel row and the label the other
    // 310. The slider sits in the right column two rows down, at y = 54.
    EXPECT_EQ (page->getLinkOutputButton().getBounds(), juce::Rectangle<int> (0, 0, 200, 27));
    EXPECT_EQ (page->getConnectionLabel().getBounds(), juce::Rectangle<int> (200, 0, 310, 27));
    EXPECT_EQ (page->getLatencySlider().getBounds(), juce::Rectangle<int> (200, 54, 310, 27));

    // At 150 × 40 the button fills the width and leaves the right column zero wide. The slider's
    // row would start below the page, so its bounds collapse to an empty rectangle at the corner
    // (150, 40).
    page->setSize (150, 40);
    EXPECT_EQ (page->getLinkOutputButton().getBounds(), juce::Rectangle<int> (0, 0, 150, 27));
    EXPECT_EQ (page->getLatencySlider().getBounds(), juce::Rectangle<int> (150, 40, 0, 0));
}

TEST_F (LinkPageSessionFixture, FirstStartLinksButShowsTheButtonOffUntilClicked)
{
    // Created with no stored settings, which makes this a first start: the output is linked while
    // the button shows off.
    session = std::make_unique<VevudizavidImpl>();
    pump (50);

    EXPECT_TRUE (session->getLinkOutput().isEnabled());
    EXPECT_TRUE (page().getLinkOutputButton().isEnabled());
    EXPECT_FALSE (page().getLinkOutputButton().getToggleState());
    EXPECT_FALSE (page().getConnectionLabel().isVisible());

    // Link's first report reaches the page through the session.
    for (int i = 0; i < 40 && page().getConnectionLabel().getText() != "0 connections"; ++i)
        pump (50);
    // The loop above waits up to 40 rounds of 50 ms for the first peer count to be shown.
    EXPECT_EQ (page().getConnectionLabel().getText(), "0 connections");

    page().getLinkOutputButton().triggerClick();
    pump (50);
    EXPECT_TRUE (page().getConnectionLabel().isVisible());
    EXPECT_TRUE (session->getLinkOutput().isEnabled());

    // Only this second click turns the session's output off, together with the label.
    page().getLinkOutputButton().triggerClick();
    pump (50);
    EXPECT_FALSE (page().getConnectionLabel().isVisible());
    EXPECT_FALSE (session->getLinkOutput().isEnabled());

    // Destroying the session writes its settings, so the file is read after reset; false is stored
    // as 0.
    session.reset();
    EXPECT_TRUE (home.settingsFile().loadFileAsString().contains ("name=\"LinkOutput\" val=\"0\""));
}

TEST_F (LinkPageSessionFixture, StoredValuesShowAtStart)
{
    // Written before the session is created, so the session reads these values at start.
    home.writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                        "  <VALUE name=\"Latency Compensation\" val=\"-20.0\"/>\n"
                        "  <VALUE name=\"LinkOutput\" val=\"1\"/>\n</PROPERTIES>\n");
    session = std::make_unique<VevudizavidImpl>();
    pump (50);

    EXPECT_EQ (page().getLatencySlider().getValue(), -20.0);
    EXPECT_TRUE (page().getLinkOutputButton().getToggleState());
    EXPECT_TRUE (page().getConnectionLabel().isVisible());
    EXPECT_TRUE (session->getLinkOutput().isEnabled());

    // Typing 600 is kept as 500 in the settings file.
    page().getLatencySlider().setValue (600.0, juce::sendNotificationSync);
    session.reset();
    // The streamed text prints the whole file when the check fails.
    EXPECT_TRUE (home.settingsFile().loadFileAsString().contains ("name=\"Latency Compensation\" val=\"500.0\""))
        << home.settingsFile().loadFileAsString();
}
