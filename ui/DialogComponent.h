#pragma once

#include "FlatButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The scrollable text of a dialog: word-wrapped, as tall as its text, so
    the viewport around it scrolls when the text is long.

    Threads: [message thread] only.
*/
class MessageComponent final : public juce::Component
{
public:
    MessageComponent() = default;

    /** Stores the text and lays it out for the current width, once it has one. */
    void setText (const juce::String& text);
    const juce::String& getText() const noexcept { return text; }

    /** Lays the text out for width and takes the bounds (0, 0, width, text
        height). A long text costs much to lay out, so the same text is laid
        out again only for another width or look and feel. */
    void layout (int width);

    void paint (juce::Graphics&) override;

private:
    juce::String text;
    juce::AttributedString attributedText;
    juce::TextLayout textLayout;
    int laidOutWidth = -1;
    juce::LookAndFeel* laidOutWith = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageComponent)
};

/** A floating, always-on-top window with a large title, a scrollable message
    and a row of flat text buttons; the first button is the rightmost.

    Callers show it modally (enterModalState with a callback and deletion on
    dismissal); the pressed button's index is the modal result.

    Threads: [message thread] only.
*/
class DialogComponent : public juce::Component,
                        private juce::Button::Listener
{
public:
    DialogComponent (const juce::String& title, const juce::String& message,
                     const juce::StringArray& buttonTexts);
    ~DialogComponent() override;

    /** A button was pressed: index in the button list, or -1 for another button.
        Ends the modal state with index as the result. */
    virtual void buttonPressed (int index);

    /** Replaces the message text and lays it out again. */
    void setMessage (const juce::String& newMessage);

    const juce::Label& getTitleLabel() const noexcept { return title; }
    const MessageComponent& getMessageComponent() const noexcept { return message; }
    const juce::Viewport& getViewport() const noexcept { return viewport; }
    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void buttonClicked (juce::Button*) override;

    // Declared first so that it outlives every child drawn with it.
    FlatButtonLookAndFeel flatLookAndFeel;

    MessageComponent message;
    juce::Viewport viewport;
    juce::Label title;
    juce::OwnedArray<juce::TextButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogComponent)
};

/** "Hang on..." with a progress bar and a single " Cancel" button.

    Only one exists at a time, held in current(); it deletes itself and
    clears that pointer when its modal state ends through Cancel or close().

    Threads: [message thread] only.
*/
class ProgressDialogComponent final : public DialogComponent
{
public:
    ProgressDialogComponent();
    ~ProgressDialogComponent() override;

    /** The progress dialog on screen, or nullptr. */
    static ProgressDialogComponent* current() noexcept;

    /** Ends the modal state with result, then deletes this dialog. */
    void close (int result);

    /** Moves the bar without notifying anyone. */
    void setProgress (double value);
    double getProgress() const { return progressBar.getValue(); }

    void buttonPressed (int index) override;
    void resized() override;

private:
    juce::Slider progressBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressDialogComponent)
};
