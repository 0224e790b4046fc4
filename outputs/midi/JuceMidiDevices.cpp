/*
 * Wraps the framework's MIDI inputs and outputs in the backend's port types and reports changes to
 * the device lists. Each opened port owns its device: an input is started when it is wrapped and
 * stopped when it is destroyed, and an output sends under a spin lock. A one-second timer on the
 * message thread compares the current lists with the last ones seen and calls onDeviceListChanged
 * only when either differs.
 */
#include "JuceMidiDevices.h"

namespace
{
    class JuceInput final : public MidiInputPort
    {
    public:
        explicit JuceInput (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) { input->start(); }
        // Stops the device before the owning pointer destroys it along with the port.
        ~JuceInput() override { input->stop(); }
        juce::MidiDeviceInfo getInfo() const override { return input->getDeviceInfo(); }

    private:
        std::unique_ptr<juce::MidiInput> input;
    };

    class JuceOutput final : public MidiOutputPort
    {
    public:
        explicit JuceOutput (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}
        juce::MidiDeviceInfo getInfo() const override { return output->getDeviceInfo(); }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            // The ALSA port's encoder is not shared-thread safe; a clock tick and
            // a Start may come from two threads.
            const juce::SpinLock::ScopedLockType lock (sending);
            output->sendMessageNow (message);
        }

    private:
        std::unique_ptr<juce::MidiOutput> output;
        juce::SpinLock sending;
    };
}

JuceMidiDevices::JuceMidiDevices()
{
    // Seeds the last-seen lists so that the first timer pass reports a real change, not the lists
    // as they were at start.
    lastInputs = juce::MidiInput::getAvailableDevices();
    lastOutputs = juce::MidiOutput::getAvailableDevices();
    startTimer (1000);
}

JuceMidiDevices::~JuceMidiDevices()
{
    stopTimer();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getInputs() { return juce::MidiInput::getAvailableDevices(); }
juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getOutputs() { return juce::MidiOutput::getAvailableDevices(); }

std::unique_ptr<MidiInputPort> JuceMidiDevices::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    // A null from openDevice, for an unknown identifier or a device that fails to open, passes
    // through as the failure result.
    if (auto input = juce::MidiInput::openDevice (identifier, &callback))
        return std::make_unique<JuceInput> (std::move (input));

    return nullptr;
}

std::unique_ptr<MidiOutputPort> JuceMidiDevices::openOutput (const juce::String& identifier)
{
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutput> (std::move (output));

    return nullptr;
}

void JuceMidiDevices::timerCallback()
{
    auto inputs = getInputs();
    auto outputs = getOutputs();

    // Array equality compares each entry's name and identifier in order, so a reordered list also
    // counts as a change.
    if (inputs == lastInputs && outputs == lastOutputs)
        return;

    lastInputs = std::move (inputs);
    lastOutputs = std::move (outputs);

    // The callback may be unset, and calling an empty std::function would throw.
    if (onDeviceListChanged)
        onDeviceListChanged();
}
