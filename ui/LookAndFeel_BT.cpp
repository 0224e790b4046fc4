/*
 * Builds the application's look and feel: a colour table derived from one main colour, embedded
 * typefaces for text and the tempo display, and flat button drawing. The constructor sets the
 * colours that never change and then calls setMainColour, which blends the main colour into each
 * grey; applyMainColour later reruns it on the default look and feel and on a component's own one.
 * getTypefaceForFont sends fonts named textTypefaceName or the default sans name to
 * textTypefaceFor, so text fonts come from the embedded cuts.
 */
#include "LookAndFeel_BT.h"

#include "OstraAssets.h"
#include "ValueExchange.h"

LookAndFeel_BT::LookAndFeel_BT (juce::Colour mainColour)
{
    // Both the global default and this instance get the name, so fonts that ask for the default
    // sans name are also looked up under textTypefaceName.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (textTypefaceName);
    setDefaultSansSerifTypefaceName (textTypefaceName);

    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::black);

    // Called from a constructor, this runs LookAndFeel_BT's own setMainColour even for a subclass,
    // because C++ dispatches to the class under construction; subclasses call it again in their
    // own constructors.
    setMainColour (mainColour);

    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xFF373535));
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::Slider::trackColourId, juce::Colour (0xFF848484));
}

LookAndFeel_BT::~LookAndFeel_BT() = default;

juce::Colour LookAndFeel_BT::storedMainColour (const juce::PropertiesFile* settings)
{
    // A null file, a missing key or an empty value fall through to the default; otherwise the text
    // is parsed as hex, so "FF102030" gives the colour 0xFF102030.
    if (settings != nullptr)
        if (const auto text = settings->getValue (ValueNames::mainColor); text.isNotEmpty())
            return juce::Colour ((juce::uint32) text.getHexValue32());

    return juce::Colour (defaultMainColour);
}

void LookAndFeel_BT::setMainColour (juce::Colour m)
{
    using namespace OstraColourIds;

    setColour (mainColourId, m);
    // With p = 0.98 only 2% of the main colour is left, so backgrounds stay close to the grey but
    // tinted.
    setColour (juce::ResizableWindow::backgroundColourId, mix (m, 0xFF242424, 0.98f));
    setColour (juce::Label::backgroundColourId, mix (m, 0xFF242424, 0.98f));
    setColour (beatFrameColourId, mix (m, 0xFF3D3D3D, 0.97f));
    setColour (beatFlashColourId, mix (m, 0xFF888888, 0.97f));
    setColour (panelBackgroundColourId, mix (m, 0xFF2C2C2C, 0.97f));
    setColour (juce::TextButton::buttonColourId, mix (m, 0xFF393938, 0.96f));
    setColour (juce::TextButton::buttonOnColourId, mix (m, 0xFF808080, 0.96f));
    // These read back the button colours set just above, so they must stay after those two lines.
    setColour (svgButtonColourId, findColour (juce::TextButton::buttonColourId));
    setColour (svgButtonOnColourId, findColour (juce::TextButton::buttonOnColourId));
    setColour (levelMeterFillColourId, mix (m, 0xFFAFACAB, 0.97f));
    setColour (levelMeterBackgroundColourId, mix (m, 0xFF767372, 0.97f));
}

juce::Typeface::Ptr LookAndFeel_BT::textTypefaceFor (int styleFlags)
{
    // A fresh typeface per request, as the font cache keeps what it needs.
    switch (styleFlags)
    {
        case juce::Font::bold:
            return juce::Typeface::createSystemTypefaceFor (OstraAssets::texgyreadventorbold_otf,
                                                            (size_t) OstraAssets::texgyreadventorbold_otfSize);
        case juce::Font::italic:
            return juce::Typeface::createSystemTypefaceFor (OstraAssets::texgyreadventoritalic_otf,
                                                            (size_t) OstraAssets::texgyreadventoritalic_otfSize);
        case juce::Font::bold | juce::Font::italic:
            return juce::Typeface::createSystemTypefaceFor (OstraAssets::texgyreadventorbolditalic_otf,
                                                            (size_t) OstraAssets::texgyreadventorbolditalic_otfSize);
        default:
            return juce::Typeface::createSystemTypefaceFor (OstraAssets::texgyreadventorregular_otf,
                                                            (size_t) OstraAssets::texgyreadventorregular_otfSize);
    }
}

juce::Font LookAndFeel_BT::sevenSegmentFont (float height)
{
    // Built once on the first call and shared by every later font, whatever its height.
    static const auto typeface = juce::Typeface::createSystemTypefaceFor (OstraAssets::DSEG7ClassicRegular_ttf,
                                                                          (size_t) OstraAssets::DSEG7ClassicRegular_ttfSize);
    return juce::Font (typeface).withHeight (height);
}

juce::Typeface::Ptr LookAndFeel_BT::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();

    if (name == textTypefaceName || name == juce::Font::getDefaultSansSerifFontName())
        return textTypefaceFor (font.getStyleFlags());

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Colour LookAndFeel_BT::scaledRgb (juce::Colour c, double f)
{
    return juce::Colour ((juce::uint8) (c.getRed() * f), (juce::uint8) (c.getGreen() * f),
                         (juce::uint8) (c.getBlue() * f), c.getAlpha());
}

void LookAndFeel_BT::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                           bool highlighted, bool down)
{
    auto colour = backgroundColour;

    // A press takes precedence over hover; the fill covers the whole bounds, with no rounding or
    // outline.
    if (down)
        colour = colour.contrasting (0.2f);
    else if (highlighted)
        colour = colour.contrasting (0.05f);

    g.setColour (colour);
    g.fillRect (button.getLocalBounds());
}

juce::Font LookAndFeel_BT::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button height, so a 30 px button gets a 15 px font.
    return juce::Font ((float) buttonHeight * 0.5f);
}

void LookAndFeel_BT::applyMainColour (juce::Component* target, juce::Colour colour)
{
    auto* application = dynamic_cast<LookAndFeel_BT*> (&juce::LookAndFeel::getDefaultLookAndFeel());

    // Skipped when the default look and feel is not a LookAndFeel_BT.
    if (application != nullptr)
        application->setMainColour (colour);

    // A null target only updates the default; the test below also skips a target whose look and
    // feel is the default, already updated above.
    if (target == nullptr)
        return;

    // The target's own look and feel, else its nearest parent's, else the default.
    if (auto* own = dynamic_cast<LookAndFeel_BT*> (&target->getLookAndFeel()); own != nullptr && own != application)
        own->setMainColour (colour);

    target->repaint();
}
