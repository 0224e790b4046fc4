#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** An open MIDI input. Closing it is destroying it; after the destructor
    returns its callback is never called again.

    Threads: [message thread] for construction and destruction.
*/
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual juce::MidiDeviceInfo getInfo() const = 0;
};
