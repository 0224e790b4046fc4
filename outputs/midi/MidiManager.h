#pragma once

#include "MappingEntry.h"
#include "MidiClock.h"
#include "MidiDeviceBackend.h"
#include "MidiPortSlot.h"
#include "PriorityInheritanceMutex.h"
#include "ValueExchange.h"

#include <functional>
#include <map>
#include <memory>

class MidiMappableObject;

/** Everything MIDI in one process-wide object: the input that controllers
    drive the program from, the feedback output that lights them, the clock
    output with its MidiClock, the mappings of notes and controllers to named
    controls, and learn mode. Follows the device list and reopens a device that
    was unplugged and plugged in again.

    The mapping set travels as the value "MidiMapping"; the chosen devices as
    "MidiInput", "MidiOutput" and "MidiClock" (device identifiers), which the
    manager opens when they are published, so a stored choice works without the
    settings page. Beside each, the manager publishes the name of the device it
    opened ("MidiInputName", ...), so that a choice stored under another
    backend, whose identifiers mean nothing here, finds its device by name.

    Threads: [message thread] for everything, except handleIncomingMidiMessage,
    which the input calls on its driver thread and which only posts the message
    on to the message thread, and sendToFeedbackOutput.
*/
class MidiManager final : public juce::MidiInputCallback,
                          public ValueExchange::Participant,
                          private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void midiInputChanged (const juce::String& name) = 0;
        virtual void midiOutputChanged (const juce::String& name) = 0;
        virtual void midiClockOutputChanged (const juce::String& name) = 0;
    };

    static constexpr const char* noInput = "No Input";
    static constexpr const char* noOutput = "No Output";
    static constexpr int feedbackResetMs = 1000;

    /** A manager on the given devices; the process-wide one comes from getInstance. */
    explicit MidiManager (std::unique_ptr<MidiDeviceBackend> devices);
    ~MidiManager() override;

    /** The process-wide manager, created on first call with the backend that
        the factory gives (by default MidiDeviceBackend::createDefault). */
    static MidiManager* getInstance();
    static MidiManager* getInstanceWithoutCreating() noexcept;
    static void deleteInstance();

    /** What getInstance creates its devices with; for tests and hosts. */
    static void setBackendFactory (std::function<std::unique_ptr<MidiDeviceBackend>()> factory);

    // Devices
    bool openInput (const juce::String& identifier);
    void closeInput();
    bool openOutput (const juce::String& identifier);
    void closeOutput();
    bool openClockOutput (const juce::String& identifier);
    void closeClockOutput();

    MidiClock* clock() const noexcept { return midiClock.get(); }
    MidiDeviceBackend& getDevices() noexcept { return *devices; }
    juce::String getInputName() const;
    juce::String getOutputName() const;
    juce::String getClockOutputName() const;

    /** The open device's identifier, empty when none is open; tells a page
        whether the device a value asked for is the one now open. */
    juce::String getInputIdentifier() const;
    juce::String getOutputIdentifier() const;
    juce::String getClockOutputIdentifier() const;

    // Mappings
    void sendFeedback (const juce::String& name, bool on);

    /** Sends a message to the feedback output, if one is open; for the beat
        thread's TAP light. Opening and closing the output wait for a send
        under way. [any thread but the audio thread: it takes a lock] */
    void sendToFeedbackOutput (const juce::MidiMessage& message);

    /** The feedback output's placement delay (MidiOutputPort::getPlacementDelaySeconds), 0 without one. [message thread] */
    double getFeedbackDelaySeconds();
    bool hasMapping (const juce::String& name) const { return mappings.count (name) != 0; }
    const MappingSet& getMappings() const noexcept { return mappings; }
    void setOnVelocity (const juce::String& name, int value);
    void setOffVelocity (const juce::String& name, int value);
    void clearMapping (const juce::String& name);
    void setLearningObject (const juce::String& name);
    const juce::String& getLearningObject() const noexcept { return learningObject; }

    void registerObject (const juce::String& name, MidiMappableObject* object);
    void unregisterObject (const juce::String& name, MidiMappableObject* object);

    /** Called with the name of each control that learn mode has just mapped. */
    std::function<void (const juce::String&)> onObjectLearned;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** Every mapping's off-feedback in name order; what the reset timer does
        when it fires, 1000 ms after an on-velocity changed. */
    void resetFeedback();

    /** The pending reset's period, 0 when none is pending. */
    int getFeedbackResetIntervalMs() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

    /** Publishes the mapping document as "MidiMapping". */
    void saveMappings();

    /** Reads a published mapping document into the set (merging). */
    void loadMappings (const juce::var& document);

    void valueChanged (juce::String name, juce::var value) override;

    /** [input driver thread] Posts the message to the message thread. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Accepting, learn and dispatch of one incoming message. */
    void handleMessage (const juce::MidiMessage& message);

    /** The framework's device-list notification. */
    void deviceListChanged();

    /** The message that feedback for this entry sends. */
    static juce::MidiMessage feedbackMessage (const MappingEntry& entry, bool on);

private:
    /** A stored device choice: what it asked for, and the name it had. */
    struct Choice
    {
        juce::String identifier, name;
    };

    void timerCallback() override;
    void sendAllOffFeedback();

    static void remember (Choice& choice, bool isIdentifier, const juce::String& text);

    template <typename Port>
    void followChoice (MidiPortSlot<Port>& slot, Choice& choice, const juce::Array<juce::MidiDeviceInfo>& available,
                       const char* nameValue);

    std::unique_ptr<MidiDeviceBackend> devices;
    std::map<juce::String, MidiMappableObject*> objects;
    MappingSet mappings;
    juce::String learningObject;
    juce::ListenerList<Listener> listeners;

    MidiPortSlot<MidiInputPort> input;
    MidiPortSlot<MidiOutputPort> output;

    // The feedback output's port for sendToFeedbackOutput, set and cleared
    // under the lock as the port opens and before it closes.
    PriorityInheritanceMutex feedbackPortLock;
    MidiOutputPort* feedbackPort = nullptr;
    MidiPortSlot<MidiOutputPort> clockOutput;
    std::unique_ptr<MidiClock> midiClock;
    Choice chosenInput, chosenOutput, chosenClock;

    juce::Array<juce::MidiDeviceInfo> knownInputs, knownOutputs;

    // Posted input messages hold a weak reference, so one delivered after the
    // manager is gone does nothing.
    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiManager)
    JUCE_DECLARE_NON_COPYABLE (MidiManager)
};
