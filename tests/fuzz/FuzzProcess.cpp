/*
 * Sets up the process every fuzz entry runs in: a lazily created scratch folder under the temp
 * directory, with home and config subfolders that HOME and XDG_CONFIG_HOME point at, the JUCE
 * message manager, and a MIDI backend factory that yields NoMidiDevices. Function-local statics
 * make prepareProcess do its work once, so each entry calls it first; all() lists the entries
 * under the names that fuzz targets and replay folders use.
 */
#include "FuzzEntries.h"

#include "MidiManager.h"
#include "NoMidiDevices.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
    struct Scratch
    {
        Scratch()
        {
            // The random suffix is masked to a non-negative value, so the folder name holds no
            // minus sign.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("ostra-fuzz-" + juce::String (juce::Random().nextInt64() & 0x7fffffffffff));
            folder.getChildFile ("config").createDirectory();
            folder.getChildFile ("home").createDirectory();

            ::setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        }

        ~Scratch()
        {
            folder.deleteRecursively();
        }

        juce::File folder;
    };

    Scratch& scratch()
    {
        static Scratch s;
        return s;
    }
}

void FuzzEntries::prepareProcess()
{
    scratch();
    juce::MessageManager::getInstance();

    // No entry may reach a real device, even one that creates the manager by the way.
    static const bool devicesReplaced = [] {
        MidiManager::setBackendFactory ([] { return std::make_unique<NoMidiDevices>(); });
        return true;
    }();
    juce::ignoreUnused (devicesReplaced);
}

juce::File FuzzEntries::scratchFolder()
{
    return scratch().folder;
}

const std::vector<FuzzEntries::Named>& FuzzEntries::all()
{
    static const std::vector<Named> entries {
        { "osc_datagram", oscDatagram },
        { "colour_datagram", colourDatagram },
        { "settings_file", settingsFile },
        { "mapping_document", mappingDocument },
        { "midi_bytes", midiBytes },
        { "audio_file", audioFile },
    };

    return entries;
}
