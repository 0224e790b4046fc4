#pragma once

#include "DownloadAndInstallThread.h"
#include "UpdatePreferences.h"
#include "VersionChecker.h"
#include "WebRequest.h"

#include <functional>
#include <memory>

/** Checks for a newer release and walks the user through it: the dialogs, the
    skip store, the download with its progress dialog.

    The program holds two: the session's, checking silently at start-up, and
    the "Update" page's, checking on request.

    Every text from the server is cut to DialogText's bounds before a dialog
    shows it.

    Threads: [message thread] only; the worker threads' results are posted
    here before anything is shown.
*/
class Updater final
{
public:
    /** Where the updater shows things; the user interface implements it. */
    struct Dialogs
    {
        using Callback = std::function<void (int)>;

        virtual ~Dialogs() = default;
        virtual void showDialog (const juce::String& title, const juce::String& message,
                                 const juce::StringArray& buttons, Callback onResult) = 0;
        virtual void showMessage (const juce::String& title, const juce::String& message) = 0;
        virtual void showProgress (Callback onResult) = 0;
        virtual void updateProgress (const juce::String& text, double value) = 0;
        virtual void closeProgress() = 0;
    };

    Updater (std::unique_ptr<Dialogs> dialogs, std::unique_ptr<UpdatePreferences> preferences);
    ~Updater();

    /** Checks the update index; silent shows nothing unless a newer release
        that the user has not skipped exists. A check already running keeps
        running and reports with this flag. */
    void checkForUpdates (bool silent);

    /** What "OK" in the "Update available!" dialog does: nothing for a
        release from an index that was not signed by the release key. */
    void startDownload (const VersionCheckResult& release);

    UpdatePreferences& getPreferences() noexcept { return *preferences; }
    VersionChecker& getVersionChecker() noexcept { return versionChecker; }
    DownloadAndInstallThread& getDownloadThread() noexcept { return downloadThread; }

private:
    void handleResult (const VersionCheckResult& result, bool silent);
    void showAllGood();
    void downloadFinished (bool success, const juce::String& text);

    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<UpdatePreferences> preferences;
    VersionChecker versionChecker;
    DownloadAndInstallThread downloadThread;
    WebRequest webRequest;
    bool downloading = false;

    // Posted results run only while this object exists (both on the message thread).
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Updater)
};
