#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Buttons of dialogs: text only, with a short white separator between
    buttons joined side by side.

    Threads: [message thread] only.
*/
class FlatButtonLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    FlatButtonLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    /** "Verdana" resolves to the embedded bold dialog sans, as no system is
        required to have Verdana. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatButtonLookAndFeel)
};
