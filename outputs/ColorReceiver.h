#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/** Lets another program recolour the user interface: every four-byte UDP
    datagram on port 23171 (ARGB, least significant byte first) is a new main
    colour, handed to the owner's callback.

    If the port cannot be bound the receiver stays idle.

    Threads: constructor and destructor [message thread]; the receive loop
    runs on its own thread ("OstraColorReceiver"); the callback is called on
    the message thread, in the order received. While one colour is waiting for
    the message thread, a newer one replaces it, so a flood of datagrams posts
    at most one message at a time and the last colour sent is the one that
    stays.
*/
class ColorReceiver final : private juce::Thread
{
public:
    static constexpr int port = 23171;

    using ColourHandler = std::function<void (juce::Colour)>;

    /** onColour: called with each colour [message thread]; it may be called
        after this receiver is gone, so it must hold only what outlives it or
        what it checks (a SafePointer, for example). */
    explicit ColorReceiver (ColourHandler onColour);

    /** Stops the loop (well within a second) and closes the socket. */
    ~ColorReceiver() override;

    /** True when the socket holds the port. */
    bool isListening() const noexcept { return listening; }

    /** The colour carried by a datagram, or nothing for any other length. */
    static std::optional<juce::Colour> decode (const juce::uint8* bytes, int numBytes);

    /** How many colours were replaced by a newer one before being applied. [any thread, lock-free] */
    int getNumCoalesced() const noexcept { return latest->coalesced.load(); }

private:
    /** The newest colour not yet applied, shared with the posted message so
        that it may outlive the receiver. */
    struct Latest
    {
        std::atomic<juce::uint32> argb { 0 };
        std::atomic<bool> waiting { false }; // a message is posted and has not taken the colour yet
        std::atomic<int> coalesced { 0 };
    };

    void run() override;
    void offer (juce::Colour colour);

    ColourHandler onColour;
    std::shared_ptr<Latest> latest = std::make_shared<Latest>();
    juce::DatagramSocket socket { false };
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorReceiver)
};
