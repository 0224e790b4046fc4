#pragma once

#include "MappableTextButton.h"
#include "SvgButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The hover bar: two translucent halves, the gear (preferences) on the left
    and the cross (quit) on the right, and between them, given their commands,
    "/2" (Half Tempo) and "x2" (Double Tempo), which mapped MIDI controls
    click as "HALF" and "DOUBLE".

    Threads: [message thread] only.
*/
class InteractionComponent final : public juce::Component
{
public:
    /** The tempo buttons' commands; without a command manager they are hidden. */
    struct TempoCommands
    {
        juce::ApplicationCommandManager* manager = nullptr;
        juce::CommandID doubleTempo = 0, halfTempo = 0;
        MidiManager* midi = nullptr;
    };

    InteractionComponent();
    explicit InteractionComponent (TempoCommands tempoCommands);

    SvgButton& getGearButton() noexcept { return gearButton; }
    SvgButton& getQuitButton() noexcept { return quitButton; }
    MappableTextButton& getHalfButton() noexcept { return halfButton; }
    MappableTextButton& getDoubleButton() noexcept { return doubleButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SvgButton gearButton, quitButton;
    MappableTextButton halfButton, doubleButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InteractionComponent)
};
