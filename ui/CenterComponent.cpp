/*
 * Holds the tempo label, the level meter and a single visible command button. TAP and RESYNC share
 * one slot, and modifierKeysChanged swaps them by removing one child and adding the other. Each
 * button fires its command through the command manager. The command manager's key mappings listen
 * to keys here from construction until destruction.
 */
#include "CenterComponent.h"

#include "LookAndFeel_BT.h"

CenterComponent::CenterComponent (juce::ApplicationCommandManager& commands, juce::CommandID tapCommand,
                                  juce::CommandID resyncCommand, MidiManager* midi)
    : commandManager (commands),
      tapButton ("TAP", midi),
      resyncButton ("RESYNC", midi)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (true);
    // Must be removed again in the destructor, because the mapping set belongs to the command
    // manager.
    addKeyListener (commandManager.getKeyMappings());

    tempoLabel.setFont (LookAndFeel_BT::sevenSegmentFont (36.0f));
    tempoLabel.setJustificationType (juce::Justification::bottomRight);
    tempoLabel.setText ("---", juce::dontSendNotification);
    tempoLabel.setInterceptsMouseClicks (false, false);
    // The seven-segment digits are wide: squeeze them rather than drop one.
    tempoLabel.setMinimumHorizontalScale (0.4f);
    tempoLabel.setBorderSize ({ 0, 0, 0, 2 });
    addAndMakeVisible (tempoLabel);
    addAndMakeVisible (levelMeter);

    tapButton.setButtonText ("TAP");
    resyncButton.setButtonText ("RESYNC");

    for (auto* button : { &tapButton, &resyncButton })
    {
        // Space must tap through the key mappings, never press a focused button.
        button->setWantsKeyboardFocus (false);
        button->setOpaque (true);
    }

    // The true argument asks JUCE to build the button's tooltip from the command.
    tapButton.setCommandToTrigger (&commandManager, tapCommand, true);
    resyncButton.setCommandToTrigger (&commandManager, resyncCommand, true);

    // Only TAP starts as a child; showButton adds RESYNC while Alt is held.
    addAndMakeVisible (tapButton);
    setSize (400, 200);
}

CenterComponent::~CenterComponent()
{
    removeKeyListener (commandManager.getKeyMappings());
}

void CenterComponent::setTempoAndLevel (double tempo, float level)
{
    tempoLabel.setText (juce::String (tempo, 1), juce::dontSendNotification);
    levelMeter.setLevel (level);
}

void CenterComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (OstraColourIds::panelBackgroundColourId));
}

void CenterComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // The button band is 40% of the height. For h = 200 it is 80, which leaves r = 120, a meter of
    // min(120, 12) = 12 and a label 108 tall.
    const auto b = (int) std::min ((double) h, (double) (int) (h * 0.4));
    tapButton.setBounds (0, h - b, w, b);
    // Both buttons get the same bounds, so whichever one is shown fits the slot.
    resyncButton.setBounds (0, h - b, w, b);

    const auto r = h - b;
    const auto mh = std::min (r, (int) (h * 0.06));
    levelMeter.setBounds (0, r - mh, w, mh);

    tempoLabel.setBounds (0, 0, w, r - mh);
    // Digits 90% of the label's height, e.g. 97.2 for a 108-pixel label.
    tempoLabel.setFont (tempoLabel.getFont().withHeight (0.9f * (float) (r - mh)));
}

void CenterComponent::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    if (modifiers.isAltDown())
        showButton (resyncButton, tapButton);
    else
        showButton (tapButton, resyncButton);
}

void CenterComponent::showButton (juce::TextButton& shown, juce::TextButton& hidden)
{
    // Returns early when the wanted button is already shown, so repeated modifier events do not
    // re-add it.
    if (shown.getParentComponent() == this)
        return;

    removeChildComponent (&hidden);
    addAndMakeVisible (shown);
}
