#pragma once

#include "LevelMeterComponent.h"
#include "MappableTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The centre panel: the tempo in seven-segment digits, the level bar and the
    one big button, which reads TAP and, while Alt is held, RESYNC.
    The keys of the command manager's mappings act while it has the focus.

    Threads: [message thread] only.
*/
class CenterComponent final : public juce::Component
{
public:
    /** The commands are the application's tap and resync commands; the MIDI
        manager (if any) maps controls to the buttons and must outlive them. */
    CenterComponent (juce::ApplicationCommandManager& commands, juce::CommandID tapCommand,
                     juce::CommandID resyncCommand, MidiManager* midi);
    ~CenterComponent() override;

    /** Sets the tempo text (one decimal) without notification, and the level. */
    void setTempoAndLevel (double tempo, float level);

    juce::Label& getTempoLabel() noexcept { return tempoLabel; }
    LevelMeterComponent& getLevelMeter() noexcept { return levelMeter; }
    juce::TextButton& getTapButton() noexcept { return tapButton; }
    juce::TextButton& getResyncButton() noexcept { return resyncButton; }

    /** True while RESYNC is the big button. */
    bool showsResync() const noexcept { return resyncButton.getParentComponent() == this; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;

private:
    void showButton (juce::TextButton& shown, juce::TextButton& hidden);

    juce::ApplicationCommandManager& commandManager;
    juce::Label tempoLabel;
    LevelMeterComponent levelMeter;
    // Mapped MIDI controls click these by name, TAP and RESYNC.
    MappableTextButton tapButton, resyncButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CenterComponent)
};
