#pragma once

#include "ColorPicker.h"
#include "SvgButton.h"

#include "ValueExchange.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "General" page of the preferences window: "Keep On Top", "Auto Tempo"
    (published as "1" or "0") with its tempo range ("Auto Tempo Minimum" and
    "Auto Tempo Maximum", in BPM), "Beats Per Bar" (4 or 3) and the main
    colour of the interface.

    The range's two controls never come closer than ValueLimits::autoTempoSpan:
    the one being moved stops there. Values from the exchange are shown as the
    engine takes them (ValueLimits::autoTempoRange).

    The page publishes both settings and follows them when they come back from
    the exchange. While the picker is open every change recolours the whole
    interface at once; the colour is published (and so stored) only when the
    picker closes, or when the reset button restores the default.

    Threads: [message thread] only, like every broadcast of the exchange.
*/
class GeneralSettingsComponent final : public juce::Component,
                                       public ValueExchange::Participant
{
public:
    /** Joins the exchange, the one of the settings store unless told otherwise. */
    explicit GeneralSettingsComponent (ValueExchange& exchangeToJoin);

    /** The "MainColor" text for a colour: lowercase hexadecimal ARGB without leading zeros. */
    static juce::String mainColourText (juce::Colour c);

    juce::ToggleButton& getKeepOnTopToggle() noexcept { return keepOnTopToggle; }
    juce::ToggleButton& getAutoTempoToggle() noexcept { return autoTempoToggle; }
    juce::Slider& getMinimumTempoSlider() noexcept { return minimumTempoSlider; }
    juce::Slider& getMaximumTempoSlider() noexcept { return maximumTempoSlider; }
    juce::ComboBox& getBeatsPerBarCombo() noexcept { return beatsPerBarCombo; }
    juce::Label& getColourLabel() noexcept { return colourLabel; }
    ColorButton& getColourButton() noexcept { return colourButton; }
    ColorPicker& getPicker() noexcept { return picker; }
    SvgButton& getResetButton() noexcept { return resetButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void valueChanged (juce::String name, juce::var value) override;

private:
    void colourButtonClicked();
    void pickerColourChanged();
    void updateResetButton();
    void tempoSliderMoved (bool minimum);
    void showTempoRange();

    juce::ToggleButton keepOnTopToggle;
    juce::ToggleButton autoTempoToggle;
    juce::Label autoTempoExplanation;
    juce::Label tempoRangeLabel, tempoRangeTo;
    juce::Slider minimumTempoSlider { juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft };
    juce::Slider maximumTempoSlider { juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft };
    juce::Label beatsPerBarLabel;
    juce::ComboBox beatsPerBarCombo;

    // The range's ends as they last came from the exchange.
    double storedMinimum, storedMaximum;
    juce::Label colourLabel;
    ColorButton colourButton;
    ColorPicker picker;
    SvgButton resetButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneralSettingsComponent)
};
