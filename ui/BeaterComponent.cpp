/*
 * Draws a frame that flashes once per beat, fading as the beat goes on. setBeatPosition turns the
 * position within the bar into a flash strength and repaints. On the first frame of each rising
 * flash it copies the state last given to setTrackingState, and that copy picks the flash colour.
 * getFrameColour blends the frame colour towards that flash colour. paint then fills the frame,
 * draws its border, covers the middle with the panel colour and draws both diagonals.
 */
#include "BeaterComponent.h"

#include "LookAndFeel_BT.h"

#include <cmath>

BeaterComponent::BeaterComponent()
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
}

void BeaterComponent::setBeatPosition (float barPosition)
{
    const auto frac = std::fmod (barPosition, 1.0f);
    // The flash decays quadratically, from 1.618 at the start of a beat (frac 0) to 0.40 halfway
    // through (frac 0.5). Blends of 1 or more give the full flash colour, so it holds until frac
    // is about 0.21.
    flashAmount = (1.0f - frac) * (1.0f - frac) * 1.618f;

    // A rising flash means a new beat began: its colour is chosen now and kept
    // while it fades, even if the tracker changes its mind mid-beat.
    if (flashAmount > previousFlashAmount)
        latchedState = currentState;

    previousFlashAmount = flashAmount;
    repaint();
}

juce::Colour BeaterComponent::getFrameColour() const
{
    // Latched states 1 and 2 flash in the main colour; every other state uses the beat-flash
    // colour.
    const auto flash = findColour (latchedState == 1 || latchedState == 2 ? OstraColourIds::mainColourId
                                                                          : OstraColourIds::beatFlashColourId);
    return findColour (OstraColourIds::beatFrameColourId).interpolatedWith (flash, flashAmount);
}

void BeaterComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto frame = getFrameColour();
    // The border is 0.25% of the width and at least 1 pixel, e.g. 2 pixels at w = 800.
    const auto d = (int) std::max (1.0, w * 0.0025);

    g.setColour (frame);
    g.fillRect (getLocalBounds());

    g.setColour (LookAndFeel_BT::scaledRgb (frame, 0.9090909));
    g.drawRect (getLocalBounds().toFloat(), (float) d);

    // The inset is a sixth of each side less the border, e.g. w = 600, d = 1 gives ix = 99 and a
    // panel 402 wide.
    const auto ix = (int) (w * 0.16666667) - d;
    const auto iy = (int) (h * 0.16666667) - d;
    const auto panel = findColour (OstraColourIds::panelBackgroundColourId);
    g.setColour (panel);
    g.fillRect (ix, iy, std::max (0, w - 2 * ix), std::max (0, h - 2 * iy));

    const auto thickness = (float) w * 0.022f;
    // Still in the panel colour, so the diagonals cut the ring into four segments.
    g.drawLine (0.0f, 0.0f, (float) w, (float) h, thickness);
    g.drawLine ((float) w, 0.0f, 0.0f, (float) h, thickness);
}
