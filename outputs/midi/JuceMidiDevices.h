#pragma once

#include "MidiDeviceBackend.h"

/** The framework's MIDI devices: the ALSA sequencer on Linux, the native MIDI
    services elsewhere.

    This JUCE release has no device-list notification, so the lists are
    compared once a second on the message thread and a difference is reported.

    Threads: as MidiDeviceBackend.
*/
class JuceMidiDevices final : public MidiDeviceBackend,
                              private juce::Timer
{
public:
    JuceMidiDevices();
    ~JuceMidiDevices() override;

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

private:
    void timerCallback() override;

    juce::Array<juce::MidiDeviceInfo> lastInputs, lastOutputs;
};
