#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DialogComponent;

/** Shows the program's dialogs: never the same message twice at once, and
    plain "Ok" messages from any thread.

    One object, created on first use and kept for the program's life.

    Threads: showMessage [any thread]; everything else [message thread].
*/
class DialogService final : private juce::DeletedAtShutdown
{
public:
    /** Receives the index of the pressed button (or the modal result). */
    using Callback = std::function<void (int)>;

    static DialogService& getInstance();

    /** Shows a modal dialog; returns nullptr when the same message is already shown. */
    DialogComponent* showDialog (const juce::String& title, const juce::String& message,
                                 const juce::StringArray& buttonTexts, Callback onResult = {});

    /** Posts a dialog with the single button "Ok" to the message thread. */
    void showMessage (const juce::String& title, const juce::String& message, Callback onResult = {});

    /** Shows the one progress dialog (" Cancel" ends it with 0). */
    void showProgress (Callback onResult = {});

    /** Only while the progress dialog is the front-most modal component. */
    void updateProgress (const juce::String& text, double value);

    /** Ends the progress dialog with 1. */
    void closeProgress();

private:
    DialogService() = default;
    ~DialogService() override;

    // Every message on screen, not only the last one: with two different
    // dialogs open, neither may be shown a second time.
    juce::StringArray shownMessages;
    juce::Component::SafePointer<DialogComponent> currentDialog;

    JUCE_DECLARE_NON_COPYABLE (DialogService)
};
