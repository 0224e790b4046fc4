#pragma once

#include "MidiMappableObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A text button that a mapped MIDI message clicks exactly as the mouse does
    (asynchronously, so the click runs its command like any other), and whose
    presses light the controller mapped to it.

    Threads: [message thread] for everything.
*/
class MappableTextButton final : public juce::TextButton,
                                 public MidiMappableObject
{
public:
    /** `buttonName` is both the button's name and its mappable name; the
        manager (if any) must outlive the button. */
    MappableTextButton (const juce::String& buttonName, MidiManager* manager);

    void trigger (const juce::MidiMessage& message) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
};
