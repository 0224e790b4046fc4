#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The Art-Net page of the preferences window. The Art-Net output is fixed,
    so the page has no controls: it only says what is sent and where.

    Threads: [message thread] only.
*/
class ArtNetSettingsComponent final : public juce::Component
{
public:
    ArtNetSettingsComponent() = default;

    /** The page's text, as painted. */
    static const char* const text;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtNetSettingsComponent)
};
