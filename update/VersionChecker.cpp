/*
 * Runs one check on its own thread: it fetches the index and, when a release key is set, its
 * signature, verifies the raw bytes before parsing anything, and hands the result to the handler
 * under handlerLock. The destructor sets the thread's exit flag and aborts the request, and every
 * stage of check turns that flag into a "Cancelled" failure. parseIndex decides between newer and
 * up to date and collects notes, address and digest; check then clears the address and digest
 * unless the signature was verified.
 */
#include "VersionChecker.h"

#include "DialogText.h"
#include "ReleaseSignature.h"
#include "UpdateServer.h"
#include "Version.h"

namespace
{
    // An Ed25519 signature is 64 bytes; a little room shows a longer answer.
    constexpr int maxSignatureBytes = 64;

    VersionCheckResult failure (const juce::String& message)
    {
        VersionCheckResult r;
        r.state = VersionCheckResult::failed;
        r.message = message;
        return r;
    }

    const char* const noIndex = "I couldn't get the latest update info...";
    const char* const notSigned = "The update info isn't signed by the Ostra team, so it was ignored.";
}

VersionChecker::VersionChecker()
    : juce::Thread ("VersionChecker"),
      publicKey (ReleaseSignature::builtInKey())
{
}

VersionChecker::~VersionChecker()
{
    // Abort the request rather than let the thread be killed mid-transfer.
    signalThreadShouldExit();
    request.cancel();
    // Waiting without a limit means no handler call outlives this object.
    waitForThreadToExit (-1);
}

void VersionChecker::setResultHandler (ResultHandler newHandler)
{
    const juce::ScopedLock sl (handlerLock);
    handler = std::move (newHandler);
}

void VersionChecker::start()
{
    // A start while a check runs is ignored; the running check reports to whatever handler is set
    // when it finishes.
    if (isThreadRunning())
        return;

    request.rearm();
    startThread();
}

VersionCheckResult VersionChecker::parseIndex (const juce::String& text)
{
    const auto document = juce::XmlDocument::parse (text);

    if (document == nullptr || ! document->hasTagName ("data"))
        return failure (noIndex);

    // Only the first child marked latest="true" is read; any other release is ignored.
    const auto* newest = document->getChildByAttribute ("latest", "true");

    if (newest == nullptr)
        return failure ("There doesn't seem to be any latest version available. Like, at all...");

    VersionCheckResult r;
    // The first attribute is taken whatever its name; with none the version is empty, which reads
    // as 0.0.0, is never newer, and so reports up to date.
    r.latestVersion = newest->getNumAttributes() > 0 ? newest->getAttributeValue (0) : juce::String();

    // Checked before comparing, so an overlong version fails as an unreadable index rather than
    // being offered.
    if (r.latestVersion.length() > DialogText::maxVersionChars)
        return failure (noIndex);

    if (! Version::isNewer (r.latestVersion))
    {
        r.state = VersionCheckResult::upToDate;
        r.message = "You're running the latest version... ";
        return r;
    }

    r.state = VersionCheckResult::newer;

    if (const auto* body = newest->getChildByName ("body"))
        r.releaseNotes = DialogText::notes (body->getAllSubText());

    // Only the first file whose os attribute matches this system is used; without one, the address
    // and digest stay empty.
    if (const auto* file = newest->getChildByAttribute ("os", Version::systemName()))
    {
        r.downloadAddress = juce::URL (file->getAllSubText().trim());
        r.archiveSha256 = file->getStringAttribute ("sha256").trim();
    }

    return r;
}

VersionCheckResult VersionChecker::check()
{
    const auto address = UpdateServer::indexAddress();

    if (address.isEmpty())
        return failure (noIndex);

    juce::MemoryBlock index, signature;

    // fetch returns false once the exit flag is set, so the flag tells a cancel apart from a
    // network, status or size failure.
    if (! fetch (address, maxIndexBytes, index))
        return failure (threadShouldExit() ? "Cancelled" : noIndex);

    const auto hasKey = ReleaseSignature::isKey (publicKey);

    // Without a key the signature is not fetched at all.
    if (hasKey && ! fetch (address + ".sig", maxSignatureBytes, signature))
        return failure (threadShouldExit() ? "Cancelled" : notSigned);

    // A cancel can arrive after both fetches have succeeded.
    if (threadShouldExit())
        return failure ("Cancelled");

    if (hasKey && ! ReleaseSignature::verify (index, signature, publicKey))
        return failure (notSigned);

    auto r = parseIndex (index.toString());
    // True only when a key was present and the signature verified above; with no key it is false.
    r.authentic = hasKey;

    // Unchecked, the index can't say what to install.
    if (! r.authentic)
    {
        r.downloadAddress = {};
        r.archiveSha256 = {};
    }

    return r;
}

// Only a 200 response whose body fits in maxBytes counts, and the request is closed on every path,
// success or not.
bool VersionChecker::fetch (const juce::String& address, int maxBytes, juce::MemoryBlock& data)
{
    GuardedRequest::Outcome outcome;
    int status = 0;
    GuardedRequest::Options options;
    auto* stream = request.open (address, options, outcome, status);
    const auto ok = stream != nullptr && status == 200 && GuardedRequest::readAll (*stream, data, maxBytes);
    request.close();
    return ok && ! threadShouldExit();
}

void VersionChecker::run()
{
    const auto result = check();

    // The lock keeps setResultHandler from swapping the handler during the call; a message-thread
    // setResultHandler waits while the handler runs.
    const juce::ScopedLock sl (handlerLock);

    if (handler)
        handler (result);
}
