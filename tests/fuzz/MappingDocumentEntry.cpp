/*
 * Fuzz entry for stored MIDI mapping documents: text that reads must survive a write and a second
 * read unchanged, and the mappings loaded into a manager over NoMidiDevices must send well-formed
 * feedback for both on and off.
 */
#include "FuzzEntries.h"

#include "MappingDocument.h"
#include "MidiChecks.h"
#include "MidiManager.h"
#include "NoMidiDevices.h"

juce::String FuzzEntries::mappingDocument (const juce::uint8* data, size_t size)
{
    prepareProcess();

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // What is read must be what is written and read again.
    MappingSet read;

    // Text that does not read is a handled refusal, not a broken promise.
    if (! MappingDocument::read (text, read))
        return {};

    MappingSet again;

    if (! MappingDocument::read (MappingDocument::write (read), again))
        return "a written mapping document does not read";

    if (again != read)
        return "a mapping set changed on its way through the document";

    // Every mapping's feedback leaves as well-formed MIDI.
    auto* devices = new NoMidiDevices();
    // The manager owns the backend; the raw pointer stays usable for taking what was sent while
    // the manager lives.
    MidiManager manager { std::unique_ptr<MidiDeviceBackend> (devices) };
    manager.openOutput (NoMidiDevices::outputId);
    manager.loadMappings (text);

    for (const auto& [name, entry] : manager.getMappings())
    {
        manager.sendFeedback (name, true);
        manager.sendFeedback (name, false);
    }

    manager.resetFeedback();
    return MidiChecks::firstMalformed (devices->takeSent());
}
