#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A control that a mapped MIDI message can trigger, registered with the MIDI
    manager under its name ("TAP", "RESYNC") for its whole life.

    Threads: [message thread] for everything.
*/
class MidiMappableObject
{
public:
    /** Registers under `name`, replacing an object registered earlier under
        it; creates the MIDI manager if there is none yet. */
    explicit MidiMappableObject (const juce::String& name);

    /** Unregisters, if the name still points to this object. */
    virtual ~MidiMappableObject();

    /** Called with the message that triggered it. */
    virtual void trigger (const juce::MidiMessage& message) = 0;

    const juce::String& getMappableName() const noexcept    { return name; }

private:
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE (MidiMappableObject)
};
