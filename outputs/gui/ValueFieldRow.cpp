/*
 * Shows a caption beside an editable field and passes the user's committed edits, trimmed, to
 * onEdited.
 */
#include "ValueFieldRow.h"

namespace
{
    constexpr int captionWidth = 200; // the label column of every preferences page
    constexpr int fieldWidth = 160;   // room for "255.255.255.255"
}

ValueFieldRow::ValueFieldRow (const juce::String& captionText, const char* name, const juce::String& initialText)
    : valueName (name)
{
    caption.setText (captionText, juce::dontSendNotification);
    field.setText (initialText, juce::dontSendNotification);
    // Editing starts on one click, and losing focus keeps the typed text rather than discarding
    // it.
    field.setEditable (true, true, false);
    field.setColour (juce::Label::outlineColourId, findColour (juce::ComboBox::outlineColourId));
    // Only a committed user edit reaches here; setText with dontSendNotification never does.
    field.onTextChange = [this] {
        if (onEdited)
            onEdited (field.getText().trim());
    };

    addAndMakeVisible (caption);
    addAndMakeVisible (field);
}

void ValueFieldRow::setValueText (const juce::String& text)
{
    field.setText (text, juce::dontSendNotification);
}

void ValueFieldRow::typeText (const juce::String& text)
{
    field.showEditor();

    if (auto* editor = field.getCurrentTextEditor())
    {
        editor->setText (text, false);
        // Closing without discarding commits the text, so onEdited fires just as for a user.
        field.hideEditor (false);
    }
}

void ValueFieldRow::resized()
{
    auto area = getLocalBounds();
    // Narrow rows shrink the field first: a 250-wide row gives the caption 200 and the field 50.
    caption.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), captionWidth)));
    field.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), fieldWidth)));
}
