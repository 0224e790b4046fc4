#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiManager;

/** One row of the MIDI page's mapping table: the control's name, a learn
    button that shows the mapping, and the on and off velocities of the
    control's feedback light.

    The row's name ("Tap", "Resync", "Double", "Half") in upper case is the
    mapped name in the MIDI manager ("TAP", "RESYNC", "DOUBLE", "HALF"). Backspace, Escape or Delete, pressed
    without Shift, Ctrl or Alt while the row or one of its controls has the
    focus, clears the mapping.

    Talks to the MIDI manager it is given; without one the row only shows
    what it is told.

    Threads: [message thread] only.
*/
class MidiShortcutComponent final : public juce::Component,
                                    public juce::KeyListener
{
public:
    static constexpr const char* unmappedText = "Learn...";

    MidiShortcutComponent (const juce::String& rowName, MidiManager* manager);
    ~MidiShortcutComponent() override;

    /** The rows whose learn buttons go off when this one's is clicked. */
    void setSiblings (juce::Array<MidiShortcutComponent*> others) { siblings = std::move (others); }

    /** The manager's name for this row's control. */
    juce::String getMappedName() const { return getName().toUpperCase(); }

    /** Shows a mapping: its description on the learn button, its velocities
        on the sliders (neither publishes anything). */
    void setMapping (const juce::String& text, int onVelocity, int offVelocity);

    /** Shows the row as unmapped, with its learn button off. */
    void resetMapping();

    /** Learn mode has just mapped this row's name: gives the new mapping the
        velocities the sliders show. */
    void learned();

    /** Switches the learn button off without clicking it. */
    void switchLearnOff();

    /** The velocity sliders work only with a feedback output and a mapping. */
    void setFeedbackEnabled (bool enabled);
    bool isFeedbackEnabled() const noexcept { return feedbackEnabled; }

    bool isMapped() const { return learnButton.getButtonText() != unmappedText; }

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    juce::Slider& getOnSlider() noexcept { return onSlider; }
    juce::Slider& getOffSlider() noexcept { return offSlider; }

private:
    void updateControls();
    void updateLearnButtonColour();

    juce::Label nameLabel;
    juce::TextButton learnButton;
    juce::Slider onSlider { juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft };
    juce::Slider offSlider { juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft };
    MidiManager* manager;
    juce::Array<MidiShortcutComponent*> siblings;
    bool feedbackEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiShortcutComponent)
};
