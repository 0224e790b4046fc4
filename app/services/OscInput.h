#pragma once

#include <juce_osc/juce_osc.h>

#include <atomic>

/** Remote TAP, RESYNC, Double and Half Tempo over OSC: a receiver on UDP
    port 3334 (or the "OSC Input Port" setting's) and the filter that turns a
    message into one of the commands.

    One per process, created (and bound) on first use and deleted by the
    session's shut-down; it is never created a second time. If the port is
    taken the object still exists, silently, without a socket.

    Threads: getInstance, deleteInstance and addListener on the [message thread].
    Datagrams are read and checked on the input's own thread ("OSC input"),
    by OscDatagramReader rather than JUCE's reader, which trusts the sizes it
    reads; the listeners are called on the message thread. At most
    maxPendingMessages wait for the message thread; a flood beyond that is
    dropped where it arrives, so it
    can neither grow the message queue nor delay what comes after it by more
    than that many messages. commandFor is pure: [any thread].
*/
class OscInput final : private juce::Thread,
                       private juce::MessageListener
{
public:
    enum class Command
    {
        none,
        tap,
        resync,
        doubleTempo,
        halfTempo
    };

    static constexpr int port = 3334; // the default

    /** Binds the receiver to another port (1 to 65535) now; the old one is
        let go first. Returns whether the new port was bound. [message thread] */
    bool setPort (int newPort);
    int getPort() const noexcept { return currentPort; }

    /** Far more than any operator taps between two turns of the message loop. */
    static constexpr int maxPendingMessages = 64;

    /** Accepts "/tap", "/resync", "/double" or "/half" (OSC patterns
        honoured; one matching several counts as the first of them in that
        order) with exactly one int32 or float32 argument that is 1, or a float
        from 1.0 up to but not including 2.0. */
    static Command commandFor (const juce::OSCMessage& message);

    /** Adds a message-thread listener unless it is already registered. */
    void addListener (juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>* listener);
    void removeListener (juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>* listener);

    /** True when the port is bound (at creation, or by the last setPort). */
    bool isReceiving() const noexcept { return connected; }

    /** Messages and bundles dropped because too many were waiting. [any thread, lock-free] */
    int getNumDropped() const noexcept { return dropped.load(); }

    /** Datagrams refused because they break the OSC format. [any thread, lock-free] */
    int getNumRefused() const noexcept { return refused.load(); }

    JUCE_DECLARE_SINGLETON (OscInput, true)

private:
    OscInput();
    ~OscInput() override;

    bool bind (int newPort); // [message thread]
    void unbind();           // [message thread]

    void run() override;                                        // [input thread]
    void post (const juce::OSCBundle::Element& element);        // [input thread]
    void handleMessage (const juce::Message& message) override; // [message thread]

    std::unique_ptr<juce::DatagramSocket> socket;
    juce::Array<juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>*> listeners;
    std::atomic<int> pending { 0 }, dropped { 0 }, refused { 0 };
    bool connected = false;
    int currentPort = port;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscInput)
};
