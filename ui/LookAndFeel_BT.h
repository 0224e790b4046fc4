#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Ostra's own colour IDs; they extend JUCE's colour ID space. */
namespace OstraColourIds
{
    enum : int
    {
        beatFrameColourId = 0x2000010,       // resting colour of the beat frame
        beatFlashColourId = 0x2000011,       // beat flash while the tracker is not aligned
        panelBackgroundColourId = 0x2000012, // inside the beat frame, and the centre panel
        mainColourId = 0x2000013,            // the main colour; the aligned beat flash
        levelMeterFillColourId = 0x2000032,
        levelMeterBackgroundColourId = 0x2000034,
        svgButtonColourId = 0x3000010,
        svgButtonOnColourId = 0x3000011,
        dialogBackgroundColourId = 0x3000001
    };
}

/** The application's dark, flat look: every grey is tinted by the main colour,
    and text is set in the embedded geometric sans.

    Threads: [message thread] only, like every look and feel.
*/
class LookAndFeel_BT : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 defaultMainColour = 0xFF00FFA1;

    explicit LookAndFeel_BT (juce::Colour mainColour = juce::Colour (defaultMainColour));
    ~LookAndFeel_BT() override;

    /** Recomputes the colour table from m; callers repaint afterwards. */
    virtual void setMainColour (juce::Colour m);

    /** m interpolated toward grey by the proportion p (p = 1 gives the grey). */
    static juce::Colour mix (juce::Colour m, juce::uint32 grey, float p)
    {
        return m.interpolatedWith (juce::Colour (grey), p);
    }

    /** Makes `colour` the main colour of the application's look and feel and
        of the target's own (its nearest parent's), then repaints the target
        (which may be null). */
    static void applyMainColour (juce::Component* target, juce::Colour colour);

    /** The main colour stored in `settings` ("MainColor"), or the default
        when none is stored or there is no settings file. */
    static juce::Colour storedMainColour (const juce::PropertiesFile* settings);

    /** The embedded text cut for the style flags: exactly bold, exactly
        italic, exactly both, or regular for anything else. */
    static juce::Typeface::Ptr textTypefaceFor (int styleFlags);

    /** The embedded seven-segment font of the tempo display. */
    static juce::Font sevenSegmentFont (float height);

    static constexpr const char* textTypefaceName = "Avenir";

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    /** Red, green and blue times f, truncated; alpha kept. */
    static juce::Colour scaledRgb (juce::Colour c, double f);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_BT)
};
