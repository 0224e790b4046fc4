#pragma once

#include "ValueExchange.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Timing" page of the preferences window: for each beat output, a delay
    in milliseconds from -500 to +500 (0 by default) that moves that output
    and only that one: later when positive, earlier (from the beat clock's
    prediction) when negative.

    Every row publishes its value and follows it when it comes back from the
    exchange.

    Threads: [message thread] only, like every broadcast of the exchange.
*/
class TimingSettingsComponent final : public juce::Component,
                                      public ValueExchange::Participant
{
public:
    /** Joins the exchange. */
    explicit TimingSettingsComponent (ValueExchange& exchangeToJoin);

    /** The value names of the rows, in page order. */
    static const juce::StringArray& offsetNames();

    /** The slider of a value name's row, or null. */
    juce::Slider* getSlider (const juce::String& valueName) noexcept;

    void resized() override;
    void valueChanged (juce::String name, juce::var value) override;

private:
    struct Row
    {
        juce::Label label;
        juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    };

    juce::Label explanation;
    juce::OwnedArray<Row> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimingSettingsComponent)
};
