#include "ValueLimits.h"

#include "ValueExchange.h"

#include <cmath>

std::optional<ValueLimits::Limits> ValueLimits::find (const juce::String& name)
{
    // The latency compensation's range is its slider's on the Link page, an
    // output's offset its slider's on the Timing page. The others have no control: a gain of 4 is 12 dB, and a second at 48 kHz is
    // far beyond any driver's error.
    if (name == ValueNames::latencyCompensation || name == ValueNames::metronomeOffset)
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

    return std::nullopt;
}

juce::var ValueLimits::checked (const juce::String& name, const juce::var& value)
{
    // A choice of two, not a range: 3.5 is no bar length, and neither is text.
    if (name == ValueNames::beatsPerBar)
        return (double) value == 3.0 ? 3 : 4;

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
