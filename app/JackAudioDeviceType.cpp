/*
 * Presents JACK clients with audio ports as devices. scanForDevices fills the two name lists
 * through the shared client, and getDeviceNames, getIndexOfDevice and createDevice answer from
 * those lists. A scan must therefore come before a device can be created or found.
 */
#include "JackAudioDeviceType.h"

#include "JackAudioDevice.h"
#include "JackClient.h"

void JackAudioDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();

    // The scan uses the client the devices will use, so it never shows up
    // in the graph under a name of its own.
    auto client = JackClient::obtain();

    // No client means no server, so both lists stay empty.
    if (client == nullptr)
        return;

    const auto own = client->getName();

    // A client's outputs can feed our inputs, its inputs take our outputs.
    for (auto [flags, names] : { std::pair { JackPortIsOutput, &inputNames }, std::pair { JackPortIsInput, &outputNames } })
    {
        if (auto** ports = jack_get_ports (client->get(), nullptr, JACK_DEFAULT_AUDIO_TYPE, (unsigned long) flags))
        {
            for (auto** p = ports; *p != nullptr; ++p)
            {
                // The client name is the text before the first colon; a client's many ports
                // collapse into one entry.
                const auto name = juce::String::fromUTF8 (*p).upToFirstOccurrenceOf (":", false, false);

                if (name != own)
                    names->addIfNotAlreadyThere (name);
            }

            jack_free (ports);
        }
    }
}

juce::StringArray JackAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* d = dynamic_cast<JackAudioDevice*> (device))
        return asInput ? inputNames.indexOf (d->inputName) : outputNames.indexOf (d->outputName);

    return -1;
}

juce::AudioIODevice* JackAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // A name on either of the last scan's lists is enough; the other may be empty or unknown.
    if (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName))
        return nullptr;

    auto client = JackClient::obtain();

    if (client == nullptr)
        return nullptr;

    // The lambda keeps this type's pointer, so the type must outlive its devices.
    return new JackAudioDevice (inputDeviceName, outputDeviceName, std::move (client),
                                [this] { callDeviceChangeListeners(); });
}
