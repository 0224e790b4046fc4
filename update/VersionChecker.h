#pragma once

#include "GuardedRequest.h"

#include <juce_core/juce_core.h>

#include <functional>

/** What one check of the update index found. */
struct VersionCheckResult
{
    enum State
    {
        newer = 0,
        upToDate = 1,
        failed = 2
    };

    int state = failed;
    juce::String message;
    juce::String latestVersion;
    juce::String releaseNotes;
    juce::URL downloadAddress;

    /** The archive's SHA-256 as the index gives it (empty when it gives none). */
    juce::String archiveSha256;

    /** True when the index carried a valid signature by the release key. Only
        then are downloadAddress and archiveSha256 filled in by a check. */
    bool authentic = false;
};

/** Fetches the update index, base address + "7041/overview.xml", and reads
    the newest release from it:

        <data>
          <release version="1.2.0" latest="true">
            <body>What is new.</body>
            <file os="windows" sha256="(64 hex digits)">https://.../Ostra-1.2.0.zip</file>
            <file os="linux" sha256="...">https://...</file>
            <file os="macos" sha256="...">https://...</file>
          </release>
        </data>

    The version is the value of the newest release's first attribute, so it
    must come before latest="true". The child whose os attribute names this
    system gives the archive's address as its text and the archive's SHA-256
    digest in its sha256 attribute; a release without a digest is never
    installed. Element names other than "data" and "body" play no part.
    Versions longer than DialogText::maxVersionChars are refused; the notes
    are cut to DialogText's bounds.

    Beside the index lies its Ed25519 signature, "overview.xml.sig" (64 raw
    bytes, see ReleaseSignature). With a release key built in, an index whose
    signature is missing or wrong is refused whole; without one the check
    still reports a newer release and its notes, but never where to get it,
    so nothing is downloaded.

    Threads: start, setResultHandler, setPublicKey [message thread]; the handler is called
    on the checker thread "VersionChecker" and must post what it does.
*/
class VersionChecker final : public juce::Thread
{
public:
    using ResultHandler = std::function<void (const VersionCheckResult&)>;

    VersionChecker();
    ~VersionChecker() override;

    /** Replaces the handler; a check already running reports to the new one. */
    void setResultHandler (ResultHandler handler);

    /** Starts a check unless one is running. */
    void start();

    /** Reads an index document; the whole check without the fetch. */
    static VersionCheckResult parseIndex (const juce::String& text);

    /** Fetches the index (and its signature) and reads it. [the checker thread, or a test] */
    VersionCheckResult check();

    /** The release key to check the index with, 64 hexadecimal digits or
        empty for none; ReleaseSignature::builtInKey() unless set. [while no
        check runs] */
    void setPublicKey (const juce::String& keyHex) { publicKey = keyHex; }

    /** The largest index read; a longer one is refused. */
    static constexpr int maxIndexBytes = 1 << 20;

    void run() override;

private:
    bool fetch (const juce::String& address, int maxBytes, juce::MemoryBlock& data);

    GuardedRequest request;
    juce::String publicKey;
    juce::CriticalSection handlerLock;
    ResultHandler handler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionChecker)
};
