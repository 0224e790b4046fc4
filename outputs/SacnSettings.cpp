/*
 * Updates sACN settings from exchange values and works out where packets go: to an explicit
 * address, or to the universe's multicast group.
 */
#include "SacnSettings.h"

#include "ValueExchange.h"
#include "ValueLimits.h"

bool SacnSettings::apply (const juce::String& name, const juce::var& value)
{
    const auto checked = ValueLimits::checked (name, value);
    // Truncates toward zero, then clamps to the range: 12.7 becomes 12, and 70000 becomes 63999.
    const auto whole = [&] (int lowest, int highest) { return juce::jlimit (lowest, highest, (int) (double) checked); };

    if (name == ValueNames::sacnUniverse)
        universe = whole (1, 63999);
    else if (name == ValueNames::sacnPriority)
        priority = whole (0, 200);
    else if (name == ValueNames::sacnDestination)
        destination = checked.toString();
    else if (name == ValueNames::sacnSourceId)
        sourceId = checked.toString();
    else
        return false;

    return true;
}

juce::String SacnSettings::destinationAddress() const
{
    return destination.isNotEmpty() ? destination : multicastGroup (universe);
}

juce::String SacnSettings::multicastGroup (int universe)
{
    const auto u = juce::jlimit (1, 63999, universe);
    // Uses the universe's high and low bytes: universe 300 gives 239.255.1.44.
    return "239.255." + juce::String (u >> 8) + "." + juce::String (u & 0xff);
}

bool SacnSettings::operator== (const SacnSettings& other) const noexcept
{
    // Compares every field, so a change of beat or bar channel alone also counts as new settings
    // for a sender.
    return enabled == other.enabled && universe == other.universe && priority == other.priority
           && destination == other.destination && sourceId == other.sourceId && beatChannel == other.beatChannel
           && barChannel == other.barChannel;
}
