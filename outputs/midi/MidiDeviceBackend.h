#pragma once

#include "MidiInputPort.h"
#include "MidiOutputPort.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** The MIDI devices of the platform as the manager and the clock need them:
    lists of inputs and outputs (name and identifier), opening, sending now,
    receiving on a callback, and a notification when the lists change.

    Identifiers stay the same across restarts of the program as long as the
    device does, so a stored choice reopens the same device.

    Threads: everything on the [message thread], except that an open input
    calls its callback on a driver thread of the backend.
*/
class MidiDeviceBackend
{
public:
    virtual ~MidiDeviceBackend() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;

    /** The callback's source argument may be null. Returns null on failure. */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                                      juce::MidiInputCallback& callback) = 0;

    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    /** Called on the message thread after the device lists may have changed. */
    std::function<void()> onDeviceListChanged;

    /** JACK MIDI when a JACK server runs, JUCE's devices (the ALSA sequencer on
        Linux) otherwise. OSTRA_MIDI=jack or OSTRA_MIDI=system forces one. */
    static std::unique_ptr<MidiDeviceBackend> createDefault();
};
