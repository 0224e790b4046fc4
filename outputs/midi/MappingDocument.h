#pragma once

#include "MappingEntry.h"

/** The stored form of the mapping set: one XML document.

    Threads: [any thread]; pure functions.
*/
namespace MappingDocument
{
    /** The document for the set, in JUCE's default pretty layout (declaration,
        empty line, CRLF, two-space indent, attributes wrapped after 60 characters). */
    juce::String write (const MappingSet& mappings);

    /** Reads the document into the set, merging: entries it names are
        replaced, others stay. Returns false (set unchanged) when the text is
        not well-formed XML. */
    bool read (const juce::String& document, MappingSet& mappings);
}
