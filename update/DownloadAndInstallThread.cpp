/*
 * Runs an update on its own thread. It checks the address and the expected SHA-256, then makes a
 * fresh folder. It downloads to a new .zip.part file while hashing it, unpacks it through
 * ArchiveGuard, and hands the installer to an InstallerOpener before asking the application to
 * quit. Each step reports through fail and returns false; fail stays silent once the thread is
 * asked to stop. Progress and results reach their handlers through callAsync, guarded by the
 * shared alive flag.
 */
#include "DownloadAndInstallThread.h"

#include "DesktopOpener.h"
#include "Sha256.h"
#include "UpdateServer.h"
#include "Version.h"
#include "WriteAll.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#ifndef OSTRA_UPDATE_MAX_DOWNLOAD_BYTES
// Build-time ceiling on a download's size; defining the macro beforehand replaces it.
#define OSTRA_UPDATE_MAX_DOWNLOAD_BYTES 268435456
#endif

namespace
{
    // The HTTP client's read waits until the whole piece has come, so a piece
    // is small enough to show progress on a slow line.
    constexpr int chunkBytes = 8192;
    constexpr int connectionTimeoutMs = 5000;

    const char* const failedText = "The download failed. Are you still connected to the Internet?";

    struct FileHandle
    {
        // Closes the descriptor on every return from download; setting fd to -1 first hands the
        // close to the caller.
        ~FileHandle()
        {
            if (fd >= 0)
                close (fd);
        }
        int fd = -1;
    };
}

DownloadAndInstallThread::DownloadAndInstallThread()
    : juce::Thread ("Download Install Thread"),
      targetFolder (defaultTargetFolder()),
      openInstaller (std::make_shared<DesktopOpener>()),
      quit (quitApplication),
      maxDownloadBytes (defaultMaxDownloadBytes())
{
}

// The order matters. alive is cleared first, so queued callbacks do nothing. The thread is then
// told to stop, a blocking request is cancelled and a waiting thread is woken. Only then does it
// wait without limit for run to end.
DownloadAndInstallThread::~DownloadAndInstallThread()
{
    *alive = false;
    signalThreadShouldExit();
    request.cancel();
    notify();
    waitForThreadToExit (-1);
}

juce::int64 DownloadAndInstallThread::defaultMaxDownloadBytes()
{
    return (juce::int64) OSTRA_UPDATE_MAX_DOWNLOAD_BYTES;
}

juce::File DownloadAndInstallThread::defaultTargetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
}

void DownloadAndInstallThread::quitApplication()
{
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        juce::JUCEApplicationBase::quit();
}

void DownloadAndInstallThread::setDownload (const juce::URL& newAddress, const juce::String& sha256)
{
    address = newAddress;
    // Normalised once here, so the final comparison with the computed digest isn't upset by case
    // or surrounding spaces.
    expectedSha256 = sha256.trim().toLowerCase();
}

void DownloadAndInstallThread::start()
{
    if (isThreadRunning())
        return;

    // Cancel and the destructor both cancel the request, so it is rearmed before each new run.
    request.rearm();
    startThread();
}

void DownloadAndInstallThread::cancel()
{
    // The user hears of the cancel at once; after signalThreadShouldExit, fail reports nothing, so
    // no second result follows.
    finish (false, "You cancelled the update...");
    signalThreadShouldExit();
    request.cancel();
    notify();
}

void DownloadAndInstallThread::report (const juce::String& text, double value)
{
    // The handler is copied when posting and the token checked when run, so callbacks of a
    // destroyed thread do nothing.
    juce::MessageManager::callAsync ([token = alive, handler = progressHandler, text, value] {
        if (*token && handler)
            handler (text, value);
    });
}

void DownloadAndInstallThread::finish (bool success, const juce::String& text)
{
    juce::MessageManager::callAsync ([token = alive, handler = finishedHandler, success, text] {
        if (*token && handler)
            handler (success, text);
    });
}

void DownloadAndInstallThread::fail (const juce::String& text)
{
    // Errors that follow a stop request are not reported; a cancel has already sent its own
    // result.
    if (! threadShouldExit())
        finish (false, text);
}

void DownloadAndInstallThread::run()
{
    const auto addressText = address.toString (true);

    // An empty address also fails this check and gets its own message.
    if (! UpdateServer::isAllowedAddress (addressText))
    {
        fail (addressText.isEmpty() ? "There is no download of this version for your system."
                                    : "The download address is not a secure (https) address, so nothing was downloaded.");
        return;
    }

    // Without a digest nothing downloaded could be trusted, so nothing is fetched.
    if (! Sha256::isHexDigest (expectedSha256))
    {
        fail ("The update info has no SHA-256 checksum for the download, so it can't be checked "
              "and nothing was installed.");
        return;
    }

    const auto folder = ArchiveGuard::createFreshFolder (targetFolder, folderPrefix);

    if (folder == juce::File())
    {
        fail ("Couldn't make a folder for the update in " + targetFolder.getFullPathName() + ".");
        return;
    }

    // The archive sits beside the folder, not in it, so the unpacked folder holds only the
    // release's entries.
    const auto archive = targetFolder.getChildFile (folder.getFileName() + ".zip.part");
    // && stops at the first failing step, which has already reported why.
    const auto done = download (archive) && unpack (archive, folder) && install (folder);

    archive.deleteFile();

    // Passing false keeps the removal from following links out of the folder.
    if (! done)
        folder.deleteRecursively (false);
}

bool DownloadAndInstallThread::download (const juce::File& archive)
{
    // A new file, never an existing one or a link.
    FileHandle file;
    // 0600 keeps the partial download readable by its owner only.
    file.fd = ::open (archive.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (file.fd < 0)
    {
        fail ("Couldn't write the download to " + targetFolder.getFullPathName() + ".");
        return false;
    }

    GuardedRequest::Options options;
    options.extraHeaders = "Accept: application/octet-stream";
    options.connectionTimeoutMs = connectionTimeoutMs;
    // At most one redirect; a redirect to an address that isn't https comes back as refused.
    options.maxRedirects = 1;
    GuardedRequest::Outcome outcome;
    int status = 0;
    auto* stream = request.open (address.toString (true), options, outcome, status);

    // A cancel during connecting ends silently, since cancel has already reported.
    if (threadShouldExit())
        return false;

    if (outcome == GuardedRequest::Outcome::refused)
    {
        fail ("The download was redirected to an address that is not secure (https), so nothing was downloaded.");
        return false;
    }

    if (stream == nullptr || status != 200)
    {
        fail (failedText);
        return false;
    }

    const auto tooLarge = "The download is larger than any release ("
                          + juce::File::descriptionOfSizeInBytes (maxDownloadBytes) + "), so it was refused.";
    // A negative length means the server sent none; then only maxDownloadBytes bounds the body.
    const auto total = stream->getTotalLength();

    if (total > maxDownloadBytes)
    {
        fail (tooLarge);
        return false;
    }

    juce::HeapBlock<char> buffer (chunkBytes);
    Sha256 sha;
    juce::int64 received = 0;
    auto reportedPercent = -1;
    auto result = juce::String();

    while (result.isEmpty())
    {
        if (threadShouldExit())
            return false;

        const auto got = stream->read (buffer.get(), chunkBytes);

        if (got <= 0)
            break;

        received += got;

        // Each piece is checked before it is written or hashed, so nothing past a limit reaches
        // disk.
        if (received > maxDownloadBytes)
            result = tooLarge;
        else if (total >= 0 && received > total)
            result = "The download was longer than announced, so it was refused.";
        else if (! writeAll (file.fd, buffer.get(), got))
            result = "Couldn't write the download to " + targetFolder.getFullPathName() + ".";
        else
            sha.update (buffer.get(), (size_t) got);

        // About a hundred reports, or one a megabyte without a length.
        const auto percent = total > 0 ? (int) (received * 100 / total) : (int) (received >> 20);

        // Reports only when the figure changes. With a length, that is each whole percent. Without
        // one, the figure counts megabytes while the bar stays at 0.
        if (percent != reportedPercent)
        {
            reportedPercent = percent;
            report ("Downloading", total > 0 ? (double) received / (double) total : 0.0);
        }
    }

    // A stream error, or a body shorter than announced, fails the download even though read has
    // run out.
    const auto broken = stream->isError() || (total >= 0 && received != total);
    request.close();

    if (threadShouldExit())
        return false;

    if (result.isEmpty() && broken)
        result = failedText;

    // A write error may show only at close. std::exchange keeps FileHandle from closing the
    // descriptor a second time.
    if (result.isEmpty() && close (std::exchange (file.fd, -1)) != 0)
        result = "Couldn't write the download to " + targetFolder.getFullPathName() + ".";

    // The digest is compared only when nothing else failed, so an earlier error keeps its own
    // message.
    if (result.isEmpty() && sha.finishHex() != expectedSha256)
        result = "The downloaded file doesn't match the checksum in the update info. It may be damaged "
                 "or have been tampered with, so nothing was unpacked.";

    if (result.isNotEmpty())
    {
        fail (result);
        return false;
    }

    return true;
}

bool DownloadAndInstallThread::unpack (const juce::File& archiveFile, const juce::File& folder)
{
    report ("Unzipping", 1.0);

    juce::ZipFile archive (archiveFile);

    // A file that isn't a zip, or an empty archive, gives no entries here.
    if (archive.getNumEntries() == 0)
    {
        fail ("The downloaded file was not a valid Ostra file.");
        return false;
    }

    // The file's actual size on disk feeds ArchiveGuard's expansion limit.
    const auto extracted = ArchiveGuard::extractAll (archive, archiveFile.getSize(), folder, archiveLimits,
                                                     [this] { return threadShouldExit(); });

    if (threadShouldExit())
        return false;

    if (extracted.failed())
    {
        fail ("The downloaded file is not a release that can be unpacked safely, so nothing was kept. "
              + extracted.getErrorMessage());
        return false;
    }

    return true;
}

bool DownloadAndInstallThread::install (const juce::File& folder)
{
    report ("Restarting", 1.0);

    const auto installer = folder.getChildFile (Version::installerFileName());

    if (threadShouldExit())
        return false;

    // Without the installer or an opener, nothing is opened and run removes the folder.
    if (! installer.existsAsFile() || openInstaller == nullptr)
    {
        fail ("Couldn't restart the application");
        return false;
    }

    // Checked here as well as by the opener: whatever opener is set, an
    // executable file is never handed on.
    if (! InstallerOpener::isSafeToOpen (installer))
    {
        fail (installer.getFileName() + " is marked as a program that can run, so it was not opened "
                                        "and the update was removed.");
        return false;
    }

    if (const auto opened = openInstaller->open (installer); opened.failed())
    {
        // The unpacked release stays where the message says it is.
        fail (opened.getErrorMessage());
        // True when not stopping, so run keeps the folder the message points to; after a stop it
        // is false and the folder is removed.
        return ! threadShouldExit();
    }

    // Opened but stopped: the folder is kept, but no quit is requested.
    if (threadShouldExit())
        return true;

    report ("Restarting", 1.0);

    // The quit runs later on the message thread, and only while this object still exists.
    juce::MessageManager::callAsync ([token = alive, action = quit] {
        if (*token && action)
            action();
    });

    return true;
}
