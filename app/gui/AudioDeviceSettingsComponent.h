#pragma once

#include "SimpleLevelMeter.h"
#include "StereoChannelSelectorComponent.h"
#include "ValueExchange.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class Preferences;

/** The device part of the audio page, for one device type: the input device,
    its left and right channels, a level meter and, behind "Advanced Settings",
    the sample rate and buffer size.

    Every change goes to the device manager as a setup the user chose, so the
    session stores it. The children follow the open device: none open, no
    channel selector and no meter; "No Input", no advanced controls.

    The chosen channel names travel as "L" and "R" through the value exchange;
    the section is rebuilt with the device type, so it is the one participant
    that leaves the exchange again.

    Threads: [message thread] only.
*/
class AudioDeviceSettingsComponent final : public juce::Component,
                                           public juce::ChangeListener,
                                           public ValueExchange::Participant
{
public:
    /** Reads the stored channel names from `preferences` and joins its
        exchange; without a store it only shows the device. */
    AudioDeviceSettingsComponent (juce::AudioIODeviceType& deviceType, juce::AudioDeviceManager& deviceManager,
                                  Preferences* preferences);
    ~AudioDeviceSettingsComponent() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::String name, juce::var value) override;
    void resized() override;

    /** Height of the content as last laid out; the section sizes itself to it. */
    int getContentHeight() const noexcept { return contentHeight; }

    juce::AudioIODeviceType& getDeviceType() const noexcept { return deviceType; }
    juce::StringArray getChannelNames() const { return { channelNames[0], channelNames[1] }; }

    // The children, or null while absent.
    juce::ComboBox* getInputDeviceList() const noexcept { return inputDeviceList.get(); }
    juce::ComboBox* getSampleRateList() const noexcept { return sampleRateList.get(); }
    juce::ComboBox* getBufferSizeList() const noexcept { return bufferSizeList.get(); }
    StereoChannelSelectorComponent* getChannelSelector() const noexcept { return channelSelector.get(); }
    SimpleLevelMeter* getLevelMeter() const noexcept { return levelMeter.get(); }
    juce::TextButton* getAdvancedButton() const noexcept { return advancedButton.get(); }

    /** Shows a device error (title, text). By default a dialog with one
        button "OK"; replaceable where no dialog can appear. */
    std::function<void (const juce::String& title, const juce::String& message)> showError;

    /** "512 samples (10.7 ms)" at 48000 Hz; a rate of 0 counts as 48000 Hz. */
    static juce::String bufferSizeText (int samples, double sampleRate);

    static constexpr int noInputId = -1;

private:
    void update();
    void layOut();
    int layOutChildren();

    void updateSampleRateList (juce::AudioIODevice&);
    void updateBufferSizeList (juce::AudioIODevice&);
    void removeAdvancedControls();
    juce::AudioIODevice* openDevice() const;
    int openDeviceId() const;

    void inputDeviceChanged();
    void sampleRateChanged();
    void bufferSizeChanged();

    juce::AudioIODeviceType& deviceType;
    juce::AudioDeviceManager& deviceManager;

    std::unique_ptr<juce::ComboBox> inputDeviceList;
    std::unique_ptr<juce::ComboBox> sampleRateList, bufferSizeList;
    std::unique_ptr<juce::Label> inputDeviceLabel, advancedLabel, sampleRateLabel, bufferSizeLabel;
    std::unique_ptr<StereoChannelSelectorComponent> channelSelector;
    std::unique_ptr<SimpleLevelMeter> levelMeter;
    std::unique_ptr<juce::TextButton> advancedButton;
    std::array<juce::String, 2> channelNames;

    int contentHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceSettingsComponent)
};
