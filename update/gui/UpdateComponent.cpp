/*
 * Shows the running version beside a button that asks this page's own updater for a check that
 * reports even when nothing is newer.
 */
#include "UpdateComponent.h"

#include "Version.h"

UpdateComponent::UpdateComponent (std::unique_ptr<Updater> u)
    : updater (std::move (u))
{
    addAndMakeVisible (versionLabel);

    checkButton.setButtonText ("Check for Updates");
    checkButton.onClick = [this] { updater->checkForUpdates (false); };
    addAndMakeVisible (checkButton);
}

void UpdateComponent::resized()
{
    versionLabel.setText (juce::String ("You're running v") + Version::running, juce::dontSendNotification);

    // One row: the version on the left, the button beside it.
    const auto w = getWidth();
    // With width 300 the label gets 200 and the button 100; at 500 the button stops at 150; at 150
    // the label takes all of it and the button gets 0. Heights stop at 27.
    const auto c = juce::jmin (w, 200);
    versionLabel.setBounds (0, 0, c, juce::jmin (getHeight(), 27));
    checkButton.setBounds (c, 0, juce::jmin (w - c, 150), juce::jmin (getHeight(), 27));
}
