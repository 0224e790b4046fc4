#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The range and default of every numeric named value, and the form of every
    address, checked where a value enters the exchange (the settings file's
    replay and every broadcast), so a hand-edited "nan" or "1e999" never
    reaches the audio path, the tracker or Link, and a host name never makes a
    send wait for a name lookup.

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

    /** The default of an address value name (an IPv4 address in dotted
        decimal); empty for other names. */
    juce::String defaultAddress (const juce::String& name);

    /** True for exactly four decimal numbers from 0 to 255 joined by dots,
        without signs, spaces or more than three digits each. */
    bool isIPv4Address (const juce::String& text);

    /** True for a UUID in its 36-character text form (8-4-4-4-12 hexadecimal
        digits, either case). */
    bool isUuid (const juce::String& text);

    /** A value fit for its name: a number that is not finite (or too large to
        read) gives the default, one outside the range its nearest limit; an
        address that is not an IPv4 address gives the default address;
        anything else, and every value of a name that is not numeric, is
        returned unchanged. "Beats Per Bar" is 3 or else 4; "DMX Protocol" one of
        the three below or else "Art-Net"; "sACN Destination" an IPv4 address
        or else empty (multicast); "sACN CID" a UUID in lower case or else
        empty (none). */
    juce::var checked (const juce::String& name, const juce::var& value);

    /** The Auto Tempo range for a checked minimum and maximum: the minimum at
        least autoTempoSpan below the maximum. The minimum gives way (as its
        control on the General page stops there); when it cannot, the range
        is the lowest allowed. */
    struct TempoRange
    {
        double minimum, maximum;
    };

    TempoRange autoTempoRange (double minimum, double maximum);

    inline constexpr const char* dmxProtocolArtNet = "Art-Net";
    inline constexpr const char* dmxProtocolSacn = "sACN";
    inline constexpr const char* dmxProtocolBoth = "Both";

    inline constexpr double autoTempoLowest = 30.0;
    inline constexpr double autoTempoHighest = 300.0;
    inline constexpr double autoTempoSpan = 20.0;
    inline constexpr double autoTempoDefaultMinimum = 60.0;
    inline constexpr double autoTempoDefaultMaximum = 200.0;
}
