#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class FrameClock;

/** An open MIDI output.

    Threads: sendMessageNow [any thread; several threads may send at once];
    construction, destruction, getInfo [message thread].
*/
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual juce::MidiDeviceInfo getInfo() const = 0;

    /** Sends without buffering in the program: as soon as the driver takes it. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

    /** The clock that a port with a process callback of its own places at
        exact frames; null for ports that only send when told. [message thread] */
    virtual FrameClock* getFrameClock() noexcept { return nullptr; }
};
