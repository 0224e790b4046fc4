#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** What one named control is mapped to, and how its light is driven. */
struct MappingEntry
{
    bool isNote = false; // note mapping, or controller mapping
    int channel = 0;     // 1 to 16; 0 would be a system message, never accepted
    int number = 0;      // note or controller number
    int onVelocity = 0;  // velocity (note) or value (controller) of on-feedback
    int offVelocity = 0; // the same for off-feedback

    bool operator== (const MappingEntry& o) const noexcept
    {
        return isNote == o.isNote && channel == o.channel && number == o.number
               && onVelocity == o.onVelocity && offVelocity == o.offVelocity;
    }
};

/** The mapping set, in ascending order of the name (plain string comparison). */
using MappingSet = std::map<juce::String, MappingEntry>;
