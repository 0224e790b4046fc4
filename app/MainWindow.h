#pragma once

#include "MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The small frameless square window that shows the session's main component
    (which it does not own). At least 75 by 75, always square, draggable by
    its body.

    Threads: [message thread] only.
*/
class MainWindow final : public juce::DocumentWindow
{
public:
    static constexpr int minimumSize = 75;

    MainWindow (const juce::String& title, MainComponent& mainComponent);
    ~MainWindow() override;

    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;

private:
    MainComponent& content;
    juce::ComponentBoundsConstrainer constrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
