#include "ArtNetSettingsComponent.h"

ArtNetSettingsComponent::ArtNetSettingsComponent (ValueExchange& exchangeToJoin)
{
    enabledToggle.setToggleState (true, juce::dontSendNotification);
    enabledToggle.onClick = [this] { sendValue (ValueNames::artNetEnabled, enabledToggle.getToggleState()); };

    explanation.setText ("ArtDmx packets to UDP port 6454, about 30 a second. The beat channel is full (255) "
                         "on the first frame of every beat, the bar channel on the first frame of every bar "
                         "(four beats); both are 0 otherwise. 2.255.255.255 reaches every node of Art-Net's "
                         "2.x.x.x network.");

    addAndMakeVisible (enabledToggle);

    for (auto* row : { &destinationRow, &universeRow, &beatChannelRow, &barChannelRow })
    {
        row->onEdited = [this, row] (const juce::String& text) { sendValue (row->getValueName(), text); };
        addAndMakeVisible (row);
    }

    addAndMakeVisible (explanation);
    exchangeToJoin.join (*this);
}

void ArtNetSettingsComponent::valueChanged (juce::String name, juce::var value)
{
    if (name == ValueNames::artNetEnabled)
    {
        enabledToggle.setToggleState ((bool) value, juce::dontSendNotification);
        return;
    }

    for (auto* row : { &destinationRow, &universeRow, &beatChannelRow, &barChannelRow })
    {
        if (name == row->getValueName())
        {
            // Numbers as whole numbers: "12.0" from a hand-edited file shows as 12.
            row->setValueText (name == ValueNames::artNetDestination ? value.toString()
                                                                     : juce::String ((int) (double) value));
        }
    }
}

void ArtNetSettingsComponent::resized()
{
    auto area = getLocalBounds();

    enabledToggle.setBounds (area.removeFromTop (27));
    area.removeFromTop (6);

    for (auto* row : { &destinationRow, &universeRow, &beatChannelRow, &barChannelRow })
    {
        row->setBounds (area.removeFromTop (27));
        area.removeFromTop (5);
    }

    area.removeFromTop (5);
    explanation.setBounds (area.removeFromTop (80));
}
