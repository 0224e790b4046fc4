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

    /** How long after sendMessageNow a message takes its place in the output:
        a port that places what it is sent a period later, so that the spacing
        of the sends holds, says how long that is; a sender that must meet a
        time sends that much earlier. 0 for a port that sends at once.
        [any thread, lock-free] */
    virtual double getPlacementDelaySeconds() const noexcept { return 0.0; }
};
