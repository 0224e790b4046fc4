#pragma once

#include "ValueExchange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstddef>

/** The "Link" page of the preferences: switches the Link output, shows the
    number of Link peers and sets the latency compensation.

    It speaks only through the value exchange ("LinkOutput", "Latency
    Compensation") and mirrors those values when they arrive from elsewhere.

    Threads: setPeerCount [any thread]; everything else [message thread].
*/
class LinkSettingsComponent final : public juce::Component,
                                    public ValueExchange::Participant,
                                    private juce::AsyncUpdater
{
public:
    explicit LinkSettingsComponent (ValueExchange& exchange);
    ~LinkSettingsComponent() override;

    void valueChanged (juce::String name, juce::var value) override;
    void resized() override;

    /** Shows "N connections" ("1 connection"). Called from Link's thread; the
        text is set on the message thread. */
    void setPeerCount (std::size_t count);

    /** "0 connections", "1 connection", "2 connections". */
    static juce::String connectionText (std::size_t count);

    /** The session's state after start-up: the button enabled, the label
        shown exactly when the button is on. */
    void applyStartUpState();

    juce::ToggleButton& getLinkOutputButton() noexcept { return linkOutputButton; }
    juce::Label& getConnectionLabel() noexcept { return connectionLabel; }
    juce::Slider& getLatencySlider() noexcept { return latencySlider; }

private:
    void handleAsyncUpdate() override;

    juce::ToggleButton linkOutputButton;
    juce::Label connectionLabel;
    juce::Label latencyLabel;
    juce::Slider latencySlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    std::atomic<std::size_t> peerCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkSettingsComponent)
};
