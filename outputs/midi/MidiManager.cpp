/*
 * Keeps one process-wide MIDI manager, created on first use with a replaceable backend factory.
 * Three port slots (control input, feedback output, clock output) open and close devices. Their
 * hooks keep the lock-guarded feedback port pointer and the MidiClock tied to the port actually
 * open. The mapping set changes through learn mode, the velocity setters and clearMapping, and
 * each change is published with saveMappings. Input messages arrive on the driver thread, are
 * posted on, and are matched in handleMessage. Device-list changes reconcile every slot, then tell
 * listeners when a name or list differs.
 */
#include "MidiManager.h"

#include "MappingDocument.h"
#include "IncomingMessageCallback.h"
#include "MidiDeviceMatch.h"
#include "MidiMappableObject.h"

#include <cstdio>

namespace
{
    // Owns the process-wide manager: getInstance fills it, deleteInstance empties it.
    std::unique_ptr<MidiManager> instance;

    // A device that comes back by itself mid-show is worth a line in the log.
    template <typename Port>
    void reconcileAndSay (MidiPortSlot<Port>& slot, const juce::Array<juce::MidiDeviceInfo>& available, const char* role)
    {
        // reconcile is true only when a remembered device came back and reopened, so closing a
        // departed device logs nothing.
        if (slot.reconcile (available))
        {
            std::printf ("MIDI: reopened the %s \"%s\"\n", role, slot.getName ("").toRawUTF8());
            // Flushed so the line appears at once, also when standard output goes to a pipe or
            // file.
            std::fflush (stdout);
        }
    }

    // A function-local static, so the default factory exists on first use whatever the order of
    // static initialisation; setBackendFactory replaces it.
    std::function<std::unique_ptr<MidiDeviceBackend>()>& backendFactory()
    {
        static std::function<std::unique_ptr<MidiDeviceBackend>()> factory = [] { return MidiDeviceBackend::createDefault(); };
        return factory;
    }
}

//==============================================================================
MidiManager* MidiManager::getInstance()
{
    // Creates only on the first call; a factory set afterwards takes effect only after
    // deleteInstance.
    if (instance == nullptr)
        instance = std::make_unique<MidiManager> (backendFactory()());

    return instance.get();
}

MidiManager* MidiManager::getInstanceWithoutCreating() noexcept
{
    // Null before the first getInstance and after deleteInstance.
    return instance.get();
}

void MidiManager::deleteInstance()
{
    instance.reset();
}

void MidiManager::setBackendFactory (std::function<std::unique_ptr<MidiDeviceBackend>()> factory)
{
    backendFactory() = std::move (factory);
}

// devices is declared before the slots, so it is set before their openers can run; the input
// opener registers this manager as the callback for incoming messages. The outputs refuse unnamed
// ports, the input does not.
MidiManager::MidiManager (std::unique_ptr<MidiDeviceBackend> d)
    : devices (std::move (d)),
      input ([this] (const juce::String& id) { return devices->openInput (id, *this); }, false),
      output ([this] (const juce::String& id) { return devices->openOutput (id); }, true),
      clockOutput ([this] (const juce::String& id) { return devices->openOutput (id); }, true)
{
    // Puts the controller's lights into their resting state.
    output.onOpened = [this] (MidiOutputPort& port) {
        // The slot already holds the port, so sendFeedback reaches it through output.get(); other
        // threads see it through feedbackPort only after every mapping's off message went out.
        sendAllOffFeedback();
        const std::lock_guard<PriorityInheritanceMutex> guard (feedbackPortLock);
        feedbackPort = &port;
    };

    // Runs before the slot destroys the port; taking the lock waits for a send under way on
    // another thread, so none touches the freed port.
    output.onClosing = [this] {
        const std::lock_guard<PriorityInheritanceMutex> guard (feedbackPortLock);
        feedbackPort = nullptr;
    };

    // Stop goes to the old device before the new one hears Start.
    clockOutput.onClosing = [this] { midiClock.reset(); };
    // The clock is built on the port and reset in onClosing before that port is destroyed, so it
    // never outlives it.
    clockOutput.onOpened = [this] (MidiOutputPort& port) { midiClock = std::make_unique<MidiClock> (port); };

    devices->onDeviceListChanged = [this] { deviceListChanged(); };
}

MidiManager::~MidiManager()
{
    // Timer and device-list callback stop first, so neither reaches a half-destroyed manager;
    // closing each slot runs its onClosing hook while the members still exist, and clearing the
    // weak references turns posted input messages into no-ops.
    stopTimer();
    devices->onDeviceListChanged = nullptr;
    closeInput();
    closeOutput();
    closeClockOutput();
    masterReference.clear();
}

//==============================================================================
bool MidiManager::openInput (const juce::String& identifier) { return input.open (identifier); }
void MidiManager::closeInput() { input.close(); }
// Each open closes the role's current port first, so a failed open leaves the role with no device.
bool MidiManager::openOutput (const juce::String& identifier) { return output.open (identifier); }
void MidiManager::closeOutput() { output.close(); }
bool MidiManager::openClockOutput (const juce::String& identifier) { return clockOutput.open (identifier); }
void MidiManager::closeClockOutput() { clockOutput.close(); }

// Name of the open device, or the "No Input"/"No Output" text when none is open.
juce::String MidiManager::getInputName() const { return input.getName (noInput); }
juce::String MidiManager::getOutputName() const { return output.getName (noOutput); }
juce::String MidiManager::getClockOutputName() const { return clockOutput.getName (noOutput); }

juce::String MidiManager::getInputIdentifier() const { return input.getIdentifier(); }
juce::String MidiManager::getOutputIdentifier() const { return output.getIdentifier(); }
juce::String MidiManager::getClockOutputIdentifier() const { return clockOutput.getIdentifier(); }

//==============================================================================
juce::MidiMessage MidiManager::feedbackMessage (const MappingEntry& entry, bool on)
{
    const auto v = on ? entry.onVelocity : entry.offVelocity;
    // Clamped before any arithmetic: a stored channel may be any int.
    const auto channel = juce::jlimit (1, 16, entry.channel);

    // Notes always go as note-on, off feedback included; the velocity is clamped, e.g. 200 becomes
    // 127, and the number masked, e.g. 130 becomes 2.
    if (entry.isNote)
        return juce::MidiMessage::noteOn (channel, entry.number & 0x7f, (juce::uint8) juce::jlimit (0, 127, v));

    // For controllers the value is masked: 200 & 0x7f gives 72.
    return juce::MidiMessage::controllerEvent (channel, entry.number & 0x7f, v & 0x7f);
}

void MidiManager::sendFeedback (const juce::String& name, bool on)
{
    // Goes through the slot rather than feedbackPort, without the lock; nothing is sent with no
    // output open or no mapping for the name.
    auto* port = output.get();

    if (port == nullptr)
        return;

    const auto found = mappings.find (name);

    if (found != mappings.end())
        port->sendMessageNow (feedbackMessage (found->second, on));
}

void MidiManager::sendToFeedbackOutput (const juce::MidiMessage& message)
{
    // Held for the whole send so onClosing cannot clear and free the port mid-send.
    const std::lock_guard<PriorityInheritanceMutex> guard (feedbackPortLock);

    if (feedbackPort != nullptr)
        feedbackPort->sendMessageNow (message);
}

double MidiManager::getFeedbackDelaySeconds()
{
    const std::lock_guard<PriorityInheritanceMutex> guard (feedbackPortLock);
    return feedbackPort != nullptr ? feedbackPort->getPlacementDelaySeconds() : 0.0;
}

void MidiManager::sendAllOffFeedback()
{
    for (const auto& m : mappings)
        sendFeedback (m.first, false);
}

void MidiManager::setOnVelocity (const juce::String& name, int value)
{
    const auto found = mappings.find (name);

    if (found == mappings.end())
        return;

    // The new on value lights at once as a preview; startTimer restarts the countdown, so the
    // reset comes 1000 ms after the last change. An unknown name changes and saves nothing.
    found->second.onVelocity = value;
    sendFeedback (name, true);
    startTimer (feedbackResetMs);
    saveMappings();
}

void MidiManager::setOffVelocity (const juce::String& name, int value)
{
    const auto found = mappings.find (name);

    if (found == mappings.end())
        return;

    found->second.offVelocity = value;
    // Off values show at once and stay, so no reset timer is needed.
    sendFeedback (name, false);
    saveMappings();
}

void MidiManager::clearMapping (const juce::String& name)
{
    const auto found = mappings.find (name);

    if (found != mappings.end())
    {
        // Zeroed before the last feedback so the light goes dark, then the entry is removed; the
        // set is saved even when the name had no mapping.
        found->second.offVelocity = 0;
        sendFeedback (name, false);
        mappings.erase (name);
    }

    saveMappings();
}

void MidiManager::setLearningObject (const juce::String& name)
{
    // An empty name ends learn mode, since handleMessage learns only while it is non-empty.
    learningObject = name;
}

void MidiManager::timerCallback()
{
    resetFeedback();
}

void MidiManager::resetFeedback()
{
    // Stopped first, so one on-velocity change yields one reset rather than one every second.
    stopTimer();
    sendAllOffFeedback();
}

void MidiManager::registerObject (const juce::String& name, MidiMappableObject* object)
{
    // Replaces any object registered earlier under the same name.
    objects[name] = object;
}

void MidiManager::unregisterObject (const juce::String& name, MidiMappableObject* object)
{
    const auto found = objects.find (name);

    // Only when the name still points to this object, so the destructor of a replaced object
    // leaves its successor registered.
    if (found != objects.end() && found->second == object)
        objects.erase (found);
}

//==============================================================================
void MidiManager::saveMappings()
{
    // Published only while an exchange is attached.
    const auto document = MappingDocument::write (mappings);

    if (exchange != nullptr)
        sendValue ("MidiMapping", document);
}

void MidiManager::loadMappings (const juce::var& document)
{
    MappingDocument::read (document.toString(), mappings);
}

void MidiManager::valueChanged (juce::String name, juce::var value)
{
    if (name == ValueNames::midiMapping)
    {
        loadMappings (value);
        return;
    }

    // A stored device choice is opened here, so it works without the settings
    // page; the same identifier again leaves the open device (and a running
    // clock) alone. A name only matters while its identifier found nothing.
    if (name == ValueNames::midiInput || name == ValueNames::midiInputName)
    {
        // Stored first, so followChoice sees the updated pair; a name arriving while a device is
        // open is kept but reopens nothing.
        remember (chosenInput, name == ValueNames::midiInput, value.toString());

        if (name == ValueNames::midiInput || input.get() == nullptr)
            followChoice (input, chosenInput, devices->getInputs(), ValueNames::midiInputName);
    }
    else if (name == ValueNames::midiOutput || name == ValueNames::midiOutputName)
    {
        remember (chosenOutput, name == ValueNames::midiOutput, value.toString());

        if (name == ValueNames::midiOutput || output.get() == nullptr)
            followChoice (output, chosenOutput, devices->getOutputs(), ValueNames::midiOutputName);
    }
    else if (name == ValueNames::midiClock || name == ValueNames::midiClockName)
    {
        remember (chosenClock, name == ValueNames::midiClock, value.toString());

        if (name == ValueNames::midiClock || clockOutput.get() == nullptr)
            followChoice (clockOutput, chosenClock, devices->getOutputs(), ValueNames::midiClockName);
    }
}

void MidiManager::remember (Choice& choice, bool isIdentifier, const juce::String& text)
{
    // Example: identifier "A" stored with name "N", then identifier "B" arrives: "N" is cleared so
    // it cannot steer the match back; while the identifier is still empty, a name that came first
    // is kept.
    if (! isIdentifier)
    {
        choice.name = text;
        return;
    }

    // A name belongs to the identifier stored with it: another choice made
    // after the first forgets it (until the manager opens its device). At
    // start-up the name may come first, and is kept for the identifier.
    if (choice.identifier.isNotEmpty() && text != choice.identifier)
        choice.name.clear();

    choice.identifier = text;
}

template <typename Port>
void MidiManager::followChoice (MidiPortSlot<Port>& slot, Choice& choice,
                                const juce::Array<juce::MidiDeviceInfo>& available, const char* nameValue)
{
    // identifierFor chooses which identifier to follow from the stored pair and the present
    // devices; an empty result closes the slot.
    slot.follow (MidiDeviceMatch::identifierFor (choice.identifier, choice.name, available));

    // The open device's name goes beside its identifier in the store.
    if (slot.get() != nullptr && slot.getName ("") != choice.name)
    {
        // Published only when it differs, so the same name is not sent again.
        choice.name = slot.getName ("");

        if (exchange != nullptr)
            sendValue (nameValue, choice.name);
    }
}

//==============================================================================
void MidiManager::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    (new IncomingMessageCallback (*this, message))->post();
}

void MidiManager::handleMessage (const juce::MidiMessage& message)
{
    // Messages under three bytes, such as clock ticks or program changes, are ignored.
    if (message.getRawDataSize() < 3)
        return;

    const auto* raw = message.getRawData();
    const auto status = raw[0];
    // The high nibble gives the kind; only note-off 0x80, note-on 0x90 and controller 0xb0 pass.
    const auto kind = status & 0xf0;

    if (kind != 0x80 && kind != 0x90 && kind != 0xb0)
        return;

    // Note-off and note-on both count as notes, so an entry learned from either matches both.
    const auto isNote = kind != 0xb0;
    // Example: status 0x93 gives kind 0x90 and channel 4.
    const auto channel = (status & 0x0f) + 1;
    const int number = raw[1];
    const int velocity = raw[2];

    if (learningObject.isNotEmpty())
    {
        // A copy, because learningObject is cleared below and onObjectLearned might change it.
        const auto name = learningObject;
        // Creates the entry or rewrites its message; an existing entry keeps its velocities.
        auto& entry = mappings[name];
        entry.isNote = isNote;
        entry.channel = channel;
        entry.number = number;

        if (onObjectLearned)
            onObjectLearned (name);

        sendFeedback (name, false);
        learningObject.clear();
        saveMappings();
        return;
    }

    // A copy: a triggered object may change the set.
    const auto current = mappings;

    for (const auto& [name, entry] : current)
    {
        if (entry.channel != channel || entry.number != number || entry.isNote != isNote)
            continue;

        const auto object = objects.find (name);

        if (object == objects.end())
            continue;

        // Triggers on note-on with nonzero velocity or a controller at 127; note-off, note-on at
        // velocity 0 and other controller values only update feedback.
        if ((kind == 0x90 && velocity != 0) || (kind == 0xb0 && velocity == 127))
            object->second->trigger (message);

        // On only for a note-on with nonzero velocity; a controller always gets off feedback, even
        // at 127.
        sendFeedback (name, isNote && velocity != 0);
    }
}

//==============================================================================
void MidiManager::deviceListChanged()
{
    // Every change is reconciled, whatever the lists held before: a server
    // that goes away empties them, however they were learned.
    const auto inputs = devices->getInputs();
    // Taken before reconciling, so a reopen or closure is noticed even when the device list itself
    // is unchanged.
    const auto inputBefore = getInputName();
    reconcileAndSay (input, inputs, "input");

    if (inputs != knownInputs || getInputName() != inputBefore)
    {
        knownInputs = inputs;
        const auto name = getInputName();
        listeners.call ([&name] (Listener& l) { l.midiInputChanged (name); });
    }

    const auto outputs = devices->getOutputs();
    const auto outputBefore = getOutputName();
    const auto clockBefore = getClockOutputName();
    reconcileAndSay (output, outputs, "output");
    reconcileAndSay (clockOutput, outputs, "clock output");

    // Both output listeners are told together when either output or the list changed.
    if (outputs != knownOutputs || getOutputName() != outputBefore || getClockOutputName() != clockBefore)
    {
        knownOutputs = outputs;

        const auto outputName = getOutputName();
        listeners.call ([&outputName] (Listener& l) { l.midiOutputChanged (outputName); });

        const auto clockName = getClockOutputName();
        listeners.call ([&clockName] (Listener& l) { l.midiClockOutputChanged (clockName); });
    }
}
