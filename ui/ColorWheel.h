#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A hue and saturation disc: red straight above the centre, hue growing
    clockwise, white in the middle and full saturation on the rim. A small ring
    marks the picked point; a press or drag outside the disc picks the point
    on the rim in the pointer's direction.

    Threads: [message thread] only.
*/
class ColorWheel final : public juce::Component
{
public:
    // 2 pi and pi / 2 as floats: the hue origin sits a quarter turn before the x axis.
    static constexpr float twoPi = 6.2831855f;
    static constexpr float halfPi = 1.5707964f;

    ColorWheel() = default;

    /** Called with the colour under the marker after every press or drag. */
    std::function<void (juce::Colour)> onColourPicked;

    /** Moves the marker without picking (the picker places it for a colour). */
    void setMarker (juce::Point<int> newMarker);
    juce::Point<int> getMarker() const noexcept { return marker; }

    /** The colour image's pixel at p, transparent black outside it. */
    juce::Colour colourAt (juce::Point<int> p) const { return colourImage.getPixelAt (p.x, p.y); }

    /** The marker's point for the pointer at (x, y): itself inside the disc,
        else the rim point in its direction; kept inside the image. */
    juce::Point<int> markerFor (int x, int y) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent& e) override { pickAt (e.x, e.y); }
    void mouseDrag (const juce::MouseEvent& e) override { pickAt (e.x, e.y); }

private:
    // The disc is drawn once, at the size the wheel has then; a press before
    // the first paint builds it too, so a pick always finds a colour.
    void buildImagesIfNeeded();
    void pickAt (int x, int y);

    juce::Image colourImage, wheelImage;
    juce::Point<int> marker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorWheel)
};
