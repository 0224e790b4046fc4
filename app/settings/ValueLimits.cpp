#include "ValueLimits.h"

#include "ValueExchange.h"

#include <cmath>

std::optional<ValueLimits::Limits> ValueLimits::find (const juce::String& name)
{
    // The latency compensation's range is its slider's on the Link page, an
    // output's offset its slider's on the Timing page. The others have no control: a gain of 4 is 12 dB, and a second at 48 kHz is
    // far beyond any driver's error.
    if (name == ValueNames::latencyCompensation || name == ValueNames::metronomeOffset
        || name == ValueNames::dmxOffset || name == ValueNames::oscOutputOffset
        || name == ValueNames::midiFeedbackOffset || name == ValueNames::midiClockOffset)
        return Limits { -500.0, 500.0, 0.0, false };

    if (name == ValueNames::outputVolume || name == ValueNames::metronomeVolume)
        return Limits { 0.0, 4.0, 0.0, false };

    if (name == ValueNames::driverErrorCompensation)
        return Limits { -48000.0, 48000.0, 0.0, true };

    // The range of the controls on the General page and of the engine.
    if (name == ValueNames::autoTempoMinimum)
        return Limits { autoTempoLowest, autoTempoHighest, autoTempoDefaultMinimum, false };

    if (name == ValueNames::autoTempoMaximum)
        return Limits { autoTempoLowest, autoTempoHighest, autoTempoDefaultMaximum, false };

    // Art-Net's 15-bit Port-Address and a DMX frame's 512 channels; universe
    // 199 on channel 1 is what Ostra always sent before these were settings.
    if (name == ValueNames::artNetUniverse)
        return Limits { 0.0, 32767.0, 199.0, true };

    if (name == ValueNames::artNetBeatChannel)
        return Limits { 1.0, 512.0, 1.0, true };

    if (name == ValueNames::artNetBarChannel)
        return Limits { 0.0, 512.0, 0.0, true };

    // E1.31's universes (0 and 64000 on are reserved) and priorities; universe
    // 1 is where consoles and nodes start counting, 100 the standard's default.
    if (name == ValueNames::sacnUniverse)
        return Limits { 1.0, 63999.0, 1.0, true };

    if (name == ValueNames::sacnPriority)
        return Limits { 0.0, 200.0, 100.0, true };

    // UDP ports; 9000 is a common OSC listening port, 3334 Ostra's own input.
    if (name == ValueNames::oscOutputPort)
        return Limits { 1.0, 65535.0, 9000.0, true };

    if (name == ValueNames::oscInputPort)
        return Limits { 1.0, 65535.0, 3334.0, true };

    return std::nullopt;
}

juce::String ValueLimits::defaultAddress (const juce::String& name)
{
    if (name == ValueNames::artNetDestination)
        return "2.255.255.255"; // Art-Net's primary network, broadcast

    if (name == ValueNames::oscOutputHost)
        return "127.0.0.1";

    return {};
}

bool ValueLimits::isIPv4Address (const juce::String& text)
{
    // At most 15 characters, so a long text is refused before any work.
    if (text.isEmpty() || text.length() > 15)
        return false;

    int parts = 0, digits = 0, number = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c >= '0' && c <= '9')
        {
            if (++digits > 3)
                return false;

            number = number * 10 + (int) (c - '0');

            if (number > 255)
                return false;
        }
        else if (c == '.' && digits > 0 && parts < 3)
        {
            ++parts;
            digits = 0;
            number = 0;
        }
        else
        {
            return false;
        }
    }

    return parts == 3 && digits > 0;
}

bool ValueLimits::isUuid (const juce::String& text)
{
    // 8-4-4-4-12 hexadecimal digits; the length first, so a long text costs nothing.
    if (text.length() != 36)
        return false;

    int index = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p, ++index)
    {
        const auto dash = index == 8 || index == 13 || index == 18 || index == 23;

        if (dash ? *p != '-' : juce::CharacterFunctions::getHexDigitValue (*p) < 0)
            return false;
    }

    return true;
}

juce::var ValueLimits::checked (const juce::String& name, const juce::var& value)
{
    // A choice of two, not a range: 3.5 is no bar length, and neither is text.
    if (name == ValueNames::beatsPerBar)
        return (double) value == 3.0 ? 3 : 4;

    if (name == ValueNames::dmxProtocol)
    {
        const auto text = value.toString();
        return text == dmxProtocolSacn || text == dmxProtocolBoth ? text : juce::String (dmxProtocolArtNet);
    }

    // Empty means the universe's multicast group.
    if (name == ValueNames::sacnDestination)
        return isIPv4Address (value.toString()) ? value : juce::var (juce::String());

    // Empty means none: the store then makes a new one (Preferences).
    if (name == ValueNames::sacnSourceId)
        return isUuid (value.toString()) ? juce::var (value.toString().toLowerCase()) : juce::var (juce::String());

    if (const auto fallback = defaultAddress (name); fallback.isNotEmpty())
        return isIPv4Address (value.toString()) ? value : juce::var (fallback);

    const auto limits = find (name);

    if (! limits.has_value())
        return value;

    // Read as a double even for whole numbers: reading text as an int
    // overflows silently.
    const auto number = (double) value;
    auto result = number;

    if (! std::isfinite (number))
        result = limits->defaultValue;
    else if (number < limits->minimum)
        result = limits->minimum;
    else if (number > limits->maximum)
        result = limits->maximum;
    else
        return value;

    if (limits->wholeNumber)
        return (int) result;

    return result;
}

ValueLimits::TempoRange ValueLimits::autoTempoRange (double minimum, double maximum)
{
    // Each end as checked() makes it, for callers that hold raw numbers.
    minimum = (double) checked (ValueNames::autoTempoMinimum, minimum);
    maximum = (double) checked (ValueNames::autoTempoMaximum, maximum);

    if (minimum > maximum - autoTempoSpan)
        minimum = maximum - autoTempoSpan;

    if (minimum < autoTempoLowest)
        return { autoTempoLowest, autoTempoLowest + autoTempoSpan };

    return { minimum, maximum };
}
