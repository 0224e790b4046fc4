#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** One request to the update server that never leaves the allowed addresses
    (see UpdateServer::isAllowedAddress).

    Redirects are followed by hand, at most maxRedirects of them, and every
    hop is checked before it is contacted, so an https address can't send the
    request on to plain http or to a local file. A POST is never redirected
    to another host (scheme, host and port), so the server can't aim it at
    someone else.

    Threads: open, close, rearm [the worker thread that owns the request]; cancel
    [any thread]: it aborts a connection or a read in progress and refuses
    later connections.
*/
class GuardedRequest final
{
public:
    struct Options
    {
        bool post = false;
        juce::String extraHeaders;
        int connectionTimeoutMs = 5000;
        int maxRedirects = 5;
    };

    enum class Outcome
    {
        opened,  // a stream with the final status code
        refused, // an address (the first or a redirect) is not allowed
        failed,  // no connection, too many redirects, or cancelled
    };

    GuardedRequest() = default;

    ~GuardedRequest();

    /** Connects; on 'opened' returns the response stream, which this object
        owns until the next open or close, and sets statusCode. */
    juce::WebInputStream* open (const juce::String& address, const Options& options,
                                Outcome& outcome, int& statusCode);

    void close();
    void cancel();

    /** Clears an earlier cancel. [only while no request runs] */
    void rearm();

    /** Reads a whole response as text, up to maxBytes (the rest is dropped). */
    static juce::String readText (juce::InputStream& stream, int maxBytes);

    /** Reads a whole response; false when it is longer than maxBytes, shorter
        than it announced, or broken off. */
    static bool readAll (juce::InputStream& stream, juce::MemoryBlock& data, int maxBytes);

private:
    juce::CriticalSection lock;
    std::unique_ptr<juce::WebInputStream> current;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedRequest)
};
