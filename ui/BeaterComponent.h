#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The beat frame: a ring that flashes on every beat, in the main colour while
    the tracker is confident and in grey otherwise, cut into four segments by
    the diagonals.

    Threads: [message thread] only.
*/
class BeaterComponent final : public juce::Component
{
public:
    BeaterComponent();

    /** Animates the flash from the position within the bar; the colour of a
        flash is latched at its first frame. Repaints. */
    void setBeatPosition (float barPosition);

    void setTrackingState (int state) noexcept { currentState = state; }

    int getLatchedState() const noexcept { return latchedState; }
    float getFlashAmount() const noexcept { return flashAmount; }

    /** The frame colour for the current flash, as paint uses it. */
    juce::Colour getFrameColour() const;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    int latchedState = 0;
    int currentState = 0;
    float flashAmount = 0.0f;
    float previousFlashAmount = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeaterComponent)
};
