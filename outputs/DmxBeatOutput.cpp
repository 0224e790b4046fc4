/*
 * Sends each frame's beat and bar values through Art-Net, sACN or both, as the chosen protocol
 * decides. valueChanged routes a value to the protocol, the Art-Net settings or the stored sACN
 * values, then rebuilds the sACN settings from those plus Art-Net's switch and channels.
 */
#include "DmxBeatOutput.h"

#include "ValueExchange.h"
#include "ValueLimits.h"

DmxBeatOutput::DmxBeatOutput (const ClockSource& clock) : artNet (clock), sacn (clock)
{
}

void DmxBeatOutput::send (juce::uint8 beatValue, juce::uint8 barValue)
{
    if (protocol != Protocol::sacn)
        artNet.send (beatValue, barValue);

    if (protocol != Protocol::artNet)
        sacn.send (beatValue, barValue);
}

bool DmxBeatOutput::valueChanged (const juce::String& name, const juce::var& value)
{
    if (name == ValueNames::dmxProtocol)
    {
        const auto text = ValueLimits::checked (name, value).toString();
        // Any text other than the both or sACN choice selects Art-Net.
        protocol = text == ValueLimits::dmxProtocolBoth   ? Protocol::both
                   : text == ValueLimits::dmxProtocolSacn ? Protocol::sacn
                                                          : Protocol::artNet;
    }
    else if (auto settings = artNet.getSettings(); settings.apply (name, value))
    {
        artNet.setSettings (settings);
    }
    else if (! sacnValues.apply (name, value))
    {
        return false;
    }

    // Protocol and Art-Net values also change what sACN gets, so any accepted value rebuilds it.
    updateSacn();
    return true;
}

void DmxBeatOutput::updateSacn()
{
    const auto& shared = artNet.getSettings();

    auto settings = sacnValues;
    settings.enabled = shared.enabled && protocol != Protocol::artNet;
    settings.beatChannel = shared.beatChannel;
    settings.barChannel = shared.barChannel;

    if (settings.sourceId.isEmpty())
        settings.sourceId = fallbackSourceId;

    sacn.setSettings (settings);
}
