#pragma once

#include "MidiDeviceBackend.h"

#include <mutex>
#include <utility>
#include <vector>

/** A MIDI backend with one input and one output that exist only here: the
    fuzzers play bytes into the input and read what the manager sent. */
class NoMidiDevices final : public MidiDeviceBackend
{
public:
    static constexpr const char* inputId = "fuzz-in";
    static constexpr const char* outputId = "fuzz-out";

    NoMidiDevices() = default;

    juce::Array<juce::MidiDeviceInfo> getInputs() override { return { juce::MidiDeviceInfo ("Fuzz In", inputId) }; }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return { juce::MidiDeviceInfo ("Fuzz Out", outputId) }; }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback&) override
    {
        if (identifier != inputId)
            return nullptr;

        return std::make_unique<Input>();
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        if (identifier != outputId)
            return nullptr;

        return std::make_unique<Output> (*this);
    }

    /** Takes what the outputs sent, oldest first. [any thread] */
    std::vector<juce::MidiMessage> takeSent()
    {
        const std::lock_guard<std::mutex> lock (sentLock);
        return std::exchange (sent, {});
    }

private:
    struct Input final : MidiInputPort
    {
        juce::MidiDeviceInfo getInfo() const override { return { "Fuzz In", inputId }; }
    };

    struct Output final : MidiOutputPort
    {
        explicit Output (NoMidiDevices& d) : devices (d) {}
        juce::MidiDeviceInfo getInfo() const override { return { "Fuzz Out", outputId }; }

        // The clock sends from its own thread.
        void sendMessageNow (const juce::MidiMessage& message) override
        {
            const std::lock_guard<std::mutex> lock (devices.sentLock);
            devices.sent.push_back (message);
        }

        NoMidiDevices& devices;
    };

    std::mutex sentLock;
    std::vector<juce::MidiMessage> sent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoMidiDevices)
};
