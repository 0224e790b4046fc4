/*
 * Writes the fuzzer's bytes as the only settings file, then starts the preferences and MIDI
 * manager against a MIDI backend that records instead of sending. It replays the stored values
 * through a beat output step and lights and darkens every mapping read. The recorded MIDI must be
 * well formed, and once both singletons are deleted the file left behind must parse as a
 * PROPERTIES document.
 */
#include "FuzzEntries.h"

#include "BeatClock.h"
#include "BeatOutputStep.h"
#include "MidiChecks.h"
#include "MidiManager.h"
#include "NoMidiDevices.h"
#include "Preferences.h"

juce::String FuzzEntries::settingsFile (const juce::uint8* data, size_t size)
{
    prepareProcess();

    // A fresh settings folder holding this file alone.
    const auto file = Preferences::settingsFile();
    file.getParentDirectory().deleteRecursively();
    file.getParentDirectory().createDirectory();

    if (! file.replaceWithData (data, size))
        return "cannot write " + file.getFullPathName();

    // The factory hands this one object to a unique_ptr, so the MIDI manager owns it; the raw
    // pointer stays here only to collect what was sent.
    auto* devices = new NoMidiDevices();
    MidiManager::setBackendFactory ([devices] { return std::unique_ptr<MidiDeviceBackend> (devices); });

    juce::String broken;

    {
        auto* preferences = Preferences::getInstance();
        auto* midi = MidiManager::getInstance();
        preferences->getExchange().join (*midi);

        {
            BeatClock clock;
            BeatOutputStep step (clock, &preferences->getExchange(), [] (juce::uint8, juce::uint8) {});

            preferences->replayStoredValues();
            step.step (0.0, midi);
        }

        // Every mapping read from the file lights its control as the program would.
        for (const auto& [name, entry] : midi->getMappings())
        {
            midi->sendFeedback (name, true);
            midi->sendFeedback (name, false);
        }

        // Collected before the singletons are deleted, since the manager's backend owns devices.
        broken = MidiChecks::firstMalformed (devices->takeSent());

        MidiManager::deleteInstance();
        Preferences::deleteInstance();
    }

    // Later runs get a backend of their own instead of the pointer handed over above.
    MidiManager::setBackendFactory ([] { return std::make_unique<NoMidiDevices>(); });

    if (broken.isNotEmpty())
        return broken;

    // Whatever was read, what was written back must read again.
    if (file.existsAsFile())
    {
        const auto xml = juce::parseXML (file);

        if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
            return "the settings file written back does not read: " + file.loadFileAsString().substring (0, 200);
    }

    return {};
}
