#pragma once

#include "GuardedRequest.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Downloads a release archive, checks its SHA-256 digest, unpacks it into
    the user's Downloads folder, opens the installer it carries with the
    system's default handler (which asks the user before installing) and asks
    the program to quit.

    Nothing is unpacked from an archive whose digest is missing or differs,
    or that has an entry that would land outside the Downloads folder.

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
    using InstallerOpener = std::function<bool (const juce::File& installer)>;
    using QuitAction = std::function<void()>;

    DownloadAndInstallThread();

    /** Asks the thread to stop and waits up to 100 ms; a thread still busy
        after that is waited for rather than killed, since killing it could
        leave a lock held. */
    ~DownloadAndInstallThread() override;

    void setDownload (const juce::URL& address, const juce::String& expectedSha256);
    void setProgressHandler (ProgressHandler handler)     { progressHandler = std::move (handler); }
    void setFinishedHandler (FinishedHandler handler)     { finishedHandler = std::move (handler); }

    /** The folder the archive is unpacked into: the profile folder + "Downloads". */
    void setTargetFolder (const juce::File& folder)       { targetFolder = folder; }
    const juce::File& getTargetFolder() const noexcept    { return targetFolder; }

    /** Defaults open the file with the system's handler and quit the application. */
    void setInstallerOpener (InstallerOpener opener)      { openInstaller = std::move (opener); }
    void setQuitAction (QuitAction action)                { quit = std::move (action); }

    /** Starts the download unless it is already running. */
    void start();

    /** Reports "You cancelled the update..." and stops the thread. */
    void cancel();

    void run() override;

    static juce::File defaultTargetFolder();
    static bool openWithSystemHandler (const juce::File& installer);
    static void quitApplication();

private:
    void report (const juce::String& text, double value);
    void fail (const juce::String& text);
    void finish (bool success, const juce::String& text);

    // Each step returns false when it ended the run (an error or a stop).
    bool download (juce::MemoryBlock& data);
    bool verify (const juce::MemoryBlock& data);
    bool unpack (const juce::MemoryBlock& data);
    void install();

    juce::URL address;
    juce::String expectedSha256;
    juce::File targetFolder;
    ProgressHandler progressHandler;
    FinishedHandler finishedHandler;
    InstallerOpener openInstaller;
    QuitAction quit;
    GuardedRequest request;

    // Posted calls run only while this object exists (both on the message thread).
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadAndInstallThread)
};
