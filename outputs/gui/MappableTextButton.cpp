/*
 * Lets a mapped MIDI message click the button as the mouse would. After each mouse press or
 * release it reports the button's down state to the MIDI manager, if there is one.
 */
#include "MappableTextButton.h"

#include "MidiManager.h"

MappableTextButton::MappableTextButton (const juce::String& buttonName, MidiManager* manager)
    : juce::TextButton (buttonName), MidiMappableObject (buttonName, manager)
{
}

void MappableTextButton::trigger (const juce::MidiMessage&)
{
    triggerClick();
}

void MappableTextButton::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);

    // This runs after the base class has handled the event, so isDown() already shows the new
    // state: true after a press, false after the release.
    if (auto* midi = getMidiManager())
        midi->sendFeedback (getName(), isDown());
}

void MappableTextButton::mouseUp (const juce::MouseEvent& e)
{
    juce::TextButton::mouseUp (e);

    if (auto* midi = getMidiManager())
        midi->sendFeedback (getName(), isDown());
}
