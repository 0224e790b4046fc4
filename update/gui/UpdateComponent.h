#pragma once

#include "Updater.h"

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Update" page of the preferences: the running version and a button
    that checks for a newer release, reporting through dialogs.

    Threads: [message thread] only.
*/
class UpdateComponent final : public juce::Component
{
public:
    /** updater: the page's own, independent of the session's start-up check. */
    explicit UpdateComponent (std::unique_ptr<Updater> updater);

    void resized() override;

    Updater& getUpdater() noexcept { return *updater; }
    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    juce::TextButton& getCheckButton() noexcept { return checkButton; }

private:
    juce::Label versionLabel;
    juce::TextButton checkButton;

    std::unique_ptr<Updater> updater;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateComponent)
};
