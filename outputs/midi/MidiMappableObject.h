#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class MidiManager;

/** A control that a mapped MIDI message can trigger, registered with the MIDI
    manager under its name ("TAP", "RESYNC") for its whole life.

    Threads: [message thread] for everything.
*/
class MidiMappableObject
{
public:
    /** Registers with `manager` (if any, which must outlive this) under
        `name`, replacing an object registered earlier under it. */
    MidiMappableObject (const juce::String& name, MidiManager* manager);

    /** Unregisters, if the name still points to this object. */
    virtual ~MidiMappableObject();

    /** Called with the message that triggered it. */
    virtual void trigger (const juce::MidiMessage& message) = 0;

    const juce::String& getMappableName() const noexcept { return name; }

protected:
    /** The manager it is registered with, or null. */
    MidiManager* getMidiManager() const noexcept { return midiManager; }

private:
    juce::String name;
    MidiManager* midiManager;

    JUCE_DECLARE_NON_COPYABLE (MidiMappableObject)
};
