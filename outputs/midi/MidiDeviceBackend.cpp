/*
 * Picks the backend: JACK unless OSTRA_MIDI is "system" or "alsa", and the framework's devices
 * when no JACK server answers.
 */
#include "MidiDeviceBackend.h"

#include "JackMidiDevices.h"
#include "JuceMidiDevices.h"

std::unique_ptr<MidiDeviceBackend> MidiDeviceBackend::createDefault()
{
    const auto choice = juce::SystemStats::getEnvironmentVariable ("OSTRA_MIDI", {}).toLowerCase();

    if (choice != "system" && choice != "alsa")
        if (auto jack = JackMidiDevices::connect())
            return jack;

    return std::make_unique<JuceMidiDevices>();
}
