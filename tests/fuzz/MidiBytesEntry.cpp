/*
 * Fuzz entry for incoming MIDI: it installs a NoMidiDevices backend, builds the singleton manager
 * with TAP and RESYNC mapped, feeds the input bytes through a JackMidiQueue into the manager's
 * dispatch, and checks every message sent to the output for well-formed MIDI. The singleton is
 * deleted and the factory restored after each call, so the next input meets a fresh manager and
 * backend.
 */
#include "FuzzEntries.h"

#include "JackMidiQueue.h"
#include "MidiChecks.h"
#include "MidiManager.h"
#include "MidiMappableObject.h"
#include "NoMidiDevices.h"

namespace
{
    class CountingControl final : public MidiMappableObject
    {
    public:
        using MidiMappableObject::MidiMappableObject;
        void trigger (const juce::MidiMessage&) override { ++triggers; }
        int triggers = 0;
    };

    // TAP on a note, RESYNC on a controller, both with feedback.
    const char* const mappings =
        "<MAPPINGS>"
        "<MAPPING object=\"TAP\" isNote=\"1\" channel=\"1\" number=\"36\" onVelocity=\"127\" offVelocity=\"0\"/>"
        "<MAPPING object=\"RESYNC\" isNote=\"0\" channel=\"10\" number=\"20\" onVelocity=\"100\" offVelocity=\"5\"/>"
        "</MAPPINGS>";
}

juce::String FuzzEntries::midiBytes (const juce::uint8* data, size_t size)
{
    prepareProcess();

    if (size == 0)
        return {};

    auto* devices = new NoMidiDevices();
    MidiManager::setBackendFactory ([devices] { return std::unique_ptr<MidiDeviceBackend> (devices); });

    juce::String broken;

    {
        auto* manager = MidiManager::getInstance();
        manager->openInput (NoMidiDevices::inputId);
        manager->openOutput (NoMidiDevices::outputId);
        manager->loadMappings (juce::String (mappings));

        // Both controls register under the mapped names and are destroyed at the end of this
        // block, before the manager is deleted.
        CountingControl tap ("TAP", manager), resync ("RESYNC", manager);

        if ((data[0] & 1) != 0)
            manager->setLearningObject ("RESYNC");

        // The rest is events as JACK hands them over: a length byte, then the bytes.
        JackMidiQueue queue;
        std::uint32_t frame = 0;

        for (size_t i = 1; i < size;)
        {
            // The length is the byte mod 8, cut to what remains: a length byte of 11 with two
            // bytes left pushes a 2-byte event.
            const auto length = (int) (data[i++] % 8);
            const auto available = (int) std::min<size_t> ((size_t) length, size - i);
            queue.push (frame++, data + i, available);
            i += (size_t) available;

            // Drained after each push, so the manager handles every event in the order it arrived.
            queue.drain ([manager] (const JackMidiQueue::Event& e) {
                manager->handleMessage (juce::MidiMessage (e.bytes, (int) e.size, 0.0));
            });
        }

        manager->resetFeedback();
        broken = MidiChecks::firstMalformed (devices->takeSent());
    }

    MidiManager::deleteInstance();
    MidiManager::setBackendFactory ([] { return std::make_unique<NoMidiDevices>(); });
    return broken;
}
