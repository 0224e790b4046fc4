#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "Quick Start" page of the preferences: a short numbered guide and a
    button that opens the user manual shipped with the program.

    Threads: [message thread] only.
*/
class QuickStartComponent final : public juce::Component
{
public:
    QuickStartComponent();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Opens the manual; by default with the system's handler for its file type. */
    std::function<void (const juce::File&)> openManual;

    /** The manual beside the installed program, else a copy written from the
        one built into the program. Empty when neither can be had. */
    static juce::File findManual();

    juce::TextButton& getManualButton() noexcept { return manualButton; }
    const juce::GlyphArrangement& getText() const noexcept { return text; }

private:
    juce::TextButton manualButton;
    juce::GlyphArrangement text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuickStartComponent)
};
