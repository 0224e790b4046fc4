/*
 * Copies text one character at a time into a new string, counting characters and line breaks.
 * Control characters other than line breaks become spaces. Copying stops at the first limit
 * reached, and "..." marks the cut. notes and message apply the fixed limits.
 */
#include "DialogText.h"

namespace DialogText
{
    juce::String cap (const juce::String& text, int maxChars, int maxLines)
    {
        juce::String out;
        // Reserves no more than the source's size, and no more than four bytes for each allowed
        // character plus four.
        out.preallocateBytes ((size_t) juce::jmin (text.getNumBytesAsUTF8(), (size_t) maxChars * 4 + 4));
        auto lines = 1;
        auto chars = 0;
        auto cut = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            auto c = *p;

            // The break that would start line maxLines + 1 is dropped itself: with maxLines 2,
            // "a\nb\nc" becomes "a\nb...".
            if (chars >= maxChars || (c == '\n' && lines >= maxLines))
            {
                cut = true;
                break;
            }

            if (c == '\n')
                ++lines;
            else if (c < ' ' || c == 0x7f)
                c = ' ';

            out += juce::String::charToString (c);
            ++chars;
        }

        // Trailing spaces are trimmed before "..." so it follows the last visible character.
        return cut ? out.trimEnd() + "..." : out;
    }

    juce::String notes (const juce::String& text)
    {
        return cap (text, maxNotesChars, maxNotesLines);
    }

    juce::String message (const juce::String& text)
    {
        return cap (text, maxMessageChars);
    }
}
