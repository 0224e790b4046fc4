/*
 * Renders a hue and saturation disc once into a square colour image and a copy clipped to the
 * disc. Pointer presses map to a marker point pulled onto the rim when outside, and report the
 * colour image's pixel there.
 */
#include "ColorWheel.h"

#include <cmath>

void ColorWheel::setMarker (juce::Point<int> newMarker)
{
    marker = newMarker;
    repaint();
}

void ColorWheel::buildImagesIfNeeded()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // At zero size nothing is built, so a later paint or pick tries again.
    if (colourImage.isValid() || w <= 0 || h <= 0)
        return;

    colourImage = juce::Image (juce::Image::RGB, w, h, false);

    {
        const juce::Image::BitmapData pixels (colourImage, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // A pixel straight above the centre has angle -pi/2 and hue 0. One to the right
                // has angle 0 and hue 0.25. One below has hue 0.5.
                const auto dx = (float) (x - w / 2);
                const auto dy = (float) (y - h / 2);
                const auto angle = std::atan2 (dy, dx);
                const auto dist = std::sqrt (dx * dx + dy * dy);
                const auto hue = (angle + halfPi) / twoPi;
                // Saturation grows with distance to reach 1 at half the width; corners beyond the
                // rim stay at 1.
                const auto saturation = std::min (1.0f, dist / ((float) w * 0.5f));

                pixels.setPixelColour (x, y, juce::Colour (hue, saturation, 1.0f, (juce::uint8) 255));
            }
        }
    }

    // Only the disc is copied onto a transparent image. The full colour image stays for colourAt,
    // so rim points always have a colour.
    wheelImage = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (wheelImage);
    juce::Path disc;
    disc.addEllipse (0.0f, 0.0f, (float) w, (float) h);
    g.reduceClipRegion (disc);
    g.drawImageAt (colourImage, 0, 0);
}

void ColorWheel::paint (juce::Graphics& g)
{
    buildImagesIfNeeded();

    if (wheelImage.isValid())
        g.drawImageAt (wheelImage, 0, 0);

    // A fully contrasting ring stays visible on any hue.
    g.setColour (colourAt (marker).contrasting (1.0f));
    g.drawEllipse ((float) marker.x - 5.0f, (float) marker.y - 5.0f, 10.0f, 10.0f, 1.0f);
}

juce::Point<int> ColorWheel::markerFor (int x, int y) const
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto dx = (float) (x - w / 2);
    const auto dy = (float) (y - h / 2);
    const auto dist = std::sqrt (dx * dx + dy * dy);
    const auto r = (float) w * 0.5f;

    // A pointer outside the disc is scaled back onto the rim. With w = h = 200 and the pointer at
    // (250, 100), r / dist = 100 / 150 gives x = 200.
    if (dist > r)
    {
        x = (int) (r / dist * dx + (float) (w / 2));
        y = (int) (r / dist * dy + (float) (h / 2));
    }

    // A rim point can land one past the last pixel, as x = 200 does above, so it is clamped to
    // 199.
    return { std::min (x, colourImage.getWidth() - 1), std::min (y, colourImage.getHeight() - 1) };
}

void ColorWheel::pickAt (int x, int y)
{
    buildImagesIfNeeded();
    setMarker (markerFor (x, y));

    if (onColourPicked)
        onColourPicked (colourAt (marker));
}
