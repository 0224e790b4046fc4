#pragma once

#include "InteractionComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The top strip of the main window: resting the pointer there for 1.5 s
    slides the hover bar in, and pressing and dragging there moves the window.

    It listens to the mouse globally, so an event from any window whose screen
    position falls inside the strip counts.

    Threads: [message thread] only.
*/
class InteractionOverlay final : public juce::Component,
                                 private juce::Timer
{
public:
    /** onPreferences runs on a gear click, onQuit on a cross click; the tempo
        buttons run their commands. */
    InteractionOverlay (std::function<void()> onPreferences, std::function<void()> onQuit,
                        InteractionComponent::TempoCommands tempoCommands);
    ~InteractionOverlay() override;

    InteractionComponent& getHoverBar() noexcept { return hoverBar; }

    static constexpr double restSeconds = 1.5;
    static constexpr int tickMillis = 100;
    static constexpr int slideInMillis = 500;
    static constexpr int slideOutMillis = 100;

    void resized() override;

private:
    bool inStrip (const juce::MouseEvent&) const;
    void slide (bool in, int millis);
    juce::Component* topLevel();
    void timerCallback() override;

    // Global mouse events (a Component is a MouseListener); the overlay
    // itself takes no clicks, so only the desktop calls these.
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    InteractionComponent hoverBar;
    double idleSeconds = 0.0;
    juce::int64 lastTickMillis;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InteractionOverlay)
};
