/*
 * Builds JUCE's device types, then replaces each one named JACK with JackAudioDeviceType at the
 * same index.
 */
#include "SessionAudioDevices.h"

#include "JackAudioDeviceType.h"

void SessionAudioDevices::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "JACK")
            types.set (i, new JackAudioDeviceType(), true);
}
