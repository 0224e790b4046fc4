/*
 * Builds one labelled slider row per offset name and joins the value exchange. A slider move
 * publishes its value by name through sendValue. A value arriving from the exchange is set on the
 * matching slider without notification, so it is not sent out again.
 */
#include "TimingSettingsComponent.h"

const juce::StringArray& TimingSettingsComponent::offsetNames()
{
    // Both the row order and the index getSlider uses come from this list, so rows[i] belongs to
    // names[i].
    static const juce::StringArray names { ValueNames::metronomeOffset, ValueNames::dmxOffset,
                                           ValueNames::oscOutputOffset, ValueNames::midiFeedbackOffset,
                                           ValueNames::midiClockOffset };
    return names;
}

TimingSettingsComponent::TimingSettingsComponent (ValueExchange& exchangeToJoin)
{
    explanation.setText ("Positive is later, negative earlier.",
                         juce::dontSendNotification);
    explanation.setFont (juce::Font (13.0f));
    addAndMakeVisible (explanation);

    for (const auto& name : offsetNames())
    {
        auto* row = rows.add (std::make_unique<Row>());
        row->label.setText (name, juce::dontSendNotification);
        row->slider.setRange (-500.0, 500.0, 1.0);
        row->slider.setValue (0.0, juce::dontSendNotification);
        row->slider.setTextValueSuffix (" ms");
        row->slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 70, 20);
        // The slider is captured by address; each Row lives on the heap in rows and is never
        // removed here.
        row->slider.onValueChange = [this, name, slider = &row->slider] { sendValue (name, slider->getValue()); };
        addAndMakeVisible (row->label);
        addAndMakeVisible (row->slider);
    }

    exchangeToJoin.join (*this);
}

juce::Slider* TimingSettingsComponent::getSlider (const juce::String& valueName) noexcept
{
    const auto index = offsetNames().indexOf (valueName);
    // A name not in the list gives index -1 and so null, which valueChanged ignores.
    return index >= 0 ? &rows[index]->slider : nullptr;
}

void TimingSettingsComponent::valueChanged (juce::String name, juce::var value)
{
    // The exchange has already made the value fit; an equal one ends the echo here.
    if (auto* slider = getSlider (name); slider != nullptr && (double) value != slider->getValue())
        slider->setValue ((double) value, juce::dontSendNotification);
}

void TimingSettingsComponent::resized()
{
    auto area = getLocalBounds();
    explanation.setBounds (area.removeFromTop (40));

    for (auto* row : rows)
    {
        // Each row takes 30 pixels plus an 8-pixel gap below a 40-pixel explanation, so five rows
        // end at 40 + 5 × 38 = 230.
        auto line = area.removeFromTop (30);
        row->label.setBounds (line.removeFromLeft (200));
        row->slider.setBounds (line);
        area.removeFromTop (8);
    }
}
