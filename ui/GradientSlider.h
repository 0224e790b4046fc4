#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A thin horizontal gradient bar with a round thumb: the brightness slider of
    the colour picker. Its colours spread evenly from left to right.

    Threads: [message thread] only.
*/
class GradientSlider final : public juce::Component
{
public:
    GradientSlider() = default;

    /** Called after a mouse press, drag or release moved the position. */
    std::function<void()> onPositionChanged;

    /** Colour j of n sits at j / (n - 1) along the bar. */
    void setColours (juce::Array<juce::Colour> newColours);
    const juce::Array<juce::Colour>& getColours() const noexcept { return colours; }

    /** 0 (left) to 1 (right); does not call onPositionChanged. */
    void setPosition (float newPosition);
    float getPosition() const noexcept { return position; }

    /** The gradient's colour under the thumb. */
    juce::Colour getColourAtPosition() const;

    /** Where the thumb is drawn: its left edge and top, and its diameter. */
    juce::Rectangle<float> getThumbBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override { moveTo (e.position.x); }
    void mouseDrag (const juce::MouseEvent& e) override { moveTo (e.position.x); }
    void mouseUp (const juce::MouseEvent& e) override { moveTo (e.position.x); }

private:
    void moveTo (float x);
    void applyColours();

    juce::Array<juce::Colour> colours;
    juce::ColourGradient gradient;
    float position = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GradientSlider)
};
