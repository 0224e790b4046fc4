#pragma once

#include "ColorWheel.h"
#include "GradientSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A swatch button that shows one colour; it starts in the main colour of the
    default look and feel.

    Threads: [message thread] only.
*/
class ColorButton final : public juce::Button
{
public:
    ColorButton();

    using juce::Button::setColour;
    void setColour (juce::Colour newColour);
    juce::Colour getColour() const noexcept { return colour; }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Colour colour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorButton)
};

/** The pop-over colour picker: a call-out swatch in the current colour, an
    editable RRGGBB field, a hue and saturation wheel and a brightness slider.

    Every change made by the user goes to onColourChanged; setColour from the
    program does not.

    Threads: [message thread] only.
*/
class ColorPicker final : public juce::Component
{
public:
    static constexpr int pickerWidth = 200, pickerHeight = 325;

    ColorPicker();

    /** Called after the user changed the colour in the field, the wheel or the slider. */
    std::function<void()> onColourChanged;

    /** Shows c in the field, the wheel and the slider without calling onColourChanged. */
    using juce::Component::setColour;
    void setColour (juce::Colour c);
    juce::Colour getColour() const noexcept { return colour; }

    juce::Label& getHexField() noexcept { return hexField; }
    ColorWheel& getWheel() noexcept { return wheel; }
    GradientSlider& getSlider() noexcept { return slider; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void hexFieldEdited();
    void wheelPicked (juce::Colour picked);
    void sliderMoved();
    void takeSliderColour();

    juce::Colour colour { 0u };
    juce::Label hexField;
    ColorWheel wheel;
    GradientSlider slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorPicker)
};
