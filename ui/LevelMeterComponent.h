#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A thin bar for the input level, on a cube-root scale so quiet input shows.

    Threads: [message thread] only.
*/
class LevelMeterComponent final : public juce::Component
{
public:
    LevelMeterComponent();

    /** Repaints only when the level changed (a NaN always counts as changed). */
    void setLevel (float newLevel);
    float getLevel() const noexcept { return level; }

    /** Width of the filled part for a level, in a meter w pixels wide. */
    static float fillWidth (float level, float w) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterComponent)
};
