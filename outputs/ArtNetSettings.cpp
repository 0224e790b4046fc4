/*
 * Maps one exchange value, by name, onto the matching Art-Net field, and compares two complete
 * settings objects field by field.
 */
#include "ArtNetSettings.h"

#include "ValueExchange.h"
#include "ValueLimits.h"

bool ArtNetSettings::apply (const juce::String& name, const juce::var& value)
{
    const auto checked = ValueLimits::checked (name, value);
    // Numbers are truncated toward zero, so 3.9 becomes 3.
    const auto whole = [&] { return (int) (double) checked; };

    // The enabled flag is taken from the raw value rather than from the checked one.
    if (name == ValueNames::artNetEnabled)
        enabled = (bool) value;
    else if (name == ValueNames::artNetDestination)
        destination = checked.toString();
    else if (name == ValueNames::artNetUniverse)
        universe = whole();
    else if (name == ValueNames::artNetBeatChannel)
        beatChannel = whole();
    else if (name == ValueNames::artNetBarChannel)
        barChannel = whole();
    else
        return false;

    return true;
}

bool ArtNetSettings::operator== (const ArtNetSettings& other) const noexcept
{
    // All five fields take part in the comparison, so a change to any one of them counts as a
    // change.
    return enabled == other.enabled && destination == other.destination && universe == other.universe
           && beatChannel == other.beatChannel && barChannel == other.barChannel;
}
