/*
 * Runs an update check on the checker's thread, posts its result to the message thread and turns
 * it into a dialog: an up-to-date notice with the server's message, an error, or an offer to
 * install, dismiss or skip a newer release. Choosing OK starts the download thread under a
 * progress dialog whose cancel stops it, and the download's finish closes that dialog and reports
 * any error. Every posted callback captures the shared alive flag, which the destructor clears, so
 * work that arrives after destruction does nothing. The downloading flag keeps a second download
 * from starting and lets only the first finish report.
 */
#include "Updater.h"

#include "DialogText.h"
#include "UpdateServer.h"

#include <juce_events/juce_events.h>

namespace
{
    const char* const latestText = "You're running the latest version... ";
}

Updater::Updater (std::unique_ptr<Dialogs> d, std::unique_ptr<UpdatePreferences> p)
    : dialogs (std::move (d)), preferences (std::move (p))
{
}

// Only the shared value is cleared, not the pointer, because each pending callback holds its own
// copy of the shared_ptr and so still reads false after this object is gone.
Updater::~Updater()
{
    *alive = false;
}

void Updater::checkForUpdates (bool silent)
{
    // The handler runs on the checker thread, so it only posts; the token is read on the message
    // thread, where the destructor also runs, so the two can't interleave. The handler is set
    // again on each call, so a check already running reports with the newest silent flag.
    versionChecker.setResultHandler ([this, token = alive, silent] (const VersionCheckResult& result) {
        juce::MessageManager::callAsync ([this, token, silent, result] {
            if (*token)
                handleResult (result, silent);
        });
    });

    versionChecker.start();
}

void Updater::handleResult (const VersionCheckResult& result, bool silent)
{
    // The checker reports a cancel as a failure with exactly this text; it only happens while the
    // checker is being destroyed, so nothing is shown even when not silent.
    if (result.message == "Cancelled")
        return;

    if (result.state == VersionCheckResult::upToDate)
    {
        if (! silent)
            showAllGood();

        return;
    }

    if (result.state != VersionCheckResult::newer)
    {
        if (! silent)
            dialogs->showDialog ("Something went wrong", DialogText::message (result.message), { "OK" }, {});

        return;
    }

    // A skipped version is honoured only by silent checks. With "1.2.0" skipped and the index
    // announcing "1.2.0", the start-up check stays quiet but the button still offers it.
    if (silent && preferences->getSkippedVersion() == result.latestVersion)
        return;

    const auto version = DialogText::cap (result.latestVersion, DialogText::maxVersionChars);
    const auto notes = DialogText::notes (result.releaseNotes);

    // An index nobody signed may announce a release, but not what to install.
    const auto message = result.authentic
                             ? notes + "\n" + "Would you like to download and install version " + version + "?"
                             : notes + "\n" + "Version " + version + " is out. This copy of Ostra can't check "
                                                                     "downloads, so it doesn't install updates: please get it from the Ostra website.";

    // Button indices follow the array's order: 0 is OK, 1 is Cancel and does nothing, 2 is Skip.
    // The token covers a dialog answered after the updater is gone.
    dialogs->showDialog ("Update available!", message, { "OK", "Cancel", "Skip" },
                         [this, token = alive, result] (int button) {
        if (! *token)
            return;

        if (button == 0)
            startDownload (result);
        else if (button == 2)
            preferences->setSkippedVersion (result.latestVersion);
    });
}

void Updater::showAllGood()
{
    // The message request runs on its own thread and is posted back like the check result. If a
    // request is already running, fetch drops this call, so no second dialog comes from it.
    webRequest.fetch (UpdateServer::messageAddress(), [this, token = alive] (bool success, const juce::String& text) {
        juce::MessageManager::callAsync ([this, token, success, text] {
            if (! *token)
                return;

            // The server wraps its sentence in one character before and three
            // after. Without an answer the plain sentence is enough.
            const auto extra = success ? DialogText::message (text.substring (1, text.length() - 3)) : juce::String();
            dialogs->showMessage ("All good!", latestText + extra);
        });
    });
}

void Updater::startDownload (const VersionCheckResult& release)
{
    // The flag and the thread check keep a repeated OK from restarting a running download; an
    // unsigned release is refused even from a direct caller.
    if (downloading || downloadThread.isThreadRunning() || ! release.authentic)
        return;

    downloading = true;
    downloadThread.setDownload (release.downloadAddress, release.archiveSha256);
    downloadThread.setFinishedHandler ([this] (bool success, const juce::String& text) { downloadFinished (success, text); });
    downloadThread.setProgressHandler ([this] (const juce::String& text, double value) { dialogs->updateProgress (text, value); });
    downloadThread.start();

    // A result of 0 from the progress dialog cancels the thread; any other result leaves the
    // download running.
    dialogs->showProgress ([this, token = alive] (int result) {
        if (*token && result == 0)
            downloadThread.cancel();
    });
}

// Clearing the flag here lets a later OK start a new download; a successful finish shows nothing
// beyond closing the progress dialog.
void Updater::downloadFinished (bool success, const juce::String& text)
{
    // A cancel and the thread's own error can both arrive; the first wins.
    if (! downloading)
        return;

    downloading = false;
    dialogs->closeProgress();

    if (! success)
        dialogs->showDialog ("Something went wrong...", DialogText::message (text), { "OK" }, {});
}
