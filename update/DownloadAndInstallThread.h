#pragma once

#include "ArchiveGuard.h"
#include "GuardedRequest.h"
#include "InstallerOpener.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Downloads a release archive, checks its SHA-256 digest, unpacks it into a
    new folder of its own in the user's Downloads folder, hands the installer
    it carries to the desktop's opener (which asks the user before installing)
    and asks the program to quit.

    The archive streams to a temporary file beside that folder and is hashed
    as it arrives; a body larger than the download limit, or longer than it
    announced, is refused. Nothing is unpacked from an archive whose digest is
    missing or differs, or that ArchiveGuard refuses. On any failure, a stop
    or a cancel, the new folder and the temporary file are removed: nothing
    else in Downloads is ever touched. The installer is never run, and never
    handed on while it is executable.

    Every step (connecting, downloading, hashing, unpacking, opening) checks
    for a stop at least every 64 KB or every 50 ms; only a network read blocks
    longer, as long as one poll of the HTTP client (under a second).

    Threads: everything public [message thread], the setters only while the
    thread is not running. The work runs on "Download Install Thread"; both
    handlers are called on the message thread. The installer opener runs on
    the download thread, the quit action on the message thread.
*/
class DownloadAndInstallThread final : public juce::Thread
{
public:
    using ProgressHandler = std::function<void (const juce::String& text, double value)>;
    using FinishedHandler = std::function<void (bool success, const juce::String& text)>;
    using QuitAction = std::function<void()>;

    DownloadAndInstallThread();

    /** Stops every step and waits for the thread, which then ends promptly. */
    ~DownloadAndInstallThread() override;

    void setDownload (const juce::URL& address, const juce::String& expectedSha256);
    void setProgressHandler (ProgressHandler handler) { progressHandler = std::move (handler); }
    void setFinishedHandler (FinishedHandler handler) { finishedHandler = std::move (handler); }

    /** The folder each update gets a new folder in: the profile folder + "Downloads". */
    void setTargetFolder (const juce::File& folder) { targetFolder = folder; }
    const juce::File& getTargetFolder() const noexcept { return targetFolder; }

    /** Defaults open the file with the desktop's opener and quit the application. */
    void setInstallerOpener (std::shared_ptr<InstallerOpener> opener) { openInstaller = std::move (opener); }
    void setQuitAction (QuitAction action) { quit = std::move (action); }

    /** The largest archive downloaded; the build setting
        OSTRA_UPDATE_MAX_DOWNLOAD_BYTES unless set. */
    void setMaxDownloadBytes (juce::int64 bytes) { maxDownloadBytes = bytes; }
    static juce::int64 defaultMaxDownloadBytes();

    void setArchiveLimits (const ArchiveGuard::Limits& limits) { archiveLimits = limits; }

    /** Starts the download unless it is already running. */
    void start();

    /** Reports "You cancelled the update..." and stops every step. */
    void cancel();

    void run() override;

    static juce::File defaultTargetFolder();
    static void quitApplication();

    /** The start of the name of each update's own folder. */
    static constexpr const char* folderPrefix = "Ostra update ";

private:
    void report (const juce::String& text, double value);
    void fail (const juce::String& text);
    void finish (bool success, const juce::String& text);

    // Each step returns false when it ended the run (an error or a stop).
    bool download (const juce::File& archive);
    bool unpack (const juce::File& archive, const juce::File& folder);
    bool install (const juce::File& folder);

    juce::URL address;
    juce::String expectedSha256;
    juce::File targetFolder;
    ProgressHandler progressHandler;
    FinishedHandler finishedHandler;
    std::shared_ptr<InstallerOpener> openInstaller;
    QuitAction quit;
    juce::int64 maxDownloadBytes;
    ArchiveGuard::Limits archiveLimits;
    GuardedRequest request;

    // Posted calls run only while this object exists (both on the message thread).
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadAndInstallThread)
};
