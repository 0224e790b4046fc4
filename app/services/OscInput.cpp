#include "OscInput.h"

JUCE_IMPLEMENT_SINGLETON (OscInput)

OscInput::OscInput()
{
    // A port already in use leaves the receiver without a socket: nothing
    // arrives and nothing is reported.
    connected = receiver.connect (port);
}

OscInput::~OscInput()
{
    receiver.disconnect();
    clearSingletonInstance();
}

OscInput::Command OscInput::commandFor (const juce::OSCMessage& message)
{
    if (message.size() != 1)
        return Command::none;

    const auto& argument = message[0];
    bool isOne = false;

    if (argument.isInt32())
        isOne = argument.getInt32() == 1;
    else if (argument.isFloat32())
        isOne = argument.getFloat32() >= 1.0f && argument.getFloat32() < 2.0f; // truncates to 1; NaN does not

    if (! isOne)
        return Command::none;

    static const juce::OSCAddress tapAddress ("/tap");
    static const juce::OSCAddress resyncAddress ("/resync");

    const auto& pattern = message.getAddressPattern();

    if (pattern.matches (tapAddress))
        return Command::tap;

    if (pattern.matches (resyncAddress))
        return Command::resync;

    return Command::none;
}

void OscInput::addListener (juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>* listener)
{
    // The receiver's listener list ignores a listener it already holds.
    receiver.addListener (listener);
}

void OscInput::removeListener (juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>* listener)
{
    receiver.removeListener (listener);
}
