/*
 * Draws dialog buttons as bare text with no background. A button joined to a neighbour on its
 * right gets a short white vertical line at its right edge. Text is set in an embedded bold
 * typeface that stands in for the name "Verdana".
 */
#include "FlatButtonLookAndFeel.h"

#include "OstraAssets.h"

FlatButtonLookAndFeel::FlatButtonLookAndFeel()
{
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
}

void FlatButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    if (! button.isConnectedOnRight())
        return;

    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    g.setColour (juce::Colours::white);
    // The line covers the middle quarter of the height; for a 40 px button it runs from y 15 to y
    // 25.
    g.drawLine (w, h * 0.375f, w, h * 0.625f);
}

juce::Font FlatButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Fonts resolve their typeface through the default look and feel, which
    // knows no "Verdana": hand the button the typeface itself.
    const auto height = std::min ((float) buttonHeight * 0.6f, 15.0f);
    // The height is 60 % of the button's, capped at 15: 20 px gives 12, 30 px gives 15.
    return juce::Font (getTypefaceForFont (juce::Font ("Verdana", "Bold", height))).withHeight (height);
}

juce::Typeface::Ptr FlatButtonLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Any other typeface name falls through to the LookAndFeel_V4 lookup.
    if (font.getTypefaceName() == "Verdana")
        return juce::Typeface::createSystemTypefaceFor (OstraAssets::DejaVuSansBold_ttf,
                                                        (size_t) OstraAssets::DejaVuSansBold_ttfSize);

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}
