/*
 * Builds the server's addresses from an environment variable or a build setting, and checks
 * addresses by splitting them by hand into scheme, authority and rest. isAllowedAddress admits
 * https to any host, and plain http only to loopback when the build allows it. isSameOrigin
 * compares scheme, host and port with default ports filled in, and resolveLocation turns a
 * redirect's Location into a full address for GuardedRequest.
 */
#include "UpdateServer.h"

#include "Version.h"

#include <cstdlib>

#ifndef OSTRA_UPDATE_URL
#define OSTRA_UPDATE_URL ""
#endif

#ifndef OSTRA_UPDATE_PLAIN_HTTP_TO_LOOPBACK
// Zero, the default, refuses every plain http address.
#define OSTRA_UPDATE_PLAIN_HTTP_TO_LOOPBACK 0
#endif

namespace
{
    struct Parts
    {
        juce::String scheme, authority, rest;
    };

    // Splits "scheme://authority/rest"; an address without "://" has no scheme.
    Parts split (const juce::String& address)
    {
        const auto schemeEnd = address.indexOf ("://");

        // An address with no "://", or with nothing before it, yields empty parts, so its host is
        // empty and isAllowedAddress refuses it.
        if (schemeEnd <= 0)
            return {};

        Parts p;
        p.scheme = address.substring (0, schemeEnd).toLowerCase();
        const auto afterScheme = address.substring (schemeEnd + 3);
        const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
        p.authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);
        p.rest = authorityEnd < 0 ? juce::String() : afterScheme.substring (authorityEnd);
        return p;
    }

    juce::String hostOf (const juce::String& authority)
    {
        // For "[::1]:8080" the host is "::1"; for "Example.org:443" it is "example.org".
        if (authority.startsWithChar ('['))
            return authority.upToFirstOccurrenceOf ("]", false, false).substring (1).toLowerCase();

        return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    }
}

namespace UpdateServer
{
    juce::String baseAddress()
    {
        // A set variable wins over the build setting even when it is empty, which leaves both
        // addresses below empty.
        if (const auto* fromEnvironment = std::getenv ("OSTRA_UPDATE_URL"))
            return juce::String::fromUTF8 (fromEnvironment).trim();

        return juce::String (OSTRA_UPDATE_URL).trim();
    }

    juce::String indexAddress()
    {
        const auto base = baseAddress();
        // The base is joined with no separator, so it has to end in "/" for this to form a path.
        return base.isEmpty() ? juce::String() : base + juce::String (Version::buildId) + "/overview.xml";
    }

    juce::String messageAddress()
    {
        const auto base = baseAddress();
        return base.isEmpty() ? juce::String() : base + "cutemessages.php";
    }

    bool isAllowedAddress (const juce::String& address)
    {
        // Control characters and spaces could split a request line or a header.
        for (auto c : address)
            if (c <= ' ' || c == 0x7f)
                return false;

        const auto p = split (address);

        // '@' would bring user information into the authority, and a backslash can be read as a
        // path separator.
        if (p.authority.containsChar ('@') || p.authority.containsChar ('\\'))
            return false;

        const auto host = hostOf (p.authority);

        if (host.isEmpty())
            return false;

        if (p.scheme == "https")
            return true;

        return allowsPlainHttpToLoopback() && p.scheme == "http"
               && (host == "127.0.0.1" || host == "::1" || host == "localhost");
    }

    bool allowsPlainHttpToLoopback()
    {
        return OSTRA_UPDATE_PLAIN_HTTP_TO_LOOPBACK != 0;
    }

    bool isSameOrigin (const juce::String& a, const juce::String& b)
    {
        const auto pa = split (a);
        const auto pb = split (b);

        const auto portOf = [] (const Parts& p) {
            const auto afterHost = p.authority.startsWithChar ('[') ? p.authority.fromFirstOccurrenceOf ("]", false, false)
                                                                    : p.authority;
            const auto port = afterHost.fromFirstOccurrenceOf (":", false, false);
            return port.isNotEmpty() ? port : juce::String (p.scheme == "https" ? "443" : "80");
        };

        // Two addresses without a scheme or host are never the same origin.
        return pa.scheme.isNotEmpty() && pa.scheme == pb.scheme
               && hostOf (pa.authority) == hostOf (pb.authority) && hostOf (pa.authority).isNotEmpty()
               && portOf (pa) == portOf (pb);
    }

    juce::String resolveLocation (const juce::String& from, const juce::String& location)
    {
        const auto loc = location.trim();

        if (loc.contains ("://"))
            return loc;

        const auto p = split (from);

        if (loc.startsWith ("//"))
            return p.scheme + ":" + loc;

        if (loc.startsWithChar ('/'))
            return p.scheme + "://" + p.authority + loc;

        // Relative to the folder of the address that redirected.
        const auto path = p.rest.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        return p.scheme + "://" + p.authority + path.upToLastOccurrenceOf ("/", true, false) + (path.isEmpty() ? "/" : "") + loc;
    }
}
