#include "OscInput.h"
#include "OscDatagramReader.h"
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

OscInput::OscInput() : juce::Thread ("OSC input")
{
    bind (port);
}

OscInput::~OscInput()
{
    unbind();
    clearSingletonInstance();
}

bool OscInput::bind (int newPort)
{
    currentPort = newPort;

    // A port already in use leaves the input without a socket: nothing
    // arrives and nothing is reported.
    auto bound = std::make_unique<juce::DatagramSocket> (false);

    if (newPort < 1 || newPort > 65535 || ! bound->bindToPort (newPort))
        return false;

    socket = std::move (bound);
    connected = true;
    startThread();
    return true;
}

void OscInput::unbind()
{
    // Stops the input's thread; messages still queued are not delivered
    // to a destroyed listener (a MessageListener's messages check it).
    signalThreadShouldExit();

    if (socket != nullptr)
        socket->shutdown();

    stopThread (4000);
    socket.reset();
    connected = false;
}

void OscInput::run()
{
    // One more byte than a datagram can hold, so an over-long one shows.
    juce::HeapBlock<juce::uint8> buffer (OscDatagramReader::maxDatagramBytes + 1);

    while (! threadShouldExit())
    {
        // Returns at least every 100 ms so that the thread sees its exit flag.
        const auto ready = socket->waitUntilReady (true, 100);

        if (ready < 0)
            break;

        if (ready == 0)
            continue;

        const auto size = socket->read (buffer, OscDatagramReader::maxDatagramBytes + 1, false);

        if (size < 0)
            break;

        if (size < 4)
            continue; // too short to be anything; JUCE skipped these too

        if (auto element = OscDatagramReader::read (buffer, (size_t) size))
            post (*element);
        else
            refused.fetch_add (1);
    }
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

    unbind();
    return bind (newPort);
}

void OscInput::addListener (juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void OscInput::removeListener (juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>* listener)
{
    listeners.removeFirstMatchingValue (listener);
}
