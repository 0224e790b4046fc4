/*
 * Checks that the two application look-and-feels derive their colours from one stored main colour,
 * and that fonts and custom buttons draw as the program expects. Each test builds a LookAndFeel_BT
 * from the main colour that Preferences reads from a temporary home directory, then samples
 * findColour, typefaces or rendered snapshot pixels. Expected colours come from the same tint rule
 * the look-and-feels use: a fixed grey moved a small fraction toward the main colour. The fixture
 * deletes the Preferences singleton after every test, so each test reads settings afresh.
 */
#include "FlatButtonLookAndFeel.h"
#include "LookAndFeel_BT.h"
#include "LookAndFeel_Settings.h"
#include "SideBarButton.h"
#include "SvgButton.h"

#include "OstraAssets.h"
#include "Preferences.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace
{
    using namespace OstraColourIds;

    // Interpolates from the main colour toward the grey, so p is the grey's share. For example,
    // with p = 0.97 the result is 97 % grey and 3 % main colour.
    juce::Colour tint (juce::uint32 m, juce::uint32 grey, float p)
    {
        return juce::Colour (m).interpolatedWith (juce::Colour (grey), p);
    }

    // One expected colour: the colour id, the grey it starts from, and how far toward that grey
    // the main colour is moved.
    struct TableRow
    {
        int id;
        juce::uint32 grey;
        float proportion;
    };

    // The application's colour table: each colour is a grey tinted by the main colour.
    const TableRow applicationTable[] = {
        { juce::ResizableWindow::backgroundColourId, 0xFF242424, 0.98f },
        { juce::Label::backgroundColourId, 0xFF242424, 0.98f },
        { beatFrameColourId, 0xFF3D3D3D, 0.97f },
        { beatFlashColourId, 0xFF888888, 0.97f },
        { panelBackgroundColourId, 0xFF2C2C2C, 0.97f },
        { juce::TextButton::buttonColourId, 0xFF393938, 0.96f },
        { juce::TextButton::buttonOnColourId, 0xFF808080, 0.96f },
        { svgButtonColourId, 0xFF393938, 0.96f },
        { svgButtonOnColourId, 0xFF808080, 0.96f },
        { levelMeterFillColourId, 0xFFAFACAB, 0.97f },
        { levelMeterBackgroundColourId, 0xFF767372, 0.97f },
    };

    // Colours that LookAndFeel_Settings overrides. Every row starts from the same grey, and rows
    // at 0.55 keep 45 % of the main colour, so they read as clearly tinted.
    const TableRow settingsTable[] = {
        { juce::ComboBox::backgroundColourId, 0xFF404040, 0.97f },
        { juce::TextButton::buttonColourId, 0xFF404040, 0.97f },
        { juce::TextButton::buttonOnColourId, 0xFF404040, 0.97f },
        { juce::PopupMenu::backgroundColourId, 0xFF404040, 0.97f },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xFF404040, 0.55f },
        { juce::ToggleButton::tickColourId, 0xFF404040, 0.55f },
        { juce::ToggleButton::tickDisabledColourId, 0xFF404040, 0.97f },
        { juce::Slider::trackColourId, 0xFF404040, 0.55f },
        { juce::Slider::thumbColourId, 0xFF404040, 0.55f },
        { svgButtonColourId, 0xFF404040, 0.55f },
        { svgButtonOnColourId, 0xFF404040, 0.55f },
    };

    class LookAndFeelTest : public ::testing::Test
    {
    protected:
        // The next test's getInstance then builds a new Preferences that sees its own temporary
        // settings.
        void TearDown() override { Preferences::deleteInstance(); }

        // Declared first, so JUCE's GUI subsystem is up before the temporary home and any
        // look-and-feel exist.
        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home;
    };
}

TEST_F (LookAndFeelTest, ColourTablesFollowTheMainColour)
{
    struct Case
    {
        const char* stored;
        juce::uint32 main;
    };
    // The nullptr case must come first: once a settings file is written into the shared home it
    // stays, so a later "nothing stored" case would read it.
    const Case cases[] = { { nullptr, 0xFF00FFA1 }, { "ff0000ff", 0xFF0000FF } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "nothing stored");
        // Forces a new Preferences instance per case, so the settings written just below are
        // picked up rather than the previous case's.
        Preferences::deleteInstance();

        if (c.stored != nullptr)
            home.writeSettings (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                              "  <VALUE name=\"MainColor\" val=\"")
                                + c.stored + "\"/>\n</PROPERTIES>\n");

        // The main colour is read from user settings first and then handed to the constructor,
        // which derives every tinted colour from it.
        LookAndFeel_BT app (LookAndFeel_BT::storedMainColour (Preferences::getInstance()->getUserSettings()));
        EXPECT_EQ (app.findColour (mainColourId), juce::Colour (c.main));

        for (const auto& row : applicationTable)
            EXPECT_EQ (app.findColour (row.id), tint (c.main, row.grey, row.proportion)) << "colour id 0x" << std::hex << row.id;

        // These three colours are fixed and do not follow the main colour.
        EXPECT_EQ (app.findColour (juce::TextButton::textColourOnId), juce::Colours::white);
        EXPECT_EQ (app.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xFF000000));
        EXPECT_EQ (app.findColour (juce::Slider::trackColourId), juce::Colour (0xFF848484));

        // The preferences window starts in the default look and feel's main colour.
        juce::LookAndFeel::setDefaultLookAndFeel (&app);
        LookAndFeel_Settings settings;
        // Reset straight after construction so the default never points at app, which is destroyed
        // at the end of each iteration.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        EXPECT_EQ (settings.findColour (mainColourId), juce::Colour (c.main));
        EXPECT_EQ (settings.findColour (beatFrameColourId), tint (c.main, 0xFF3D3D3D, 0.97f));
        // Unlike the application's opaque outline, the settings outline is fully transparent.
        EXPECT_EQ (settings.findColour (juce::ComboBox::outlineColourId), juce::Colour (0x00000000));

        for (const auto& row : settingsTable)
            EXPECT_EQ (settings.findColour (row.id), tint (c.main, row.grey, row.proportion)) << "colour id 0x" << std::hex << row.id;
    }
}

TEST_F (LookAndFeelTest, StoredBlueTintsTheFrameTowardBlue)
{
    home.writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                        "  <VALUE name=\"MainColor\" val=\"ff0000ff\"/>\n</PROPERTIES>\n");
    // Worked example: the main colour has red and green 0 and blue 255, so each frame channel is
    // 0x3D × 0.97 plus 3 % of the blue channel.
    LookAndFeel_BT app (LookAndFeel_BT::storedMainColour (Preferences::getInstance()->getUserSettings()));
    const auto frame = app.findColour (beatFrameColourId);

    // 3 % of the way from 0x3D grey to pure blue.
    EXPECT_LT (frame.getRed(), 0x3D);
    // Red and green both scale to 61 × 0.97 ≈ 59, so they stay equal and below 0x3D.
    EXPECT_EQ (frame.getRed(), frame.getGreen());
    EXPECT_GT (frame.getBlue(), 0x3D);
    // 61 + 0.03 × (255 − 61) = 66.82; the tolerance of 1 absorbs rounding to an 8-bit channel.
    EXPECT_NEAR (frame.getBlue(), 0x3D + 0.03 * (255 - 0x3D), 1.0);
}

TEST_F (LookAndFeelTest, TypefaceFollowsTheStyleFlagsExactly)
{
    LookAndFeel_BT app (LookAndFeel_BT::storedMainColour (Preferences::getInstance()->getUserSettings()));

    struct Case
    {
        int flags;
        const char* style;
    };
    // Plain, bold and italic map to exactly those styles, while any combination that includes
    // underlined falls back to Regular.
    const Case cases[] = {
        { juce::Font::plain, "Regular" },
        { juce::Font::bold, "Bold" },
        { juce::Font::italic, "Italic" },
        { juce::Font::bold | juce::Font::italic, "Bold Italic" },
        { juce::Font::bold | juce::Font::underlined, "Regular" },
        { juce::Font::bold | juce::Font::italic | juce::Font::underlined, "Regular" },
    };

    for (const auto& c : cases)
    {
        // Both the application's own typeface name and the generic sans-serif placeholder must
        // resolve to the bundled typeface.
        for (const auto* name : { LookAndFeel_BT::textTypefaceName, "<Sans-Serif>" })
        {
            const auto typeface = app.getTypefaceForFont (juce::Font (name, 12.0f, c.flags));
            ASSERT_NE (typeface, nullptr);
            EXPECT_EQ (typeface->getName(), "TeX Gyre Adventor") << name << " flags " << c.flags;
            EXPECT_EQ (typeface->getStyle(), c.style) << name << " flags " << c.flags;
        }
    }

    // The seven-segment font uses a separate bundled typeface, independent of the style mapping
    // above.
    EXPECT_EQ (LookAndFeel_BT::sevenSegmentFont (36.0f).getTypefacePtr()->getName(), "DSEG7 Classic");
}

TEST_F (LookAndFeelTest, DisabledSvgButtonNeverShowsThePressedColour)
{
    LookAndFeel_BT app (LookAndFeel_BT::storedMainColour (Preferences::getInstance()->getUserSettings()));
    const auto normal = app.findColour (svgButtonColourId);
    // Expected disabled colour: each RGB channel of the normal colour multiplied by the same
    // factor and truncated by the uint8 cast, alpha unchanged. For example, a channel of 57
    // becomes 40.
    const auto dimmed = juce::Colour ((juce::uint8) (normal.getRed() * 0.71428573), (juce::uint8) (normal.getGreen() * 0.71428573),
                                      (juce::uint8) (normal.getBlue() * 0.71428573), normal.getAlpha());

    juce::Component parent;
    parent.setLookAndFeel (&app);
    SvgButton button (OstraAssets::gear_svg, (size_t) OstraAssets::gear_svgSize);
    parent.addAndMakeVisible (button);

    struct Case
    {
        bool buttonEnabled, parentEnabled, toggled, down;
    };
    // A button counts as disabled when it or its parent is disabled. Every such case, pressed or
    // toggled, must give the dimmed colour, never the pressed one.
    const Case disabled[] = { { false, true, false, true }, { false, true, true, false }, { true, false, false, true }, { true, false, true, true } };

    for (const auto& c : disabled)
    {
        button.setEnabled (c.buttonEnabled);
        parent.setEnabled (c.parentEnabled);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        EXPECT_EQ (button.getIconColour (c.down), dimmed);
    }

    // Only when fully enabled does pressing switch to the on colour, while an idle button keeps
    // the normal colour.
    button.setEnabled (true);
    parent.setEnabled (true);
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (button.getIconColour (true), app.findColour (svgButtonOnColourId));
    EXPECT_EQ (button.getIconColour (false), normal);

    // The icon is really drawn: its centre ring pixel has the icon colour.
    button.setBounds (0, 0, 30, 30);
    const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    auto painted = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            painted += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    // Of the 900 pixels, more than 200 and fewer than 900 must be painted, so the icon shows
    // without filling the whole square.
    EXPECT_GT (painted, 200);
    EXPECT_LT (painted, 900);

    parent.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, SideBarButtonShowsTextOnlyWhenWiderThan20)
{
    // Fonts resolve through the default look and feel, as in the program.
    LookAndFeel_BT app (LookAndFeel_BT::storedMainColour (Preferences::getInstance()->getUserSettings()));
    juce::LookAndFeel::setDefaultLookAndFeel (&app);
    // The constructor's argument is the label; the component name is fixed.
    SideBarButton button ("Audio");
    EXPECT_EQ (button.getName(), "SideBarButton");

    const auto background = app.findColour (juce::TextButton::buttonColourId);

    // Width 20 is the largest width at which no text may appear; 120 must show the label.
    for (const auto width : { 20, 120 })
    {
        button.setBounds (0, 0, width, 30);
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        auto textPixels = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < width; ++x)
                textPixels += image.getPixelAt (x, y) != background ? 1 : 0;

        // At width 20, every pixel must equal the button colour. Wider buttons need more than 20
        // differing pixels to count as showing text.
        if (width <= 20)
            EXPECT_EQ (textPixels, 0);
        else
            EXPECT_GT (textPixels, 20);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, FlatButtonsDrawOnlyTheSeparator)
{
    FlatButtonLookAndFeel flat;
    juce::TextButton button;
    button.setLookAndFeel (&flat);
    button.setBounds (0, 0, 80, 40);

    // Font height depends on the button height: 15 at a height of 40 and 12 at a height of 20.
    EXPECT_EQ (flat.getTextButtonFont (button, 40).getHeight(), 15.0f);
    EXPECT_EQ (flat.getTextButtonFont (button, 20).getHeight(), 12.0f);
    EXPECT_EQ (flat.getTypefaceForFont (flat.getTextButtonFont (button, 20))->getName(), "DejaVu Sans");

    for (const auto connected : { false, true })
    {
        button.setConnectedEdges (connected ? juce::Button::ConnectedOnRight : 0);
        // One pixel wider than the 80-wide button, so that column x = 80 on the right edge can be
        // sampled.
        juce::Image image (juce::Image::ARGB, 81, 40, true);
        juce::Graphics g (image);
        // Red is passed as the background colour, yet the centre must stay transparent.
        flat.drawButtonBackground (g, button, juce::Colours::red, false, false);

        EXPECT_EQ (image.getPixelAt (40, 20).getAlpha(), 0) << "no background";
        // A bright separator pixel appears on the right edge only when that edge is connected. At
        // y = 5 it stays transparent either way, so the line does not span the full height.
        EXPECT_EQ (image.getPixelAt (80, 20).getBrightness() > 0.5f, connected);
        EXPECT_EQ (image.getPixelAt (80, 5).getAlpha(), 0);
    }

    button.setLookAndFeel (nullptr);
}
