#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Chooses which two input channels of the open device feed the tracker as
    left and right; either side may be "No input".

    A choice reopens the device with exactly those channels, as a setup the
    user chose, so the session stores it. Only when that succeeds are the two
    channel names reported through onChange.

    Threads: [message thread] only.
*/
class StereoChannelSelectorComponent final : public juce::Component
{
public:
    StereoChannelSelectorComponent (const juce::String& leftLabelText, const juce::String& rightLabelText);
    ~StereoChannelSelectorComponent() override;

    /** Fills both lists with the open device's input channels and shows the
        default first two channels, or else the stored names where the device
        has channels of those names. */
    void setup (juce::AudioDeviceManager& deviceManager, const juce::StringArray& channelNames);

    void resized() override;

    /** Called with the left and the right list's text after a successful change. */
    std::function<void (const juce::String& left, const juce::String& right)> onChange;

    juce::ComboBox& getLeftList() noexcept { return leftList; }
    juce::ComboBox& getRightList() noexcept { return rightList; }

    static constexpr int noInputId = -1;

private:
    void applySelection();

    juce::Label leftLabel, rightLabel;
    juce::ComboBox leftList, rightList;
    juce::AudioDeviceManager* deviceManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoChannelSelectorComponent)
};
