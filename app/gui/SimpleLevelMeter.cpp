/*
 * Draws the audio device manager's input level as a row of segments, sampling it every intervalMs
 * on the message thread's timer. While the meter is showing, each tick reads the level and
 * repaints; while hidden, the stored level is set to 0. paint turns the level into a count of lit
 * segments through litSegments.
 */
#include "SimpleLevelMeter.h"

#include <cmath>

SimpleLevelMeter::SimpleLevelMeter (juce::AudioDeviceManager& dm)
    : deviceManager (dm),
      levelSource (dm.getInputLevelGetter())
{
    startTimer (intervalMs);
}

SimpleLevelMeter::~SimpleLevelMeter()
{
    stopTimer();
}

int SimpleLevelMeter::litSegments (double level) noexcept
{
    // The cube root lifts quiet input into view; exp (ln (0) / 3) is 0.
    const auto shown = std::exp (std::log (level) / 3.0);

    // Any comparison with NaN is false, so this returns 0 for a level of 0 and also for a negative
    // or NaN level; for example, a level of 0.125 gives shown 0.5, which lights 32 of 64 segments.
    if (! (shown > 0.0))
        return 0;

    return (int) std::round (shown * numSegments);
}

void SimpleLevelMeter::timerCallback()
{
    if (isShowing())
    {
        level = levelSource != nullptr ? levelSource->getCurrentLevel() : 0.0;
        repaint();
    }
    else
    {
        level = 0.0;
    }
}

void SimpleLevelMeter::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (lf.findColour (juce::ResizableWindow::backgroundColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 1.5f);

    const auto lit = litSegments (level);
    // Each segment has a slot s wide inside a 1-pixel border; the bar fills the middle half of its
    // slot, starting a quarter of the way in.
    const auto s = (w - 2.0f) / (float) numSegments;
    const auto segmentColour = lf.findColour (juce::Slider::backgroundColourId);

    for (int i = 0; i < numSegments; ++i)
    {
        if (i < lit)
            g.setColour (i == numSegments - 1 ? juce::Colour (0xffff0000) : segmentColour);
        else
            g.setColour (segmentColour.withAlpha ((juce::uint8) 0x80));

        g.fillRoundedRectangle (1.0f + (float) i * s + s / 4.0f, 1.0f, s / 2.0f, h - 2.0f, s / 10.0f);
    }
}
