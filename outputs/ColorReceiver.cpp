#include "ColorReceiver.h"

namespace
{
    // Short enough that a stop request is seen long before the destructor's
    // one-second limit, long enough that an idle loop costs nothing.
    constexpr int waitMs = 100;
    constexpr int stopTimeoutMs = 1000;
}

ColorReceiver::ColorReceiver (ColourHandler handler)
    : juce::Thread ("OstraColorReceiver"),
      onColour (std::move (handler))
{
    socket.setEnablePortReuse (true);

    // Bound before the loop starts, so the loop never reads the socket's
    // state while it changes.
    listening = socket.bindToPort (port);

    startThread (juce::Thread::Priority::background);
}

ColorReceiver::~ColorReceiver()
{
    stopThread (stopTimeoutMs);
    socket.shutdown();
}

std::optional<juce::Colour> ColorReceiver::decode (const juce::uint8* bytes, int numBytes)
{
    if (numBytes != 4)
        return std::nullopt;

    return juce::Colour ((juce::uint32) bytes[0]
                         | ((juce::uint32) bytes[1] << 8)
                         | ((juce::uint32) bytes[2] << 16)
                         | ((juce::uint32) bytes[3] << 24));
}

void ColorReceiver::run()
{
    // A datagram longer than four bytes is cut to this size and still dropped.
    juce::uint8 buffer[64];

    while (! threadShouldExit())
    {
        if (! listening || socket.getRawSocketHandle() < 0)
        {
            wait (waitMs);
            continue;
        }

        const auto ready = socket.waitUntilReady (true, waitMs);

        if (ready < 0)
            wait (waitMs); // a failing socket must not spin

        if (ready != 1)
            continue;

        const auto numBytes = socket.read (buffer, (int) sizeof (buffer), false);

        if (const auto colour = decode (buffer, numBytes))
            offer (*colour);
    }
}

void ColorReceiver::offer (juce::Colour colour)
{
    latest->argb.store (colour.getARGB());

    // A message already waiting will take this colour; only one is ever queued.
    if (latest->waiting.exchange (true))
    {
        latest->coalesced.fetch_add (1);
        return;
    }

    juce::MessageManager::callAsync ([h = onColour, l = latest] {
        // Cleared before the colour is read: a colour stored after this
        // point posts a message of its own.
        l->waiting.store (false);
        h (juce::Colour (l->argb.load()));
    });
}
