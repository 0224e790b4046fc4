#pragma once

#include <juce_events/juce_events.h>
#include <juce_audio_basics/juce_audio_basics.h>

class MidiManager;

/** Carries one incoming MIDI message from the input's driver thread to the
    manager's handling on the message thread.

    Threads: constructed and posted on [any thread]; delivered on the [message thread].
*/
class IncomingMessageCallback final : public juce::CallbackMessage
{
public:
    IncomingMessageCallback (MidiManager& manager, const juce::MidiMessage& message);
    void messageCallback() override;

private:
    juce::WeakReference<MidiManager> manager;
    juce::MidiMessage message;
};
