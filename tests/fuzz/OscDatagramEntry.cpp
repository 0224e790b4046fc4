#include "FuzzEntries.h"

#include "OscInput.h"

namespace
{
    // The program's receiver takes the datagram on its own thread; the filter
    // runs here on that thread too, as soon as the message is parsed, so each
    // datagram is finished when the listener or the error handler has run.
    class OscLoopback final : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
    {
    public:
        OscLoopback()
        {
            bound = socket.bindToPort (0, "127.0.0.1") && sender.bindToPort (0, "127.0.0.1");

            receiver.registerFormatErrorHandler ([this] (const char*, int) { handled.signal(); });
            receiver.addListener (this);
            connected = bound && receiver.connectToSocket (socket);
        }

        ~OscLoopback() override
        {
            receiver.disconnect();
        }

        juce::String send (const juce::uint8* data, size_t size)
        {
            if (! connected)
                return "cannot bind a loopback UDP socket";

            // JUCE's receiver reads at most 65535 bytes and skips datagrams
            // under four bytes without parsing them.
            if (size > 65507)
                size = 65507;

            handled.reset();

            if (sender.write ("127.0.0.1", socket.getBoundPort(), data, (int) size) != (int) size)
                return "the loopback socket refused a datagram of " + juce::String ((int) size) + " bytes";

            if (size < 4)
                return {};

            if (! handled.wait (handlingLimitMs))
                return "a datagram of " + juce::String ((int) size) + " bytes was neither handled nor refused within "
                       + juce::String (handlingLimitMs) + " ms";

            return {};
        }

    private:
        void oscMessageReceived (const juce::OSCMessage& message) override
        {
            const auto command = OscInput::commandFor (message);
            juce::ignoreUnused (command);
            handled.signal();
        }

        void oscBundleReceived (const juce::OSCBundle&) override
        {
            // The session ignores bundles.
            handled.signal();
        }

        static constexpr int handlingLimitMs = 2000;

        juce::DatagramSocket socket { false };
        juce::DatagramSocket sender { false };
        juce::OSCReceiver receiver { "JUCE OSC server" };
        juce::WaitableEvent handled;
        bool bound = false;
        bool connected = false;
    };
}

juce::String FuzzEntries::oscDatagram (const juce::uint8* data, size_t size)
{
    prepareProcess();

    // One receiver for the whole process, as the program has.
    static OscLoopback loopback;
    return loopback.send (data, size);
}
