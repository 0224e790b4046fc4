#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Finds a stored device choice among the devices there are. The identifier
    decides while it is known; identifiers mean nothing to another backend
    (ALSA's "20-0" against JACK's port names), so an unknown one falls back to
    the stored name: the same name, or a JACK bridge's port named after it
    ("a2j:Pad [20] (capture): Pad MIDI 1" for the ALSA port "Pad MIDI 1") and
    the other way round.

    Threads: pure, [any thread].
*/
struct MidiDeviceMatch final
{
    /** The identifier to open, or the stored one when nothing matches. */
    static juce::String identifierFor (const juce::String& storedIdentifier, const juce::String& storedName,
                                       const juce::Array<juce::MidiDeviceInfo>& available);
};
