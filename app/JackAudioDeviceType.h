#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The "JACK" device type, with devices on Ostra's one JACK client (see
    JackAudioDevice). Its devices are the JACK clients with audio ports, as
    in JUCE's own type, so stored device settings keep their meaning; clients
    with MIDI ports only are not listed, and neither is Ostra's own.

    Threads: [message thread] only.
*/
class JackAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    JackAudioDeviceType() : juce::AudioIODeviceType ("JACK") {}

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    juce::StringArray inputNames, outputNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDeviceType)
};
