#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The session's audio device manager: JUCE's, with the JACK device type
    replaced by ours, whose devices share Ostra's one JACK client with the
    MIDI ports. Every other type, and the order of the types, stay JUCE's.

    Threads: as juce::AudioDeviceManager.
*/
class SessionAudioDevices final : public juce::AudioDeviceManager
{
public:
    SessionAudioDevices() = default;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionAudioDevices)
};
