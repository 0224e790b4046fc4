/*
 * Keeps a colour list, a left-to-right gradient built from it over the current width, and a
 * position from 0 to 1. paint draws a 5 px rounded bar with that gradient and a thumb filled with
 * the colour under the position. resized rebuilds the gradient's end points and re-adds the
 * colours, while setColours only re-adds them. Colours set before the first layout are therefore
 * stretched once the width is known.
 */
#include "GradientSlider.h"

void GradientSlider::setColours (juce::Array<juce::Colour> newColours)
{
    colours = std::move (newColours);
    applyColours();
}

void GradientSlider::applyColours()
{
    gradient.clearColours();
    const auto n = colours.size();

    for (int j = 0; j < n; ++j)
        gradient.addColour (n > 1 ? (double) j / (double) (n - 1) : 0.0, colours.getReference (j));
}

void GradientSlider::setPosition (float newPosition)
{
    position = juce::jlimit (0.0f, 1.0f, newPosition);
    repaint();
}

juce::Colour GradientSlider::getColourAtPosition() const
{
    // The framework's gradient has no answer without a colour.
    if (colours.isEmpty())
        return {};

    return gradient.getColourAtPosition ((double) position);
}

juce::Rectangle<float> GradientSlider::getThumbBounds() const
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto d = height / 3.0f;
    // This reduces to max(w − d, 0) × position, so the thumb's left edge travels from 0 to w − d.
    // For a 200 × 30 slider, d is 10 and position 0.5 puts the thumb at x 95.
    const auto x = (std::max (width - d / 2.0f, d / 2.0f) - d / 2.0f) * position;

    return { x, height * 0.5f - d / 2.0f, d, d };
}

void GradientSlider::resized()
{
    gradient = juce::ColourGradient();
    gradient.point1 = { 0.0f, 0.0f };
    gradient.point2 = { (float) getWidth(), 0.0f };
    gradient.isRadial = false;
    applyColours();
}

void GradientSlider::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    if (colours.isEmpty())
        return;

    g.setGradientFill (gradient);
    g.fillRoundedRectangle (0.0f, (height - 5.0f) * 0.5f, width, 5.0f, 2.5f);

    g.setColour (getColourAtPosition());
    g.fillEllipse (getThumbBounds());
}

void GradientSlider::moveTo (float x)
{
    // A slider with no width has nowhere to go but its start.
    const auto width = (float) getWidth();
    // A press at x 50 on a 200 px slider gives position 0.25; presses outside the bar clamp to 0
    // or 1.
    position = width > 0.0f ? juce::jlimit (0.0f, 1.0f, x / width) : 0.0f;
    repaint();

    if (onPositionChanged)
        onPositionChanged();
}
