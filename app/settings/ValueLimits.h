#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The range and default of every numeric named value, checked where a value
    enters the exchange (the settings file's replay and every broadcast), so a
    hand-edited "nan" or "1e999" never reaches the audio path, the tracker or
    Link.

    Pure: [any thread].
*/
namespace ValueLimits
{
    struct Limits
    {
        double minimum, maximum, defaultValue;
        bool wholeNumber; // read as an int by its users
    };

    /** The limits of a numeric value name; nothing for other names. */
    std::optional<Limits> find (const juce::String& name);

    /** A value fit for its name: a number that is not finite (or too large to
        read) gives the default, one outside the range its nearest limit;
        anything else, and every value of a name that is not numeric, is
        returned unchanged. */
    juce::var checked (const juce::String& name, const juce::var& value);
}
