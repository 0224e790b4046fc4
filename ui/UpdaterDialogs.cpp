/*
 * Forwards each Updater dialog request unchanged to the DialogService singleton. It also builds an
 * Updater wired to these dialogs and to a new UpdatePreferences.
 */
#include "UpdaterDialogs.h"

#include "DialogService.h"

void UpdaterDialogs::showDialog (const juce::String& title, const juce::String& message,
                                 const juce::StringArray& buttons, Callback onResult)
{
    DialogService::getInstance().showDialog (title, message, buttons, std::move (onResult));
}

void UpdaterDialogs::showMessage (const juce::String& title, const juce::String& message)
{
    DialogService::getInstance().showMessage (title, message);
}

void UpdaterDialogs::showProgress (Callback onResult)
{
    DialogService::getInstance().showProgress (std::move (onResult));
}

void UpdaterDialogs::updateProgress (const juce::String& text, double value)
{
    DialogService::getInstance().updateProgress (text, value);
}

void UpdaterDialogs::closeProgress()
{
    DialogService::getInstance().closeProgress();
}

std::unique_ptr<Updater> UpdaterDialogs::createUpdater()
{
    // The updater receives both objects as unique_ptrs and owns them from here on.
    return std::make_unique<Updater> (std::make_unique<UpdaterDialogs>(), std::make_unique<UpdatePreferences>());
}
