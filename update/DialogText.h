#pragma once

#include <juce_core/juce_core.h>

/** Bounds what the update server can put in front of the user. Text from the
    index, the server's message and error texts naming archive entries all end
    up in a dialog laid out on the message thread, whose cost grows with the
    square of a word's length; a few kilobytes read in milliseconds.

    Threads: [any thread]; pure.
*/
namespace DialogText
{
    /** Release notes: at most this many characters and lines. */
    inline constexpr int maxNotesChars = 4000;
    inline constexpr int maxNotesLines = 60;

    /** Any other text shown in a dialog (messages, errors). */
    inline constexpr int maxMessageChars = 1000;

    /** A version number as shown and stored ("1.2.0", "10.20.30-beta2"). */
    inline constexpr int maxVersionChars = 32;

    /** The text cut to maxChars characters and maxLines lines, with "..."
        added where something was cut. Control characters other than line
        breaks become spaces. */
    juce::String cap (const juce::String& text, int maxChars, int maxLines = 1000000);

    juce::String notes (const juce::String& text);
    juce::String message (const juce::String& text);
}
