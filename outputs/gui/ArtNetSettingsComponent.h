#pragma once

#include "ValueExchange.h"
#include "PageText.h"
#include "ValueFieldRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The Art-Net page of the preferences window: the DMX output's switch and
    protocol (Art-Net, sACN or both), Art-Net's destination address and
    universe, sACN's universe, priority and unicast address, the beat and bar
    channels both protocols share, and the sACN source's CID (shown, not
    edited). The rows of a protocol not in use are disabled.

    It speaks only through the value exchange (the "Art-Net ...", "sACN ..."
    and "DMX Protocol" values) and shows each value as it comes back, checked,
    from the exchange; a value that was not fit for its name comes back as its
    default or nearest limit.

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
    juce::ComboBox& getProtocolCombo() noexcept { return protocolCombo; }
    ValueFieldRow& getDestinationRow() noexcept { return destinationRow; }
    ValueFieldRow& getUniverseRow() noexcept { return universeRow; }
    ValueFieldRow& getBeatChannelRow() noexcept { return beatChannelRow; }
    ValueFieldRow& getBarChannelRow() noexcept { return barChannelRow; }
    ValueFieldRow& getSacnUniverseRow() noexcept { return sacnUniverseRow; }
    ValueFieldRow& getSacnPriorityRow() noexcept { return sacnPriorityRow; }
    ValueFieldRow& getSacnDestinationRow() noexcept { return sacnDestinationRow; }
    juce::Label& getSourceIdLabel() noexcept { return sourceIdLabel; }
    PageText& getExplanation() noexcept { return explanation; }

    /** Every row bound to a value, in page order. */
    std::array<ValueFieldRow*, 7> getRows() noexcept;

private:
    void showProtocol (const juce::String& protocol);
    void updateExplanation();

    juce::ToggleButton enabledToggle { "Send DMX" };
    juce::Label protocolLabel { {}, "Protocol" };
    juce::ComboBox protocolCombo;
    ValueFieldRow destinationRow { "Art-Net Destination", ValueNames::artNetDestination, "2.255.255.255" };
    ValueFieldRow universeRow { "Art-Net Universe (0 to 32767)", ValueNames::artNetUniverse, "199" };
    ValueFieldRow sacnUniverseRow { "sACN Universe (1 to 63999)", ValueNames::sacnUniverse, "1" };
    ValueFieldRow sacnPriorityRow { "sACN Priority (0 to 200)", ValueNames::sacnPriority, "100" };
    ValueFieldRow sacnDestinationRow { "sACN Unicast Address", ValueNames::sacnDestination, "" };
    ValueFieldRow beatChannelRow { "Beat Channel (1 to 512)", ValueNames::artNetBeatChannel, "1" };
    ValueFieldRow barChannelRow { "Bar Channel (0 is off)", ValueNames::artNetBarChannel, "0" };
    juce::Label sourceIdLabel;
    PageText explanation;
    int sacnUniverse = 1;
    juce::String sacnDestination;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtNetSettingsComponent)
};
