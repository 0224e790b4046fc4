#pragma once

#include <juce_core/juce_core.h>

/** Where the update server is, and which addresses the updater may fetch.

    The base address is a build setting (CMake cache variable OSTRA_UPDATE_URL)
    that the environment variable of the same name overrides, even when set
    empty. It should end with "/", since the index and the message addresses
    are appended to it as they are. Without a base address the updater
    contacts nothing.

    Every fetch goes over HTTPS. Plain HTTP to this machine (127.0.0.1, [::1],
    localhost) exists only in builds made for the updater's own tests, which
    define OSTRA_UPDATE_PLAIN_HTTP_TO_LOOPBACK=1; the program never has it.

    Threads: [any thread]; the environment is read on every call.
*/
namespace UpdateServer
{
    /** The base address, or empty when updates are off. */
    juce::String baseAddress();

    /** base + "7041/overview.xml", or empty when there is no base address. */
    juce::String indexAddress();

    /** base + "cutemessages.php", or empty when there is no base address. */
    juce::String messageAddress();

    /** True for an https address with a host (and, in test builds only, for
        an http address whose host is 127.0.0.1, ::1 or localhost). Addresses
        with user information ("user@host") are refused, so the host can't be
        disguised. */
    bool isAllowedAddress (const juce::String& address);

    /** True when this build allows plain HTTP to this machine. */
    bool allowsPlainHttpToLoopback();

    /** True when both addresses have the same scheme, host and port. */
    bool isSameOrigin (const juce::String& a, const juce::String& b);

    /** Resolves a redirect's Location header against the address that sent it. */
    juce::String resolveLocation (const juce::String& from, const juce::String& location);
}
