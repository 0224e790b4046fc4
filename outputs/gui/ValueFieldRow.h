#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One row of a settings page: a caption and a text field bound to a named
    value. What the user types goes out through onEdited (the page publishes
    it, and the exchange checks it); what comes back is shown with
    setValueText, which publishes nothing.

    Threads: [message thread] only.
*/
class ValueFieldRow final : public juce::Component
{
public:
    ValueFieldRow (const juce::String& caption, const char* valueName, const juce::String& initialText);

    /** Shows the value as it now is, without calling onEdited. */
    void setValueText (const juce::String& text);

    /** Types text into the field and commits it, as the user does. */
    void typeText (const juce::String& text);

    const char* getValueName() const noexcept { return valueName; }
    juce::Label& getCaption() noexcept { return caption; }
    juce::Label& getField() noexcept { return field; }

    std::function<void (const juce::String&)> onEdited;

    void resized() override;

private:
    juce::Label caption, field;
    const char* valueName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueFieldRow)
};
