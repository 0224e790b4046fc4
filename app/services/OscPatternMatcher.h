#pragma once

#include <juce_core/juce_core.h>

/** Matches an OSC address pattern against one fixed address, as JUCE's
    OSCAddressPattern::matches answers it, but in time linear in the
    pattern's length: the set of positions reached in the address is carried
    through the pattern once, instead of backtracking over every way the
    wildcards could split the address. JUCE's matcher takes minutes over a
    pattern of a hundred '*'.

    The address is a plain one (no wildcards) of fewer than 64 characters per
    part. Pure: [any thread].
*/
namespace OscPatternMatcher
{
    /** pattern: as received (trailing '/' already trimmed or not); steps, when
        given, counts (pattern character, address position) pairs examined, at
        most the pattern's length times the address's length plus one. */
    bool matches (const juce::String& pattern, const juce::String& address, int* steps = nullptr);
}
