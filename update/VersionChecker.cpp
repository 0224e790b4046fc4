#include "VersionChecker.h"

#include "UpdateServer.h"
#include "Version.h"

namespace
{
    // The index is a few kilobytes; anything much larger is not one.
    constexpr int maxIndexBytes = 1 << 20;

    VersionCheckResult failure (const juce::String& message)
    {
        VersionCheckResult r;
        r.state = VersionCheckResult::failed;
        r.message = message;
        return r;
    }

    const char* const noIndex = "I couldn't get the latest update info...";
}

VersionChecker::VersionChecker()
    : juce::Thread ("VersionChecker")
{
}

VersionChecker::~VersionChecker()
{
    // Abort the request rather than let the thread be killed mid-transfer.
    signalThreadShouldExit();
    request.cancel();
    waitForThreadToExit (-1);
}

void VersionChecker::setResultHandler (ResultHandler newHandler)
{
    const juce::ScopedLock sl (handlerLock);
    handler = std::move (newHandler);
}

void VersionChecker::start()
{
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

    const auto* newest = document->getChildByAttribute ("latest", "true");

    if (newest == nullptr)
        return failure ("There doesn't seem to be any latest version available. Like, at all...");

    VersionCheckResult r;
    r.latestVersion = newest->getNumAttributes() > 0 ? newest->getAttributeValue (0) : juce::String();

    if (! Version::isNewer (r.latestVersion))
    {
        r.state = VersionCheckResult::upToDate;
        r.message = "You're running the latest version... ";
        return r;
    }

    r.state = VersionCheckResult::newer;

    if (const auto* body = newest->getChildByName ("body"))
        r.releaseNotes = body->getAllSubText();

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

    GuardedRequest::Outcome outcome;
    int status = 0;
    GuardedRequest::Options options;
    auto* stream = request.open (address, options, outcome, status);

    if (stream == nullptr)
        return failure (threadShouldExit() ? "Cancelled" : noIndex);

    const auto text = GuardedRequest::readText (*stream, maxIndexBytes);
    request.close();

    if (threadShouldExit())
        return failure ("Cancelled");

    return parseIndex (text);
}

void VersionChecker::run()
{
    const auto result = check();

    const juce::ScopedLock sl (handlerLock);

    if (handler)
        handler (result);
}
