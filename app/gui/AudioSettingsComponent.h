#pragma once

#include "AudioDeviceSettingsComponent.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The audio page of the preferences window: the driver type (only when
    there is more than one to choose from) and, below it, the device section
    for the current type, rebuilt whenever the type changes.

    The page works on the session's device manager only; the session stores
    every setup chosen here.

    Threads: [message thread] only.
*/
class AudioSettingsComponent final : public juce::Component,
                                     public juce::ChangeListener
{
public:
    /** preferences: where the device sections read and publish their
        channels (may be null: nothing is stored). */
    AudioSettingsComponent (juce::AudioDeviceManager& deviceManager, Preferences* preferences);
    ~AudioSettingsComponent() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    // The children, or null while absent.
    juce::Label* getDeviceTypeLabel() const noexcept { return deviceTypeLabel.get(); }
    juce::ComboBox* getDeviceTypeList() const noexcept { return deviceTypeList.get(); }
    AudioDeviceSettingsComponent* getDeviceSection() const noexcept { return deviceSection.get(); }

private:
    void update();
    void deviceTypeChanged();

    std::unique_ptr<juce::Label> deviceTypeLabel;
    std::unique_ptr<juce::ComboBox> deviceTypeList;
    std::unique_ptr<AudioDeviceSettingsComponent> deviceSection;
    juce::AudioDeviceManager& deviceManager;
    Preferences* preferences;
    juce::String currentTypeName;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsComponent)
};
