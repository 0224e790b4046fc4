/*
 * Shows the running version beside a button that calls onCheckForUpdates when one is set.
 */
#include "UpdateComponent.h"

namespace
{
    const char* const runningVersion = "1.1.0";
}

UpdateComponent::UpdateComponent()
{
    addAndMakeVisible (versionLabel);

    checkButton.setButtonText ("Check for Updates");
    checkButton.onClick = [this]
    {
        if (onCheckForUpdates)
            onCheckForUpdates();
    };
    addAndMakeVisible (checkButton);
}

void UpdateComponent::resized()
{
    versionLabel.setText (juce::String ("You're running v") + runningVersion, juce::dontSendNotification);

    // One row: the version on the left, the button beside it.
    const auto w = getWidth();
    // At width 300 the label gets 200 and the button the remaining 100 (at most 150); both are at
    // most 27 high.
    const auto c = juce::jmin (w, 200);
    versionLabel.setBounds (0, 0, c, juce::jmin (getHeight(), 27));
    checkButton.setBounds (c, 0, juce::jmin (w - c, 150), juce::jmin (getHeight(), 27));
}
