#pragma once

#include "ValueExchange.h"
#include "PageText.h"
#include "ValueFieldRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The Art-Net page of the preferences window: the output's switch, its
    destination address, universe, beat channel and bar channel.

    It speaks only through the value exchange (the "Art-Net ..." values) and
    shows each value as it comes back, checked, from the exchange; a value
    that was not fit for its name comes back as its default or nearest limit.

    Threads: [message thread] only.
*/
class ArtNetSettingsComponent final : public juce::Component,
                                      public ValueExchange::Participant
{
public:
    explicit ArtNetSettingsComponent (ValueExchange& exchange);

    void valueChanged (juce::String name, juce::var value) override;
    void resized() override;

    juce::ToggleButton& getEnabledToggle() noexcept { return enabledToggle; }
    ValueFieldRow& getDestinationRow() noexcept { return destinationRow; }
    ValueFieldRow& getUniverseRow() noexcept { return universeRow; }
    ValueFieldRow& getBeatChannelRow() noexcept { return beatChannelRow; }
    ValueFieldRow& getBarChannelRow() noexcept { return barChannelRow; }

private:
    juce::ToggleButton enabledToggle { "Send Art-Net" };
    ValueFieldRow destinationRow { "Destination", ValueNames::artNetDestination, "2.255.255.255" };
    ValueFieldRow universeRow { "Universe (0 to 32767)", ValueNames::artNetUniverse, "199" };
    ValueFieldRow beatChannelRow { "Beat Channel (1 to 512)", ValueNames::artNetBeatChannel, "1" };
    ValueFieldRow barChannelRow { "Bar Channel (0 is off)", ValueNames::artNetBarChannel, "0" };
    PageText explanation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtNetSettingsComponent)
};
