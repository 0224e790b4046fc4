#pragma once

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>

/** Lets another program recolour the user interface: every four-byte UDP
    datagram on port 23171 (ARGB, least significant byte first) becomes the
    main colour of the application's look and feel and of the target's.

    If the port cannot be bound the receiver stays idle.

    Threads: constructor and destructor [message thread]; the receive loop
    runs on its own thread ("OstraColorReceiver") and touches no component:
    colours are applied on the message thread, in the order received. While
    one is waiting for the message thread, a newer one replaces it, so a
    flood of datagrams posts at most one message at a time and the last
    colour sent is the one that stays.
*/
class ColorReceiver final : private juce::Thread
{
public:
    static constexpr int port = 23171;

    /** target: repainted after each colour; not owned, may go before this. */
    explicit ColorReceiver (juce::Component& target);

    /** Stops the loop (well within a second) and closes the socket. */
    ~ColorReceiver() override;

    /** True when the socket holds the port. */
    bool isListening() const noexcept { return listening; }

    /** The colour carried by a datagram, or nothing for any other length. */
    static std::optional<juce::Colour> decode (const juce::uint8* bytes, int numBytes);

    /** How many colours were replaced by a newer one before being applied. [any thread, lock-free] */
    int getNumCoalesced() const noexcept    { return latest->coalesced.load(); }

private:
    /** The newest colour not yet applied, shared with the posted message so
        that it may outlive the receiver. */
    struct Latest
    {
        std::atomic<juce::uint32> argb { 0 };
        std::atomic<bool> waiting { false };   // a message is posted and has not taken the colour yet
        std::atomic<int> coalesced { 0 };
    };

    void run() override;
    void offer (juce::Colour colour);
    static void apply (juce::Component::SafePointer<juce::Component> target, juce::Colour colour);

    std::shared_ptr<Latest> latest = std::make_shared<Latest>();
    juce::Component::SafePointer<juce::Component> target;
    juce::DatagramSocket socket { false };
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorReceiver)
};
