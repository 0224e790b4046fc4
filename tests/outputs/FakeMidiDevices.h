#pragma once

#include "MidiDeviceBackend.h"

#include <mutex>
#include <vector>

/** A MIDI device backend of the test's own: devices are entries in two lists
    the test edits ("plugging" and "unplugging" them), outputs record what is
    sent to them, and the test plays messages into the open input. */
class FakeMidiDevices final : public MidiDeviceBackend
{
public:
    struct Sent
    {
        juce::String device;
        std::vector<juce::uint8> bytes;
    };

    /** Shared with the test, which keeps it after the manager owns the backend. */
    struct State
    {
        juce::Array<juce::MidiDeviceInfo> inputs, outputs;
        juce::MidiInputCallback* openInputCallback = nullptr;
        juce::String openInputIdentifier;
        std::mutex lock; // the clock thread sends too
        std::vector<Sent> sent;
        int opens = 0;
        double placementDelaySeconds = 0.0; // of every output, as a JACK port reports its period

        size_t sentCount()
        {
            const std::lock_guard<std::mutex> l (lock);
            return sent.size();
        }

        std::vector<Sent> takeSent()
        {
            const std::lock_guard<std::mutex> l (lock);
            auto s = std::move (sent);
            sent.clear();
            return s;
        }
    };

    explicit FakeMidiDevices (std::shared_ptr<State> s) : state (std::move (s)) {}

    juce::Array<juce::MidiDeviceInfo> getInputs() override { return state->inputs; }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return state->outputs; }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        for (auto& info : state->inputs)
        {
            if (info.identifier == identifier)
            {
                ++state->opens;
                state->openInputCallback = &callback;
                state->openInputIdentifier = identifier;
                return std::make_unique<Input> (*state, info);
            }
        }

        return nullptr;
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        for (auto& info : state->outputs)
        {
            if (info.identifier == identifier)
            {
                ++state->opens;
                return std::make_unique<Output> (*state, info);
            }
        }

        return nullptr;
    }

    /** Tells the manager the lists changed, as the platform would. */
    void notifyListChanged()
    {
        if (onDeviceListChanged)
            onDeviceListChanged();
    }

private:
    struct Input final : MidiInputPort
    {
        Input (State& s, juce::MidiDeviceInfo i) : state (s), info (std::move (i)) {}
        ~Input() override
        {
            state.openInputCallback = nullptr;
            state.openInputIdentifier.clear();
        }
        juce::MidiDeviceInfo getInfo() const override { return info; }

        State& state;
        juce::MidiDeviceInfo info;
    };

    struct Output final : MidiOutputPort
    {
        Output (State& s, juce::MidiDeviceInfo i) : state (s), info (std::move (i)) {}
        juce::MidiDeviceInfo getInfo() const override { return info; }
        double getPlacementDelaySeconds() const noexcept override { return state.placementDelaySeconds; }

        void sendMessageNow (const juce::MidiMessage& m) override
        {
            const std::lock_guard<std::mutex> l (state.lock);
            state.sent.push_back ({ info.identifier, { m.getRawData(), m.getRawData() + m.getRawDataSize() } });
        }

        State& state;
        juce::MidiDeviceInfo info;
    };

    std::shared_ptr<State> state;
};
