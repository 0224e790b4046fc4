#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

/** One outside input per entry, given as raw bytes and taken down the path the
    program takes it. The fuzzers call these, and so does the normal test run,
    which replays every seed and every input that once broke one.

    An entry returns an empty string when the input was handled, or a line
    saying which promise the handling broke; crashes, hangs and undefined
    behaviour show themselves.

    Threads: [message thread] of a process that runs nothing else; one call at a time.
*/
namespace FuzzEntries
{
    using Entry = juce::String (*) (const juce::uint8* data, size_t size);

    struct Named
    {
        const char* name; // also the folder of its seeds and regression inputs
        Entry entry;
    };

    /** A datagram on the OSC port, read as the input's thread reads it;
        every message goes through the TAP/RESYNC filter. */
    juce::String oscDatagram (const juce::uint8* data, size_t size);

    /** A datagram on the colour port, decoded and applied to a look and feel. */
    juce::String colourDatagram (const juce::uint8* data, size_t size);

    /** The settings file's text, read at start-up and replayed to the
        participants that take stored values without devices. */
    juce::String settingsFile (const juce::uint8* data, size_t size);

    /** A stored MIDI mapping document, read into the manager; every mapping's
        feedback is then sent. */
    juce::String mappingDocument (const juce::uint8* data, size_t size);

    /** MIDI events from an input, through the JACK input queue into the
        manager's dispatch (learn mode when the first byte is odd). */
    juce::String midiBytes (const juce::uint8* data, size_t size);

    /** An audio file, opened and read the way the analyser reads it. */
    juce::String audioFile (const juce::uint8* data, size_t size);

    const std::vector<Named>& all();

    /** Per process: a scratch HOME and settings folder, so no entry ever
        touches the user's files, and the message manager. */
    void prepareProcess();

    /** The scratch folder of this process. */
    juce::File scratchFolder();
}
