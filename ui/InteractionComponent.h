#pragma once

#include "SvgButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The hover bar: two translucent halves, the gear (preferences) on the left
    and the cross (quit) on the right.

    Threads: [message thread] only.
*/
class InteractionComponent final : public juce::Component
{
public:
    InteractionComponent();

    SvgButton& getGearButton() noexcept { return gearButton; }
    SvgButton& getQuitButton() noexcept { return quitButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SvgButton gearButton, quitButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InteractionComponent)
};
