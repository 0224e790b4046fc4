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

    void showProgress (Callback onResult = {});
    void updateProgress (const juce::String& text, double value);
    void closeProgress();
};
