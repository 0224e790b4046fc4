#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** An icon button drawn from the outline of an SVG, in the look and feel's
    svgButtonColourId (svgButtonOnColourId when pressed or toggled on).

    Threads: [message thread] only.
*/
class SvgButton final : public juce::Button,
                        public juce::ChangeListener
{
public:
    SvgButton (const void* svgData, size_t svgSize);

    /** The outline shown while the button is on; empty means the normal one. */
    void setToggledOutline (const void* svgData, size_t svgSize);

    /** Gets the button's drags (the hover bar hands them to the window). */
    std::function<void (const juce::MouseEvent&)> onDrag;

    /** The colour paintButton fills with, before the highlight. */
    juce::Colour getIconColour (bool down) const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void resized() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    static juce::Path outlineOf (const void* svgData, size_t svgSize);

private:
    juce::Path outline, toggledOutline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvgButton)
};
