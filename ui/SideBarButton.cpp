/*
 * Paints a side-bar page button as a filled bar. The toggle state picks the tick or button colour,
 * a press darkens it through LookAndFeel_BT::scaledRgb, and hovering shifts it slightly by
 * contrast. The page name is then drawn in bold, left-aligned after a 20-pixel indent.
 */
#include "SideBarButton.h"

#include "LookAndFeel_BT.h"

SideBarButton::SideBarButton (const juce::String& pageName)
    : juce::Button ("SideBarButton")
{
    setButtonText (pageName);
}

void SideBarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    auto background = findColour (on ? (int) juce::ToggleButton::tickColourId : (int) juce::TextButton::buttonColourId);

    if (down)
        background = LookAndFeel_BT::scaledRgb (background, 0.9090909);

    if (highlighted)
        background = background.contrasting (0.05f);

    g.setColour (background);
    g.fillRect (getLocalBounds());

    // The font height follows the button, so a 30-pixel bar gets 15-point text.
    auto font = juce::Font ((float) getHeight() * 0.5f, juce::Font::bold);
    font.setHorizontalScale (0.85f);
    font.setExtraKerningFactor (0.02f);
    g.setFont (font);

    const auto* parent = getParentComponent();
    // The text is drawn at half alpha when this button or its direct parent is disabled.
    const auto enabled = isEnabled() && (parent == nullptr || parent->isEnabled());
    auto textColour = findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);

    if (! enabled)
        textColour = textColour.withMultipliedAlpha (0.5f);

    g.setColour (textColour);

    // Below 21 pixels wide nothing is left after the 20-pixel indent, so no text is drawn.
    if (getWidth() >= 21)
        g.drawText (getButtonText(), 20, 0, getWidth() - 20, getHeight(), juce::Justification::centredLeft, false);
}
