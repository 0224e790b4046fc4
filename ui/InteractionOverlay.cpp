/*
 * Keeps the hover bar parked one height above its own top edge and slides it down over the strip.
 * A global mouse listener drives this. Moving inside the strip resets the idle time and restarts
 * the 100 ms timer. timerCallback adds the real elapsed time and slides the bar in once
 * restSeconds have passed. Leaving the strip or dragging in it slides the bar out. Presses,
 * releases and drags inside the strip are passed on to the top-level component, in its own
 * coordinates.
 */
#include "InteractionOverlay.h"

InteractionOverlay::InteractionOverlay (std::function<void()> onPreferences, std::function<void()> onQuit,
                                        InteractionComponent::TempoCommands tempoCommands)
    : hoverBar (tempoCommands),
      lastTickMillis (juce::Time::currentTimeMillis())
{
    setOpaque (false);
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (hoverBar);

    hoverBar.getGearButton().onClick = std::move (onPreferences);
    hoverBar.getQuitButton().onClick = std::move (onQuit);

    // Every mouse event on the desktop reaches this component, so the listener is removed in the
    // destructor before the overlay goes away.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

InteractionOverlay::~InteractionOverlay()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    // Cancelled so the animator holds no pointer to the bar once it is destroyed.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&hoverBar, false);
}

void InteractionOverlay::resized()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&hoverBar, false);
    stopTimer();
    // A resize stops any slide and the idle count and parks the bar above view at the new size, so
    // no slide finishes at the old size.
    hoverBar.setBounds (0, -getHeight(), getWidth(), getHeight());
}

bool InteractionOverlay::inStrip (const juce::MouseEvent& e) const
{
    if (! isShowing())
        return false;

    // Rectangle::contains is inclusive at the left and top, exclusive at the right and bottom.
    return getScreenBounds().contains (e.getScreenPosition());
}

void InteractionOverlay::slide (bool in, int millis)
{
    const auto target = juce::Rectangle<int> (0, in ? 0 : -getHeight(), getWidth(), getHeight());
    juce::Desktop::getInstance().getAnimator().animateComponent (&hoverBar, target, 1.0f, millis, false, 0.0, 0.0);
}

juce::Component* InteractionOverlay::topLevel()
{
    return getTopLevelComponent();
}

void InteractionOverlay::timerCallback()
{
    const auto now = juce::Time::currentTimeMillis();
    // Adding measured time, not a fixed 0.1 per tick, keeps late timer callbacks from stretching
    // the 1.5 s rest.
    idleSeconds += (double) (now - lastTickMillis) * 0.001;
    lastTickMillis = now;

    // The test is strictly greater, so the slide starts on the first tick after 1.5 s have passed.
    if (idleSeconds > restSeconds)
    {
        stopTimer();
        slide (true, slideInMillis);
    }
}

void InteractionOverlay::mouseMove (const juce::MouseEvent& e)
{
    // Moves are ignored while any animation on the desktop's animator is running, so a slide in
    // progress is not reversed halfway.
    if (juce::Desktop::getInstance().getAnimator().isAnimating())
        return;

    if (inStrip (e))
    {
        idleSeconds = 0.0;
        lastTickMillis = juce::Time::currentTimeMillis();
        // Restarting resets the timer's phase, so each move begins a fresh rest.
        startTimer (tickMillis);
    }
    else
    {
        stopTimer();
        slide (false, slideOutMillis);
    }
}

void InteractionOverlay::mouseExit (const juce::MouseEvent& e)
{
    if (! inStrip (e))
    {
        stopTimer();
        slide (false, slideOutMillis);
    }
}

void InteractionOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Only presses inside the strip go to the top-level window, and never back to the overlay
    // itself.
    if (inStrip (e))
        if (auto* top = topLevel(); top != nullptr && top != this)
            top->mouseDown (e.getEventRelativeTo (top));
}

void InteractionOverlay::mouseUp (const juce::MouseEvent& e)
{
    if (inStrip (e))
        if (auto* top = topLevel(); top != nullptr && top != this)
            top->mouseUp (e.getEventRelativeTo (top));
}

void InteractionOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (! inStrip (e))
        return;

    // Dragging slides the bar out so it is not in the way while the window moves.
    slide (false, slideOutMillis);

    if (auto* top = topLevel(); top != nullptr && top != this)
        top->mouseDrag (e.getEventRelativeTo (top));
}
