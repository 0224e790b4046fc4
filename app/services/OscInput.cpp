#include "OscInput.h"
#include "OscPatternMatcher.h"

JUCE_IMPLEMENT_SINGLETON (OscInput)

namespace
{
    struct Delivery final : juce::Message
    {
        explicit Delivery (const juce::OSCBundle::Element& e) : element (e) {}
        juce::OSCBundle::Element element;
    };
}

OscInput::OscInput()
{
    // Everything passes through this object on the receiver's thread, where
    // the queue towards the message thread is bounded.
    receiver.addListener (static_cast<juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>*> (this));

    // A port already in use leaves the receiver without a socket: nothing
    // arrives and nothing is reported.
    connected = receiver.connect (port);
}

OscInput::~OscInput()
{
    // Stops the receiver's thread; messages still queued are not delivered
    // to a destroyed listener (a MessageListener's messages check it).
    receiver.disconnect();
    clearSingletonInstance();
}

void OscInput::oscMessageReceived (const juce::OSCMessage& message)
{
    post (juce::OSCBundle::Element (message));
}

void OscInput::oscBundleReceived (const juce::OSCBundle& bundle)
{
    post (juce::OSCBundle::Element (bundle));
}

void OscInput::post (const juce::OSCBundle::Element& element)
{
    if (pending.fetch_add (1) >= maxPendingMessages)
    {
        pending.fetch_sub (1);
        dropped.fetch_add (1);
        return;
    }

    postMessage (new Delivery (element));
}

void OscInput::handleMessage (const juce::Message& message)
{
    pending.fetch_sub (1);

    const auto* delivery = dynamic_cast<const Delivery*> (&message);

    if (delivery == nullptr)
        return;

    // From the end, as JUCE's listener lists call: a listener may remove
    // itself (or others) while it is called.
    for (auto i = listeners.size(); --i >= 0;)
    {
        if (i >= listeners.size())
            continue;

        if (delivery->element.isMessage())
            listeners.getUnchecked (i)->oscMessageReceived (delivery->element.getMessage());
        else if (delivery->element.isBundle())
            listeners.getUnchecked (i)->oscBundleReceived (delivery->element.getBundle());
    }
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

    // Not OSCAddressPattern::matches: its backtracking takes minutes over a
    // pattern of many '*'.
    const auto pattern = message.getAddressPattern().toString();

    if (OscPatternMatcher::matches (pattern, "/tap"))
        return Command::tap;

    if (OscPatternMatcher::matches (pattern, "/resync"))
        return Command::resync;

    if (OscPatternMatcher::matches (pattern, "/double"))
        return Command::doubleTempo;

    if (OscPatternMatcher::matches (pattern, "/half"))
        return Command::halfTempo;

    return Command::none;
}

bool OscInput::setPort (int newPort)
{
    if (newPort == currentPort && connected)
        return true;

    receiver.disconnect();
    currentPort = newPort;
    connected = newPort >= 1 && newPort <= 65535 && receiver.connect (newPort);
    return connected;
}

void OscInput::addListener (juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void OscInput::removeListener (juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>* listener)
{
    listeners.removeFirstMatchingValue (listener);
}
