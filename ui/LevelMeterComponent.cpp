/*
 * Stores an input level and paints the meter's left part filled to the level's cube root and the
 * rest in the background colour. Both colours come from findColour with the OstraColourIds ids.
 */
#include "LevelMeterComponent.h"

#include "LookAndFeel_BT.h"

#include <cmath>

LevelMeterComponent::LevelMeterComponent()
{
    setInterceptsMouseClicks (false, false);
}

void LevelMeterComponent::setLevel (float newLevel)
{
    // NaN != NaN, so a NaN is always taken as a change.
    if (newLevel != level)
    {
        level = newLevel;
        repaint();
    }
}

float LevelMeterComponent::fillWidth (float level, float w) noexcept
{
    // Zero, negative values and NaN all give an empty meter, since NaN fails the > test.
    if (! (level > 0.0f))
        return 0.0f;

    // exp(log(x) / 3) is the cube root: a level of 0.001 fills 10 % of the width, and levels above
    // 1 fill all of it.
    return std::exp (std::log (std::min (1.0f, level)) / 3.0f) * w;
}

void LevelMeterComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto x = fillWidth (level, w);

    g.setColour (findColour (OstraColourIds::levelMeterFillColourId));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, x, h));
    g.setColour (findColour (OstraColourIds::levelMeterBackgroundColourId));
    g.fillRect (juce::Rectangle<float> (x, 0.0f, w - x, h));
}
