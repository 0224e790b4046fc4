#pragma once

#include "ValueExchange.h"
#include "PageText.h"
#include "ValueFieldRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The OSC page of the preferences window: the OSC output's switch, target
    host and port, and the port the OSC input listens on.

    It speaks only through the value exchange ("OSC Output", "OSC Output
    Host", "OSC Output Port", "OSC Input Port") and shows each value as it
    comes back, checked, from the exchange. Below the input port it says
    whether the input has its port, as the given source reports it.

    Threads: [message thread] only.
*/
class OscSettingsComponent final : public juce::Component,
                                   public ValueExchange::Participant
{
public:
    explicit OscSettingsComponent (ValueExchange& exchange);

    /** Where the page learns whether the input has its port. */
    void setInputStatusSource (std::function<bool()> isReceiving);

    void valueChanged (juce::String name, juce::var value) override;
    void resized() override;
    void visibilityChanged() override { updateInputStatus(); }
    void parentHierarchyChanged() override { updateInputStatus(); }

    juce::ToggleButton& getOutputToggle() noexcept { return outputToggle; }
    ValueFieldRow& getHostRow() noexcept { return hostRow; }
    ValueFieldRow& getPortRow() noexcept { return portRow; }
    ValueFieldRow& getInputPortRow() noexcept { return inputPortRow; }
    juce::Label& getInputStatus() noexcept { return inputStatus; }

private:
    void updateInputStatus();

    juce::ToggleButton outputToggle { "Send OSC" };
    ValueFieldRow hostRow { "Target Host", ValueNames::oscOutputHost, "127.0.0.1" };
    ValueFieldRow portRow { "Target Port", ValueNames::oscOutputPort, "9000" };
    PageText outputExplanation;
    ValueFieldRow inputPortRow { "Input Port", ValueNames::oscInputPort, "3334" };
    juce::Label inputStatus;
    std::function<bool()> inputReceiving;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscSettingsComponent)
};
