#include "ArtNetSettingsComponent.h"

const char* const ArtNetSettingsComponent::text =
    "Well since this feature is still under development, everything is hardcoded. "
    "Ostra is broadcasting to the entire 2.x.x.x range, Universe 199, channel 1. "
    "If you'd like that to be something else, tough titties...";

void ArtNetSettingsComponent::paint (juce::Graphics& g)
{
    // No background of its own: the preferences window shows through.
    g.setColour (findColour (juce::TextButton::textColourOnId));
    g.setFont (juce::Font (18.0f, juce::Font::bold));

    // Word-wrapped to the page width from the top-left corner; the clip cuts
    // off whatever runs past the bottom edge.
    g.drawMultiLineText (juce::String (text), 0, juce::roundToInt (g.getCurrentFont().getAscent()), getWidth());
}
