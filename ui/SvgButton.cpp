/*
 * Draws an icon button by filling an outline taken from SVG data, scaled to fit the bounds with
 * its proportions kept. A second outline can stand in while the button is toggled on. The colour
 * comes from getIconColour and is lightened on hover. Drags go to onDrag after the base button has
 * handled them.
 */
#include "SvgButton.h"

#include "LookAndFeel_BT.h"

juce::Path SvgButton::outlineOf (const void* svgData, size_t svgSize)
{
    // Data that can't be parsed gives an empty path, so the button paints nothing rather than
    // failing.
    if (auto drawable = juce::Drawable::createFromImageData (svgData, svgSize))
        return drawable->getOutlineAsPath();

    return {};
}

SvgButton::SvgButton (const void* svgData, size_t svgSize)
    : juce::Button ({}),
      outline (outlineOf (svgData, svgSize))
{
}

void SvgButton::setToggledOutline (const void* svgData, size_t svgSize)
{
    toggledOutline = outlineOf (svgData, svgSize);
    repaint();
}

juce::Colour SvgButton::getIconColour (bool down) const
{
    const auto* parent = getParentComponent();
    const auto enabled = isEnabled() && (parent == nullptr || parent->isEnabled());

    if (! enabled)
        return LookAndFeel_BT::scaledRgb (findColour (OstraColourIds::svgButtonColourId), 0.71428573);

    // A button whose clicks don't toggle shows the on colour only while held; a toggling button
    // shows it from its state.
    if (getToggleState() || (down && ! getClickingTogglesState()))
        return findColour (OstraColourIds::svgButtonOnColourId);

    return findColour (OstraColourIds::svgButtonColourId);
}

void SvgButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& path = getToggleState() && ! toggledOutline.isEmpty() ? toggledOutline : outline;
    auto colour = getIconColour (down);

    if (highlighted)
    {
        // Moves each channel toward 255 by shrinking its distance: a red of 145 is 110 away, 110 ×
        // 0.9090909 ≈ 100, so it becomes 155; alpha is kept.
        const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255.0 - (255 - c) * 0.9090909); };
        colour = juce::Colour (lighten (colour.getRed()), lighten (colour.getGreen()), lighten (colour.getBlue()),
                               colour.getAlpha());
    }

    g.setColour (colour);
    g.fillPath (path, path.getTransformToScaleToFit (getLocalBounds().toFloat(), true));
}

void SvgButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::Button::mouseDrag (e);

    if (onDrag)
        onDrag (e);
}
