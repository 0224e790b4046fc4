/*
 * Builds the OSC page. The output toggle and the three text rows publish through sendValue, and
 * valueChanged shows each value as it arrives. Ports arrive as numbers and are shown as
 * whole-number text. The input status line comes from a function given by setInputStatusSource. It
 * is checked again whenever that function is set and whenever an input port value arrives.
 */
#include "OscSettingsComponent.h"

OscSettingsComponent::OscSettingsComponent (ValueExchange& exchangeToJoin)
{
    outputToggle.onClick = [this] { sendValue (ValueNames::oscOutput, outputToggle.getToggleState()); };

    outputExplanation.setText ("At every beat /ostra/beat (int, its place in the bar from 1), on every bar's first beat "
                               "/ostra/bar (int 1), and /ostra/bpm (float) whenever the tempo changes. "
                               "The input takes /tap, /resync, /double and /half with the argument 1.");
    inputStatus.setFont (juce::Font (13.0f));

    addAndMakeVisible (outputToggle);

    for (auto* row : { &hostRow, &portRow, &inputPortRow })
    {
        // Each row publishes its raw text under its own value name.
        row->onEdited = [this, row] (const juce::String& text) { sendValue (row->getValueName(), text); };
        addAndMakeVisible (row);
    }

    addAndMakeVisible (outputExplanation);
    addAndMakeVisible (inputStatus);
    // The exchange is joined last, after every control's handler is set.
    exchangeToJoin.join (*this);
}

void OscSettingsComponent::setInputStatusSource (std::function<bool()> isReceiving)
{
    inputReceiving = std::move (isReceiving);
    updateInputStatus();
}

void OscSettingsComponent::updateInputStatus()
{
    // Without a status source the line stays empty.
    if (! inputReceiving)
        inputStatus.setText ({}, juce::dontSendNotification);
    else
        inputStatus.setText (inputReceiving() ? "Listening." : "Not listening: the port is taken by another program.",
                             juce::dontSendNotification);
}

void OscSettingsComponent::valueChanged (juce::String name, juce::var value)
{
    if (name == ValueNames::oscOutput)
        outputToggle.setToggleState ((bool) value, juce::dontSendNotification);
    else if (name == ValueNames::oscOutputHost)
        hostRow.setValueText (value.toString());
    else if (name == ValueNames::oscOutputPort)
        portRow.setValueText (juce::String ((int) (double) value));
    else if (name == ValueNames::oscInputPort)
    {
        inputPortRow.setValueText (juce::String ((int) (double) value));
        // A new input port may have been bound or refused, so the status is checked again.
        updateInputStatus();
    }
}

void OscSettingsComponent::resized()
{
    // The layout stacks 27 for the toggle, a 6 gap, two rows of 27 with a 5 gap each, 60 for the
    // explanation, a 10 gap, 27 for the input row and 22 for the status: 216 pixels in all.
    auto area = getLocalBounds();

    outputToggle.setBounds (area.removeFromTop (27));
    area.removeFromTop (6);

    for (auto* row : { &hostRow, &portRow })
    {
        row->setBounds (area.removeFromTop (27));
        area.removeFromTop (5);
    }

    outputExplanation.setBounds (area.removeFromTop (60));
    area.removeFromTop (10);
    inputPortRow.setBounds (area.removeFromTop (27));
    inputStatus.setBounds (area.removeFromTop (22));
}
