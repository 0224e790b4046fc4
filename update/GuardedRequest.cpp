/*
 * Opens one HTTP request by following redirects by hand and checking each hop against
 * UpdateServer's rules before it is contacted. The live stream is held under a lock so that
 * cancel, from any thread, can abort it or refuse the next hop. readAll and readText are stateless
 * helpers that cap how much of a body is read.
 */
#include "GuardedRequest.h"

#include "UpdateServer.h"

GuardedRequest::~GuardedRequest()
{
    close();
}

juce::WebInputStream* GuardedRequest::open (const juce::String& address, const Options& options,
                                            Outcome& outcome, int& statusCode)
{
    // Drops any stream left from an earlier open, so only one is ever held.
    close();
    auto next = address;
    statusCode = 0;
    outcome = Outcome::failed;

    // Allows the first request plus maxRedirects hops; with 5 that is six connections, and running
    // out ends with outcome still 'failed'.
    for (int hop = 0; hop <= options.maxRedirects; ++hop)
    {
        if (! UpdateServer::isAllowedAddress (next))
        {
            outcome = Outcome::refused;
            return nullptr;
        }

        auto stream = std::make_unique<juce::WebInputStream> (juce::URL (next), options.post);
        stream->withConnectionTimeout (options.connectionTimeoutMs);
        // JUCE must not follow redirects itself, or a hop would skip the isAllowedAddress check
        // above.
        stream->withNumRedirectsToFollow (0);

        if (options.extraHeaders.isNotEmpty())
            stream->withExtraHeaders (options.extraHeaders);

        auto* s = stream.get();

        {
            // The stream is published under the lock before connecting, so a cancel arriving
            // during connect can reach it, and a cancel that came first stops the request here.
            const juce::ScopedLock sl (lock);

            if (cancelled)
                return nullptr;

            current = std::move (stream);
        }

        if (! s->connect (nullptr) || s->isError())
        {
            close();
            return nullptr;
        }

        {
            const juce::ScopedLock sl (lock);

            if (cancelled)
                return nullptr;
        }

        statusCode = s->getStatusCode();

        const auto isRedirect = statusCode == 301 || statusCode == 302 || statusCode == 303
                                || statusCode == 307 || statusCode == 308;
        const auto location = s->getResponseHeaders()["Location"];

        // A redirect status without a Location header counts as the final response and comes back
        // 'opened' with its 3xx code.
        if (! isRedirect || location.isEmpty())
        {
            outcome = Outcome::opened;
            return s;
        }

        const auto target = UpdateServer::resolveLocation (next, location);

        if (options.post && ! UpdateServer::isSameOrigin (next, target))
        {
            close();
            outcome = Outcome::refused;
            return nullptr;
        }

        next = target;
        // Each hop's stream is dropped before the next one is made.
        close();
    }

    return nullptr;
}

void GuardedRequest::close()
{
    // The stream is destroyed after the lock is released, so a concurrent cancel does not wait on
    // its teardown.
    std::unique_ptr<juce::WebInputStream> old;

    {
        const juce::ScopedLock sl (lock);
        old = std::move (current);
    }
}

void GuardedRequest::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;

    if (current != nullptr)
        current->cancel();
}

void GuardedRequest::rearm()
{
    const juce::ScopedLock sl (lock);
    cancelled = false;
}

juce::String GuardedRequest::readText (juce::InputStream& stream, int maxBytes)
{
    juce::MemoryOutputStream text;
    text.writeFromInputStream (stream, maxBytes);
    return text.toUTF8();
}

bool GuardedRequest::readAll (juce::InputStream& stream, juce::MemoryBlock& data, int maxBytes)
{
    const auto announced = stream.getTotalLength();

    // A length of -1 means unknown and passes here; only a known length over the limit is refused
    // before reading.
    if (announced > maxBytes)
        return false;

    juce::MemoryOutputStream out (data, false);

    // One byte more than allowed shows a body that goes on.
    if (out.writeFromInputStream (stream, (juce::int64) maxBytes + 1) > maxBytes)
        return false;

    // Flushing trims the external block to the bytes written, so getSize below is the body's
    // length.
    out.flush();

    if (auto* web = dynamic_cast<juce::WebInputStream*> (&stream); web != nullptr && web->isError())
        return false;

    return announced < 0 || (juce::int64) data.getSize() == announced;
}
