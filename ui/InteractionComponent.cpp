#include "InteractionComponent.h"

#include "OstraAssets.h"

InteractionComponent::InteractionComponent()
    : gearButton (OstraAssets::gear_svg, (size_t) OstraAssets::gear_svgSize),
      quitButton (OstraAssets::cross_svg, (size_t) OstraAssets::cross_svgSize)
{
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (gearButton);
    addAndMakeVisible (quitButton);
}

void InteractionComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto half = std::min (w, w / 2);

    g.setColour (juce::Colour (0xFFD3D3D3).withAlpha ((juce::uint8) 0xA8));
    g.fillRect (1, 1, std::max (0, half - 2), std::max (0, h - 2));
    g.fillRect (half + 1, 1, std::max (0, w - half - 2), std::max (0, h - 2));
}

void InteractionComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto half = std::min (w, w / 2);
    const auto c = std::min (h / 3, 10);

    gearButton.setBounds (0, c, half, std::max (0, h - 2 * c));
    quitButton.setBounds (half, c, w - half, std::max (0, h - 2 * c));
}
