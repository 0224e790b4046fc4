#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A page button of the preferences side bar: a flat bar, accent-tinted for
    the selected page, with the page name.

    Threads: [message thread] only.
*/
class SideBarButton final : public juce::Button
{
public:
    explicit SideBarButton (const juce::String& pageName);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SideBarButton)
};
