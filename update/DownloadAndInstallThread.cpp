#include "DownloadAndInstallThread.h"

#include "ArchiveGuard.h"
#include "Sha256.h"
#include "UpdateServer.h"
#include "Version.h"

#include <juce_events/juce_events.h>

namespace
{
    constexpr int chunkBytes = 8192;
    constexpr int connectionTimeoutMs = 5000;
}

DownloadAndInstallThread::DownloadAndInstallThread()
    : juce::Thread ("Download Install Thread"),
      targetFolder (defaultTargetFolder()),
      openInstaller (openWithSystemHandler),
      quit (quitApplication)
{
}

DownloadAndInstallThread::~DownloadAndInstallThread()
{
    *alive = false;
    signalThreadShouldExit();
    request.cancel();
    notify();

    if (! waitForThreadToExit (100))
        waitForThreadToExit (-1);
}

juce::File DownloadAndInstallThread::defaultTargetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
}

bool DownloadAndInstallThread::openWithSystemHandler (const juce::File& installer)
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE runs an executable file instead of handing it to its handler; an
    // installer package is only ever opened.
    installer.setExecutePermission (false);
   #endif
    return installer.startAsProcess();
}

void DownloadAndInstallThread::quitApplication()
{
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        juce::JUCEApplicationBase::quit();
}

void DownloadAndInstallThread::setDownload (const juce::URL& newAddress, const juce::String& sha256)
{
    address = newAddress;
    expectedSha256 = sha256.trim().toLowerCase();
}

void DownloadAndInstallThread::start()
{
    if (isThreadRunning())
        return;

    request.rearm();
    startThread();
}

void DownloadAndInstallThread::cancel()
{
    finish (false, "You cancelled the update...");
    signalThreadShouldExit();
    request.cancel();
    notify();
}

void DownloadAndInstallThread::report (const juce::String& text, double value)
{
    juce::MessageManager::callAsync ([token = alive, handler = progressHandler, text, value]
    {
        if (*token && handler)
            handler (text, value);
    });
}

void DownloadAndInstallThread::finish (bool success, const juce::String& text)
{
    juce::MessageManager::callAsync ([token = alive, handler = finishedHandler, success, text]
    {
        if (*token && handler)
            handler (success, text);
    });
}

void DownloadAndInstallThread::fail (const juce::String& text)
{
    finish (false, text);
}

void DownloadAndInstallThread::run()
{
    juce::MemoryBlock data;

    if (download (data) && verify (data) && unpack (data))
        install();
}

bool DownloadAndInstallThread::download (juce::MemoryBlock& data)
{
    const auto failed = "The download failed. Are you still connected to the Internet?";
    const auto addressText = address.toString (true);

    if (! UpdateServer::isAllowedAddress (addressText))
    {
        fail (addressText.isEmpty() ? "There is no download of this version for your system."
                                    : "The download address is not a secure (https) address, so nothing was downloaded.");
        return false;
    }

    // Without a digest nothing downloaded could be trusted, so nothing is fetched.
    if (! Sha256::isHexDigest (expectedSha256))
    {
        fail ("The update info has no SHA-256 checksum for the download, so it can't be checked "
              "and nothing was installed.");
        return false;
    }

    GuardedRequest::Options options;
    options.extraHeaders = "Accept: application/octet-stream";
    options.connectionTimeoutMs = connectionTimeoutMs;
    options.maxRedirects = 1;
    GuardedRequest::Outcome outcome;
    int status = 0;
    auto* stream = request.open (addressText, options, outcome, status);

    if (threadShouldExit())
        return false;

    if (outcome == GuardedRequest::Outcome::refused)
    {
        fail ("The download was redirected to an address that is not secure (https), so nothing was downloaded.");
        return false;
    }

    if (stream == nullptr || status != 200)
    {
        fail (failed);
        return false;
    }

    const auto total = stream->getTotalLength();
    juce::HeapBlock<char> buffer (chunkBytes);
    juce::int64 received = 0;

    while (! threadShouldExit())
    {
        const auto wanted = total > 0 ? (int) juce::jmin<juce::int64> (chunkBytes, total - received) : chunkBytes;

        if (wanted <= 0)
            break;

        const auto got = stream->read (buffer.get(), wanted);

        if (got <= 0)
            break;

        data.append (buffer.get(), (size_t) got);
        received += got;
        report ("Downloading", total > 0 ? (double) received / (double) total : 0.0);
    }

    const auto broken = stream->isError() || (total >= 0 && received != total);
    request.close();

    if (threadShouldExit())
        return false;

    if (broken)
    {
        fail (failed);
        return false;
    }

    return true;
}

bool DownloadAndInstallThread::verify (const juce::MemoryBlock& data)
{
    if (Sha256::hexDigest (data.getData(), data.getSize()) == expectedSha256)
        return true;

    fail ("The downloaded file doesn't match the checksum in the update info. It may be damaged "
          "or have been tampered with, so nothing was unpacked.");
    return false;
}

bool DownloadAndInstallThread::unpack (const juce::MemoryBlock& data)
{
    report ("Unzipping", 1.0);

    juce::MemoryInputStream in (data, false);
    juce::ZipFile archive (in);

    if (archive.getNumEntries() == 0)
    {
        fail ("The downloaded file was not a valid Ostra file.");
        return false;
    }

    if (const auto checked = ArchiveGuard::checkEntries (archive, targetFolder); checked.failed())
    {
        fail ("The downloaded file would put files outside " + targetFolder.getFullPathName()
              + ", so nothing was unpacked. " + checked.getErrorMessage());
        return false;
    }

    if (threadShouldExit())
        return false;

    if (const auto extracted = ArchiveGuard::extractAll (archive, targetFolder); extracted.failed())
    {
        fail (extracted.getErrorMessage());
        return false;
    }

    return true;
}

void DownloadAndInstallThread::install()
{
    report ("Restarting", 1.0);

    const auto installer = targetFolder.getChildFile (Version::installerFileName());

    if (threadShouldExit())
        return;

    if (! installer.existsAsFile() || ! openInstaller || ! openInstaller (installer))
    {
        fail ("Couldn't restart the application");
        return;
    }

    report ("Restarting", 1.0);

    juce::MessageManager::callAsync ([token = alive, action = quit]
    {
        if (*token && action)
            action();
    });
}
