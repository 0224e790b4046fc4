#pragma once

#include "Updater.h"

/** The updater's dialogs, shown by the dialog service.

    Threads: [message thread] only.
*/
class UpdaterDialogs final : public Updater::Dialogs
{
public:
    void showDialog (const juce::String& title, const juce::String& message,
                     const juce::StringArray& buttons, Callback onResult) override;
    void showMessage (const juce::String& title, const juce::String& message) override;
    void showProgress (Callback onResult) override;
    void updateProgress (const juce::String& text, double value) override;
    void closeProgress() override;

    /** An updater that shows its dialogs here and keeps its skip store in the
        user's Documents folder. */
    static std::unique_ptr<Updater> createUpdater();
};
