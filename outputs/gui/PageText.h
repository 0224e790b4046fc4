#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A paragraph of small explaining text on a settings page, word-wrapped to
    the component's width. (A Label would size its font to its height.)

    Threads: [message thread] only.
*/
class PageText final : public juce::Component
{
public:
    PageText() { setInterceptsMouseClicks (false, false); }

    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics&) override;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageText)
};
