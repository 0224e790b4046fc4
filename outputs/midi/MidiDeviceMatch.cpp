/*
 * Turns a stored device choice into an identifier to open by trying the exact identifier, then the
 * exact name, then a name that ends with ": " followed by the other name.
 */
#include "MidiDeviceMatch.h"

juce::String MidiDeviceMatch::identifierFor (const juce::String& storedIdentifier, const juce::String& storedName,
                                             const juce::Array<juce::MidiDeviceInfo>& available)
{
    // An empty stored identifier means no device was chosen.
    if (storedIdentifier.isEmpty())
        return {};

    for (const auto& device : available)
        if (device.identifier == storedIdentifier)
            return storedIdentifier;

    // With no name to fall back on, the unknown identifier is returned unchanged.
    if (storedName.isEmpty())
        return storedIdentifier;

    for (const auto& device : available)
        if (device.name == storedName)
            return device.identifier;

    // A bridge puts its own client and the port's place before the name.
    for (const auto& device : available)
        if (device.name.endsWith (": " + storedName) || storedName.endsWith (": " + device.name))
            return device.identifier;

    return storedIdentifier;
}
