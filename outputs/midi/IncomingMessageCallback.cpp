/*
 * Holds the manager weakly, so a message delivered after the manager is destroyed does nothing.
 */
#include "IncomingMessageCallback.h"

#include "MidiManager.h"

IncomingMessageCallback::IncomingMessageCallback (MidiManager& m, const juce::MidiMessage& msg)
    : manager (&m), message (msg)
{
}

void IncomingMessageCallback::messageCallback()
{
    if (auto* m = manager.get())
        m->handleMessage (message);
}
