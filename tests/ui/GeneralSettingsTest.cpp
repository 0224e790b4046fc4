/*
 * Drives the general settings page and its colour picker on the real message loop, against a
 * Preferences store kept in a temporary home. A Session builds the application look and feel from
 * the stored colour and puts the page into a window using the settings look and feel. The page
 * joins the Preferences exchange first, then a Recorder joins it and logs every broadcast by name.
 * Each test clears the Recorder, acts through clicks, typed text, mouse events or broadcasts, then
 * checks what was published, what was stored and what the look and feels and controls show. A
 * later Session in the same test reads the file the earlier one left behind.
 */
#include "ColorPicker.h"
#include "GeneralSettingsComponent.h"
#include "LookAndFeel_BT.h"
#include "LookAndFeel_Settings.h"

#include "Preferences.h"
#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using namespace OstraColourIds;

    // Keeps every name and value in arrival order, including values broadcast from inside another
    // delivery.
    struct Recorder final : ValueExchange::Participant
    {
        void valueChanged (juce::String name, juce::var value) override { seen.push_back ({ name, value }); }

        // Filters by name and keeps the order, so index 0 is the first delivery the Recorder saw.
        std::vector<juce::var> valuesOf (const char* name) const
        {
            std::vector<juce::var> values;

            for (const auto& [n, v] : seen)
                if (n == name)
                    values.push_back (v);

            return values;
        }

        std::vector<std::pair<juce::String, juce::var>> seen;
    };

    // Button clicks arrive as posted messages, as they do from the mouse.
    void pumpUntil (const std::function<bool()>& done)
    {
        // The limit is generous because clicks and callbacks go through posted messages, which a
        // busy virtual display can slow.
        runUntil (done, 10000);
    }

    // Wraps onClick to learn when the posted click has actually run, then restores the original
    // handler. The wrapper calls the saved copy, so the page's own handler still runs exactly once
    // per click.
    void click (juce::Button& button)
    {
        auto clicked = false;
        const auto onClick = button.onClick;
        button.onClick = [&] { clicked = true; if (onClick) onClick(); };
        button.triggerClick();
        pumpUntil ([&] { return clicked; });
        button.onClick = onClick;
        ASSERT_TRUE (clicked);
    }

    // Builds a synthetic MouseEvent at x, y in c's own coordinates, with c as both event component
    // and originator and a click count of 1. The point may lie outside c, which the wheel and
    // slider tests rely on to drag beyond their bounds.
    juce::MouseEvent mouseAt (juce::Component& c, int x, int y)
    {
        const juce::Point<float> p ((float) x, (float) y);
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false };
    }

    // Typing into the hex field and pressing return, as the user does.
    void type (juce::Label& field, const juce::String& text)
    {
        // hideEditor with false keeps the editor's text and commits it to the label, as pressing
        // return would, so the label's change handling runs.
        field.showEditor();
        ASSERT_NE (field.getCurrentTextEditor(), nullptr);
        field.getCurrentTextEditor()->setText (text, false);
        field.hideEditor (false);
    }

    // Deletes the settings store after everything that joined its exchange.
    struct StoreScope
    {
        ~StoreScope() { Preferences::deleteInstance(); }
    };

    // One start of the program's user interface: the application's look and
    // feel as the desktop default (it reads the stored colour), and the page
    // inside a preferences window with the settings look and feel.
    struct Session
    {
        // The default look and feel is installed before the page is built, so the page's children
        // start with it. The Recorder joins only after the page exists and sees nothing from the
        // page's construction.
        Session()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&app);
            settingsLook = std::make_unique<LookAndFeel_Settings>();
            window.setLookAndFeel (settingsLook.get());
            window.setSize (510, 540);
            page = std::make_unique<GeneralSettingsComponent> (Preferences::getInstance()->getExchange());
            window.addAndMakeVisible (*page);
            page->setBounds (window.getLocalBounds());
            Preferences::getInstance()->getExchange().join (recorder);
        }

        // Order matters: the page goes while both look and feels are alive, and each look and feel
        // is detached before its member is destroyed. Members are destroyed in reverse, so
        // storeScope, declared first, deletes Preferences last.
        ~Session()
        {
            page.reset();
            window.setLookAndFeel (nullptr);
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        // Sends every stored value over the exchange as at program start; the Recorder sees these
        // like any other broadcast.
        void replay() { Preferences::getInstance()->replayStoredValues(); }
        void broadcast (const char* name, juce::var v) { Preferences::getInstance()->getExchange().broadcast (name, v); }
        // Reads the user settings directly, bypassing the exchange, to show what was actually
        // stored.
        juce::String stored (const char* key) const { return Preferences::getInstance()->getUserSettings()->getValue (key); }
        juce::Colour appMain() const { return app.findColour (mainColourId); }
        juce::Colour windowMain() const { return settingsLook->findColour (mainColourId); }

        // A snapshot forces a paint; the reset button's visibility is only rechecked after one, so
        // tests call this before looking.
        void paintPage()
        {
            const auto image = page->createComponentSnapshot (page->getLocalBounds());
            (void) image;
        }

        StoreScope storeScope;
        // Built from whatever the settings file holds when the Session starts, so storeMainColor
        // has to run before the Session.
        LookAndFeel_BT app { LookAndFeel_BT::storedMainColour (Preferences::getInstance()->getUserSettings()) };
        std::unique_ptr<LookAndFeel_Settings> settingsLook;
        juce::Component window;
        std::unique_ptr<GeneralSettingsComponent> page;
        Recorder recorder;
    };

    // gui is declared first, so JUCE is up before the home is made; each test gets a fresh home
    // and settings file.
    struct GeneralSettingsTest : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home;

        // Writes the settings file directly, so it only takes effect for a Preferences instance
        // created afterwards.
        void storeMainColor (const char* text)
        {
            home.writeSettings (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                              "  <VALUE name=\"MainColor\" val=\"")
                                + text + "\"/>\n</PROPERTIES>\n");
        }
    };
}

// The text is lowercase, and leading zero digits are dropped including the alpha byte: 0x0000000F
// gives "f", while full alpha keeps all eight digits.
TEST_F (GeneralSettingsTest, MainColorTextIsLowercaseHexWithoutLeadingZeros)
{
    struct Case
    {
        juce::uint32 argb;
        const char* text;
    };
    const Case cases[] = { { 0xFF00FFA1, "ff00ffa1" }, { 0x00ABCDEF, "abcdef" }, { 0x0000000F, "f" }, { 0xFFFFFFFF, "ffffffff" } };

    for (const auto& c : cases)
        EXPECT_EQ (GeneralSettingsComponent::mainColourText (juce::Colour (c.argb)), c.text);
}

// When an incoming value matches the toggle, only that broadcast is seen. When it differs, the
// toggle changes and the page re-broadcasts its own bool, giving two. "1" and "0" from the
// settings file count as true and false.
TEST_F (GeneralSettingsTest, KeepOnTopEchoEndsAfterOneRound)
{
    Session s;
    auto& toggle = s.page->getKeepOnTopToggle();
    EXPECT_EQ (toggle.getButtonText(), "Keep On Top");

    // Each row arrives on the exchange with the toggle in the given state.
    struct Case
    {
        bool toggleBefore;
        juce::var value;
        bool toggleAfter;
        size_t broadcasts;
    };
    const Case cases[] = {
        { false, false, false, 1 },
        { true, true, true, 1 },
        { true, juce::var ("1"), true, 1 }, // as replayed from the settings file
        { false, true, true, 2 },
        { false, juce::var ("1"), true, 2 },
        { true, juce::var ("0"), false, 2 },
        { true, false, false, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString() + " with the toggle " + (c.toggleBefore ? "on" : "off"));
        // dontSendNotification keeps the setup itself from publishing anything.
        toggle.setToggleState (c.toggleBefore, juce::dontSendNotification);
        s.recorder.seen.clear();

        s.broadcast (ValueNames::keepOnTop, c.value);

        EXPECT_EQ (toggle.getToggleState(), c.toggleAfter);
        const auto values = s.recorder.valuesOf (ValueNames::keepOnTop);
        ASSERT_EQ (values.size(), c.broadcasts);

        if (c.broadcasts == 2)
        {
            // The nested echo is delivered first, as the toggle's own bool.
            EXPECT_TRUE (values[0].isBool());
            EXPECT_EQ ((bool) values[0], c.toggleAfter);
            // The stored text is checked only for rows where the page re-broadcast, and is stored
            // as "1" or "0".
            EXPECT_EQ (s.stored (ValueNames::keepOnTop), c.toggleAfter ? "1" : "0");
        }
    }

    // A click publishes the new state once and the page takes its own value back quietly.
    s.recorder.seen.clear();
    // A click publishes once; the page's echo of its own value does not add a second broadcast.
    click (toggle);
    EXPECT_TRUE (toggle.getToggleState());
    ASSERT_EQ (s.recorder.valuesOf (ValueNames::keepOnTop).size(), 1u);
    EXPECT_TRUE ((bool) s.recorder.valuesOf (ValueNames::keepOnTop)[0]);
}

// Opening the picker shows the button's colour and publishes nothing. Closing it, by either route,
// publishes the current colour once as lowercase hex including alpha.
TEST_F (GeneralSettingsTest, OpeningAndClosingThePickerPublishesTheCurrentColourOnce)
{
    storeMainColor ("ff123456");
    Session s;
    auto& button = s.page->getColourButton();
    auto& picker = s.page->getPicker();
    EXPECT_EQ (button.getName(), "ColorButton");
    EXPECT_EQ (button.getColour(), juce::Colour (0xFF123456)) << "the button starts in the application's main colour";

    // Closed by the colour button, and by a mouse release on the page's background.
    const std::function<void()> closers[] = {
        [&] { click (button); },
        [&] { s.page->mouseUp (mouseAt (*s.page, 400, 10)); pumpUntil ([&] { return ! button.getToggleState(); }); },
    };

    for (const auto& close : closers)
    {
        s.recorder.seen.clear();
        click (button);
        EXPECT_TRUE (button.getToggleState());
        EXPECT_TRUE (picker.isVisible());
        EXPECT_EQ (picker.getColour(), juce::Colour (0xFF123456));
        EXPECT_EQ (picker.getHexField().getText(), "123456");
        EXPECT_TRUE (s.recorder.seen.empty()) << "opening publishes nothing";

        close();

        EXPECT_FALSE (button.getToggleState());
        EXPECT_FALSE (picker.isVisible());
        const auto values = s.recorder.valuesOf (ValueNames::mainColor);
        ASSERT_EQ (values.size(), 1u);
        EXPECT_EQ (values[0].toString(), "ff123456");
    }

    // With the picker closed, a release on the page does nothing.
    s.recorder.seen.clear();
    // The background release only closes an open picker; with none open it neither toggles nor
    // publishes.
    s.page->mouseUp (mouseAt (*s.page, 400, 10));
    pump (50);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_TRUE (s.recorder.seen.empty());
}

TEST_F (GeneralSettingsTest, ResetPublishesTheDefaultAndTheInterfaceFollowsIt)
{
    storeMainColor ("ff0000ff");
    Session s;
    // The Session alone colours the look and feel from the file, but the picker gets the stored
    // colour only from the replay.
    s.replay();
    auto& reset = s.page->getResetButton();
    ASSERT_EQ (s.page->getPicker().getColour(), juce::Colour (0xFF0000FF));
    s.paintPage();
    EXPECT_TRUE (reset.isVisible());

    s.recorder.seen.clear();
    // Reset publishes the default, ff00ffa1, once; the store, picker, button and both look and
    // feels all follow it.
    click (reset);

    const auto values = s.recorder.valuesOf (ValueNames::mainColor);
    ASSERT_EQ (values.size(), 1u);
    EXPECT_EQ (values[0].toString(), "ff00ffa1");
    EXPECT_EQ (s.stored (ValueNames::mainColor), "ff00ffa1");

    const auto main = juce::Colour (0xFF00FFA1);
    EXPECT_EQ (s.page->getPicker().getColour(), main);
    EXPECT_EQ (s.page->getColourButton().getColour(), main);
    EXPECT_EQ (s.appMain(), main);
    EXPECT_EQ (s.windowMain(), main);
    // The settings look and feel derives other colours from the main one: the tick colour lies
    // 0.55 of the way from it toward 0xFF404040.
    EXPECT_EQ (s.settingsLook->findColour (juce::ToggleButton::tickColourId),
               main.interpolatedWith (juce::Colour (0xFF404040), 0.55f))
        << "the window's whole table follows";

    s.paintPage();
    // The reset button is hidden once the picker holds the default.
    EXPECT_FALSE (reset.isVisible());
}

TEST_F (GeneralSettingsTest, ResetButtonShowsUntilTheDefaultColourReachesThePicker)
{
    Session s;
    auto& reset = s.page->getResetButton();
    // The picker starts at Colour 0, not at the default, so reset shows even though nothing is
    // stored.
    EXPECT_EQ (s.page->getPicker().getColour(), juce::Colour (0u));

    s.paintPage();
    EXPECT_TRUE (reset.isVisible()) << "the picker starts at 0, not at the default";

    // Opening the picker gives it the button's colour, the default here.
    click (s.page->getColourButton());
    s.paintPage();
    EXPECT_FALSE (reset.isVisible());

    // Any other colour brings it back.
    s.broadcast (ValueNames::mainColor, "ff00ffa2");
    s.paintPage();
    EXPECT_TRUE (reset.isVisible());
}

TEST_F (GeneralSettingsTest, PickedColourRecoloursAtOnceIsStoredOnCloseAndReplayedAtTheNextStart)
{
    {
        Session s;
        click (s.page->getColourButton());
        s.recorder.seen.clear();

        // The typed colour recolours the application, the window and the button at once but is
        // published only when the picker closes.
        type (s.page->getPicker().getHexField(), "123456");

        EXPECT_EQ (s.appMain(), juce::Colour (0xFF123456)) << "recoloured while the picker is open";
        EXPECT_EQ (s.windowMain(), juce::Colour (0xFF123456));
        EXPECT_EQ (s.page->getColourButton().getColour(), juce::Colour (0xFF123456));
        EXPECT_TRUE (s.recorder.valuesOf (ValueNames::mainColor).empty()) << "nothing published before closing";

        click (s.page->getColourButton());
        EXPECT_EQ (s.recorder.valuesOf (ValueNames::mainColor).size(), 1u);
    }

    // Read after the first Session and its store are gone: the closing publish left the colour in
    // the file.
    EXPECT_TRUE (home.settingsFile().loadFileAsString().contains ("name=\"MainColor\" val=\"ff123456\""))
        << home.settingsFile().loadFileAsString();

    Session next;
    next.replay();
    EXPECT_EQ (next.page->getPicker().getColour(), juce::Colour (0xFF123456));
    EXPECT_EQ (next.page->getPicker().getHexField().getText(), "123456");
    EXPECT_EQ (next.appMain(), juce::Colour (0xFF123456));
    EXPECT_EQ (next.windowMain(), juce::Colour (0xFF123456));
    // The replay delivers the colour once and the page does not publish it back.
    EXPECT_EQ (next.recorder.valuesOf (ValueNames::mainColor).size(), 1u) << "the replay itself, not published again";
}

// The hex field always yields full alpha. Eight digits lose their alpha byte ("7f00ff00" gives
// 00FF00), and short input is taken as a number ("ff" gives 0000FF). The field then shows six
// uppercase digits, and each entry reports exactly one change.
TEST_F (GeneralSettingsTest, HexFieldAlwaysGivesAnOpaqueColour)
{
    ColorPicker picker;
    auto changes = 0;
    picker.onColourChanged = [&] { ++changes; };

    struct Case
    {
        const char* typed;
        juce::uint32 colour;
        const char* shown;
    };
    const Case cases[] = {
        { "123456", 0xFF123456, "123456" },
        { "abcdef", 0xFFABCDEF, "ABCDEF" },
        { "00abcdef", 0xFFABCDEF, "ABCDEF" },
        { "7f00ff00", 0xFF00FF00, "00FF00" },
        { "ff", 0xFF0000FF, "0000FF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto before = changes;
        type (picker.getHexField(), c.typed);
        EXPECT_EQ (picker.getColour(), juce::Colour (c.colour));
        EXPECT_EQ (picker.getHexField().getText(), c.shown);
        EXPECT_EQ (changes, before + 1);
    }

    // The program's own setColour shows the colour without reporting a change.
    const auto before = changes;
    // A colour set by code shows without its alpha (0x80FF0000 as "FF0000") and does not call
    // onColourChanged.
    picker.setColour (juce::Colour (0x80FF0000));
    EXPECT_EQ (picker.getHexField().getText(), "FF0000");
    EXPECT_EQ (changes, before);
}

// A drag outside the wheel clamps the marker to the rim along the line to the pointer. The wheel
// is 190 wide, so centre and radius are 95. The marker stays at 189 or less, inside the pixel
// range, and the colour there is fully saturated.
TEST_F (GeneralSettingsTest, DraggingOutsideTheWheelKeepsTheMarkerOnTheRimTowardThePointer)
{
    ColorPicker picker;
    picker.setColour (juce::Colours::white); // the slider at full brightness
    auto& wheel = picker.getWheel();
    ASSERT_EQ (wheel.getWidth(), 190);
    const auto centre = 95.0;

    juce::Colour picked;
    const auto onPicked = wheel.onColourPicked;
    // The original handler is still called, so the picker takes the colour as it would from a real
    // drag.
    wheel.onColourPicked = [&] (juce::Colour c) { picked = c; onPicked (c); };

    struct Case
    {
        int x, y;
    };
    // 190, 190 is the far corner, about 134 from the centre, so even it lies outside the disc.
    const Case outside[] = { { 95, -400 }, { 1000, 95 }, { 95, 900 }, { -300, 95 }, { 400, -200 }, { -50, 300 }, { 190, 190 } };

    for (const auto& c : outside)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        wheel.mouseDrag (mouseAt (wheel, c.x, c.y));
        const auto m = wheel.getMarker();
        const auto dx = m.x - centre, dy = m.y - centre;

        EXPECT_NEAR (std::hypot (dx, dy), 95.0, 1.5) << "on the rim";
        const auto angleWanted = std::atan2 (c.y - centre, c.x - centre);
        // remainder folds the angle difference into minus pi to pi, so directions on either side
        // of the pi seam still compare as close.
        EXPECT_NEAR (std::remainder (std::atan2 (dy, dx) - angleWanted, 2.0 * juce::MathConstants<double>::pi), 0.0, 0.03);
        EXPECT_LE (m.x, 189);
        EXPECT_LE (m.y, 189);

        EXPECT_EQ (picked, wheel.colourAt (m));
        EXPECT_GT (picked.getSaturation(), 0.97f) << "the rim is fully saturated";
        EXPECT_EQ (picker.getColour(), picked) << "the slider sits at full brightness";
    }

    // Inside the disc the marker is the pointer itself.
    wheel.mouseDown (mouseAt (wheel, 120, 60));
    EXPECT_EQ (wheel.getMarker(), juce::Point<int> (120, 60));
}

// Hue runs clockwise on screen: 0 at the top point 95, 3, 0.25 at the right, 0.5 at the bottom and
// 0.75 at the left. White puts the marker at the centre, so its ring covers none of the sampled
// rim points.
TEST_F (GeneralSettingsTest, WheelPutsRedAboveTheCentreAndTurnsClockwise)
{
    ColorPicker picker;
    picker.setColour (juce::Colours::white); // the marker's ring in the very centre
    auto& wheel = picker.getWheel();
    ASSERT_EQ (wheel.getMarker(), juce::Point<int> (95, 95));
    const auto image = wheel.createComponentSnapshot (wheel.getLocalBounds());

    struct Case
    {
        int x, y;
        float hue;
    };
    const Case cases[] = { { 95, 3, 0.0f }, { 187, 95, 0.25f }, { 95, 187, 0.5f }, { 3, 95, 0.75f } };

    for (const auto& c : cases)
    {
        const auto pixel = image.getPixelAt (c.x, c.y);
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y) + ": " + pixel.toDisplayString (true));
        EXPECT_NEAR (std::remainder (pixel.getHue() - c.hue, 1.0f), 0.0f, 0.02f);
        EXPECT_GT (pixel.getSaturation(), 0.9f);
        EXPECT_EQ (pixel.getAlpha(), 255);
    }

    // Saturation falls toward the centre, and outside the disc the wheel paints nothing.
    EXPECT_EQ (image.getPixelAt (95, 80).getSaturation() < 0.2f, true) << "white toward the centre";
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "transparent outside the disc";

    // setColour places the marker by hue and saturation: red at the top (the
    // float quarter turn leaves x a hair below 95, truncated), half saturated
    // cyan halfway down.
    picker.setColour (juce::Colours::red);
    EXPECT_EQ (wheel.getMarker(), juce::Point<int> (94, 0));
    // 0xFF80FFFF is cyan at about half saturation, so the marker sits half a radius below the
    // centre: 95 plus 47.
    picker.setColour (juce::Colour (0xFF80FFFF));
    EXPECT_NEAR (wheel.getMarker().x, 95, 1);
    EXPECT_NEAR (wheel.getMarker().y, 95 + 95 / 2, 1);
}

TEST_F (GeneralSettingsTest, SliderSetsBrightnessAlongTheWheelColour)
{
    ColorPicker picker;
    auto& slider = picker.getSlider();
    auto changes = 0;
    picker.onColourChanged = [&] { ++changes; };

    picker.setColour (juce::Colour (0xFF800000));
    // Brightness maps to the slider position: 0x80 red gives 128/255.
    EXPECT_NEAR (slider.getPosition(), 128.0f / 255.0f, 1e-6f);
    ASSERT_EQ (slider.getColours().size(), 2);
    EXPECT_EQ (slider.getColours()[0], juce::Colours::black);
    // The gradient runs from black to the wheel's hue at full brightness, here pure red.
    EXPECT_EQ (slider.getColours()[1], juce::Colours::red);

    struct Case
    {
        int x;
        float position;
        juce::uint32 colour;
    };
    // x is clamped to the slider's width: 400 gives 1 and -20 gives 0, while 95 of 190 gives 0.5,
    // about 0x80 red.
    const Case cases[] = { { 400, 1.0f, 0xFFFF0000 }, { -20, 0.0f, 0xFF000000 }, { 95, 0.5f, 0xFF800000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        const auto before = changes;
        slider.mouseDrag (mouseAt (slider, c.x, 30));
        EXPECT_FLOAT_EQ (slider.getPosition(), c.position);
        EXPECT_NEAR ((int) picker.getColour().getRed(), (int) juce::Colour (c.colour).getRed(), 1);
        EXPECT_EQ (picker.getColour().getGreen(), 0);
        // The field follows every slider move, shown without alpha.
        EXPECT_EQ (picker.getHexField().getText(), picker.getColour().toDisplayString (false));
        EXPECT_EQ (changes, before + 1);
    }

    // The thumb, a third of the height wide, ends flush with the right edge.
    slider.setPosition (1.0f);
    EXPECT_EQ (slider.getThumbBounds(), juce::Rectangle<float> (170.0f, 20.0f, 20.0f, 20.0f));
    slider.setPosition (0.5f);
    EXPECT_EQ (slider.getThumbBounds().getX(), 85.0f);
}

// The picker is centred under the colour button and hangs from the label's bottom. At 510 wide,
// the button's centre is 200 plus 25, which is 225, so the picker's x is 225 minus 100, which is
// 125, and its y is 151 plus 27, which is 178. Reset keeps 7 pixels from the button and from the
// right edge, so at 280 wide its width shrinks to 16.
TEST_F (GeneralSettingsTest, LayoutOfThePageAndThePicker)
{
    Session s;
    auto& page = *s.page;

    struct Case
    {
        int w, h;
        juce::Rectangle<int> toggle, label, colourButton, reset, picker;
    };
    const Case cases[] = {
        { 510, 540, { 0, 0, 510, 27 }, { 0, 151, 200, 27 }, { 200, 151, 50, 27 }, { 257, 158, 36, 13 }, { 125, 178, 200, 325 } },
        { 280, 100, { 0, 0, 280, 27 }, { 0, 100, 200, 0 }, { 200, 100, 50, 0 }, { 257, 107, 16, 0 }, { 125, 100, 200, 325 } },
        { 150, 20, { 0, 0, 150, 20 }, { 0, 20, 150, 0 }, { 150, 20, 0, 0 }, { 157, 27, 0, 0 }, { 50, 20, 200, 325 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " by " + juce::String (c.h));
        page.setSize (c.w, c.h);
        EXPECT_EQ (page.getKeepOnTopToggle().getBounds(), c.toggle);
        EXPECT_EQ (page.getColourLabel().getBounds(), c.label);
        EXPECT_EQ (page.getColourButton().getBounds(), c.colourButton);
        EXPECT_EQ (page.getResetButton().getBounds(), c.reset);
        EXPECT_EQ (page.getPicker().getBounds(), c.picker);
    }

    EXPECT_EQ (page.getColourLabel().getText(), "Highlight Color");

    struct PickerCase
    {
        int w, h;
        juce::Rectangle<int> field, wheel, slider;
    };
    // The field is 80 wide and centred: at 200 wide it starts at 60, and at 60 wide at -10. The
    // wheel is a square inset by 5 below the field, and the slider takes the height left below it.
    const PickerCase pickerCases[] = {
        { 200, 325, { 60, 50, 80, 25 }, { 5, 75, 190, 190 }, { 5, 265, 190, 60 } },
        { 200, 60, { 60, 43, 80, 25 }, { 5, 60, 190, 0 }, { 5, 60, 190, 0 } },
        { 60, 400, { -10, 50, 80, 25 }, { 5, 75, 50, 50 }, { 5, 125, 50, 275 } },
    };

    ColorPicker picker;
    // A picker never given a size starts at 200 by 325.
    EXPECT_EQ (picker.getBounds(), juce::Rectangle<int> (0, 0, 200, 325));

    for (const auto& c : pickerCases)
    {
        SCOPED_TRACE (juce::String (c.w) + " by " + juce::String (c.h));
        picker.setSize (c.w, c.h);
        EXPECT_EQ (picker.getHexField().getBounds(), c.field);
        EXPECT_EQ (picker.getWheel().getBounds(), c.wheel);
        EXPECT_EQ (picker.getSlider().getBounds(), c.slider);
    }
}

// The picker paints a swatch in its current colour with a triangle pointing up, surrounded by a
// black veil at alpha 0xBF. The points sample each of the two.
TEST_F (GeneralSettingsTest, PickerPaintsItsCallOutInTheCurrentColour)
{
    ColorPicker picker;
    picker.setColour (juce::Colour (0xFF2040C0));
    const auto image = picker.createComponentSnapshot (picker.getLocalBounds());
    const auto veil = juce::Colours::black.withAlpha ((juce::uint8) 0xBF);

    struct Case
    {
        int x, y;
        bool swatch;
    };
    const Case cases[] = {
        { 100, 25, true },
        { 12, 12, true },
        { 187, 37, true },
        { 100, 3, true }, // the swatch and the triangle's tip
        { 5, 25, false },
        { 195, 25, false },
        { 100, 45, false },
        { 80, 5, false }, // the veil around it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        const auto pixel = image.getPixelAt (c.x, c.y);

        if (c.swatch)
            EXPECT_EQ (pixel, juce::Colour (0xFF2040C0));
        else
            EXPECT_EQ (pixel.getAlpha(), veil.getAlpha());
    }
}

TEST_F (GeneralSettingsTest, AutoTempoIsOffByDefaultAndPublishesOneOrZero)
{
    Session s;
    s.replay();
    auto& toggle = s.page->getAutoTempoToggle();
    EXPECT_EQ (toggle.getButtonText(), "Auto Tempo");
    EXPECT_FALSE (toggle.getToggleState());

    s.recorder.seen.clear();
    click (toggle);
    // Clicks publish the strings "1" and "0", not bools, and store the same text.
    EXPECT_EQ (s.recorder.valuesOf (ValueNames::autoTempo), (std::vector<juce::var> { juce::var ("1") }));
    EXPECT_EQ (s.stored (ValueNames::autoTempo), "1");

    s.recorder.seen.clear();
    click (toggle);
    EXPECT_EQ (s.recorder.valuesOf (ValueNames::autoTempo), (std::vector<juce::var> { juce::var ("0") }));
    EXPECT_EQ (s.stored (ValueNames::autoTempo), "0");

    // A value from elsewhere (the settings file, another page) moves the toggle.
    s.broadcast (ValueNames::autoTempo, "1");
    EXPECT_TRUE (toggle.getToggleState());
    s.broadcast (ValueNames::autoTempo, "0");
    EXPECT_FALSE (toggle.getToggleState());
}

// The tempo range and the bar length: the defaults until the user moves them
// (nothing stored), the range's ends never closer than 20 BPM (the end being
// moved stops), each published and stored, and shown again at the next start.
TEST_F (GeneralSettingsTest, TempoRangeAndBeatsPerBarAreStoredAndShownAtTheNextStart)
{
    {
        Session s;
        s.replay();
        auto& minimum = s.page->getMinimumTempoSlider();
        auto& maximum = s.page->getMaximumTempoSlider();
        auto& bars = s.page->getBeatsPerBarCombo();

        EXPECT_EQ (minimum.getValue(), 60.0);
        EXPECT_EQ (maximum.getValue(), 200.0);
        EXPECT_EQ (bars.getText(), "4");

        // The defaults are only shown, not written, so none of the three keys exists before the
        // user moves a control.
        for (auto* name : { ValueNames::autoTempoMinimum, ValueNames::autoTempoMaximum, ValueNames::beatsPerBar })
            EXPECT_FALSE (Preferences::getInstance()->getUserSettings()->containsKey (name)) << name;

        // The page shows the three controls beside Auto Tempo, above the colour.
        for (juce::Component* c : { (juce::Component*) &minimum, (juce::Component*) &maximum, (juce::Component*) &bars })
        {
            EXPECT_TRUE (c->isVisible());
            EXPECT_TRUE (s.page->getLocalBounds().contains (c->getBounds()));
            EXPECT_GE (c->getY(), s.page->getAutoTempoToggle().getBottom());
            EXPECT_LE (c->getBottom(), s.page->getColourLabel().getY());
        }

        struct Move
        {
            bool minimumSlider;
            double to, shown;
        };
        // Worked through: the minimum goes to 90. The maximum asked for 100 stops at 110, which is
        // 90 plus 20. The minimum asked for 200 stops at 110 minus 20, which is 90. The maximum
        // goes to 160. The minimum asked for 10 stops at 30, the slider's own lower end.
        const Move moves[] = {
            { true, 90.0, 90.0 },
            { false, 100.0, 110.0 }, // stops 20 above the minimum
            { true, 200.0, 90.0 },   // stops 20 below the maximum
            { false, 160.0, 160.0 },
            { true, 10.0, 30.0 }, // the control's own range
        };

        for (const auto& m : moves)
        {
            SCOPED_TRACE (juce::String (m.minimumSlider ? "minimum to " : "maximum to ") + juce::String (m.to));
            auto& slider = m.minimumSlider ? minimum : maximum;
            const auto* name = m.minimumSlider ? ValueNames::autoTempoMinimum : ValueNames::autoTempoMaximum;
            s.recorder.seen.clear();
            // sendNotificationSync runs the page's listener inside this call, so the checks need
            // no pumping.
            slider.setValue (m.to, juce::sendNotificationSync);

            EXPECT_EQ (slider.getValue(), m.shown);
            // Each move publishes once, as the number the slider shows, not the number asked for.
            EXPECT_EQ (s.recorder.valuesOf (name), (std::vector<juce::var> { juce::var (m.shown) }));
            EXPECT_EQ (s.stored (name).getDoubleValue(), m.shown);
        }

        // Set outside the recorded part so the next start can show 85 alongside the maximum of
        // 160.
        minimum.setValue (85.0, juce::sendNotificationSync);
        s.recorder.seen.clear();
        bars.setSelectedId (3, juce::sendNotificationSync);
        // The bar length is published as the integer 3 and stored as its text.
        EXPECT_EQ (s.recorder.valuesOf (ValueNames::beatsPerBar), (std::vector<juce::var> { juce::var (3) }));
        EXPECT_EQ (s.stored (ValueNames::beatsPerBar), "3");
    }

    const auto file = home.settingsFile().loadFileAsString();
    EXPECT_TRUE (file.contains ("name=\"Beats Per Bar\" val=\"3\"")) << file;

    {
        Session next;
        next.replay();
        EXPECT_EQ (next.page->getMinimumTempoSlider().getValue(), 85.0);
        EXPECT_EQ (next.page->getMaximumTempoSlider().getValue(), 160.0);
        EXPECT_EQ (next.page->getBeatsPerBarCombo().getText(), "3");
        // The replay delivers each stored value once and the page does not publish it back.
        EXPECT_EQ (next.recorder.valuesOf (ValueNames::beatsPerBar).size(), 1u) << "the replay itself, not published again";
        EXPECT_EQ (next.recorder.valuesOf (ValueNames::autoTempoMinimum).size(), 1u);
    }

    // A hand-edited file: the page shows the range the engine takes (the
    // minimum gives way to the maximum), and what is no bar length as 4.
    Preferences::deleteInstance();
    // The store was deleted first so the next Session's Preferences reads this file. The minimum
    // of 250 exceeds the maximum of 100, so the page shows 100 minus 20, which is 80. The value 7
    // is not a bar length it offers, so it shows 4.
    home.writeSettings ("<PROPERTIES><VALUE name=\"Auto Tempo Minimum\" val=\"250\"/>"
                        "<VALUE name=\"Auto Tempo Maximum\" val=\"100\"/>"
                        "<VALUE name=\"Beats Per Bar\" val=\"7\"/></PROPERTIES>");
    Session edited;
    edited.replay();
    EXPECT_EQ (edited.page->getMinimumTempoSlider().getValue(), 80.0);
    EXPECT_EQ (edited.page->getMaximumTempoSlider().getValue(), 100.0);
    EXPECT_EQ (edited.page->getBeatsPerBarCombo().getText(), "4");
}
