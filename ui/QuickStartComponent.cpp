/*
 * Shows a fixed quick start text, laid out as glyphs on each resize, and a button that opens the
 * manual. The button asks findManual for the installed manual or a temporary copy of the built-in
 * one and hands the file to openManual, which the constructor sets to start the file as a process.
 */
#include "QuickStartComponent.h"

#include "OstraAssets.h"

namespace
{
    const char* const title = "Quick start guide";
    const char* const closingLine = "More info can be found in the manual.";

    const char* const items[][2] = {
        { "1.", "Launch Ostra." },
        { "2.", "Select your audio input in Preferences." },
        { "3.", "Press the TAP button 5 times in sync with the beat that is playing. Ostra will now track your beat. "
                "Assuming your input audio has a rhythm, the edges will turn green indicating that Ostra is aligned "
                "to the music." },
        { "4.", "In any application that supports it, enable Link." },
        { "5.", "Sit back and enjoy BPM sync. Well... Don't sit back, focus on the important stuff: creating an "
                "awesome show. Just don't worry about the BPM anymore." },
    };

    const char* const manualName = "manual.html";

    float bottomOf (const juce::GlyphArrangement& glyphs)
    {
        // An empty arrangement counts as ending at 0, so the heading is placed from the top.
        return glyphs.getNumGlyphs() == 0 ? 0.0f : glyphs.getBoundingBox (0, -1, true).getBottom();
    }
}

QuickStartComponent::QuickStartComponent()
{
    manualButton.setButtonText ("Open manual");
    addAndMakeVisible (manualButton);

    openManual = [] (const juce::File& manual) { manual.startAsProcess(); };

    manualButton.onClick = [this] {
        // The empty File that findManual returns on failure fails existsAsFile, so the click then
        // does nothing.
        if (const auto manual = findManual(); manual.existsAsFile() && openManual)
            openManual (manual);
    };
}

juce::File QuickStartComponent::findManual()
{
    // Installed (and in the build tree) as <prefix>/share/doc/ostra/manual.html
    // beside <prefix>/bin/ostra.
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto beside = exe.getParentDirectory().getParentDirectory().getChildFile ("share/doc/ostra").getChildFile (manualName);

    if (beside.existsAsFile())
        return beside;

    // Hosts and tools that embed the session have no such folder: hand the
    // system a copy of the built-in manual.
    const auto copy = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Ostra").getChildFile (manualName);
    const juce::MemoryBlock built (OstraAssets::manual_html, (size_t) OstraAssets::manual_htmlSize);

    // The copy is rewritten on every call; if the folder or file cannot be written, an empty File
    // is returned.
    if (copy.getParentDirectory().createDirectory() && copy.replaceWithData (built.getData(), built.getSize()))
        return copy;

    return {};
}

void QuickStartComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    text.draw (g);
}

void QuickStartComponent::resized()
{
    const auto width = (float) getWidth();
    const juce::Font body (juce::Font::getDefaultSansSerifFontName(), "Bold", 18.0f);
    const juce::Font heading (juce::Font::getDefaultSansSerifFontName(), "Bold", 26.0f);

    text.clear();
    // The y passed is a baseline, so each line starts a fixed gap below the previous bottom.
    text.addLineOfText (heading, title, 0.0f, bottomOf (text) + 18.0f);

    auto gap = 36.0f;

    for (const auto& item : items)
    {
        const auto y = bottomOf (text) + gap;
        text.addLineOfText (body, item[0], 0.0f, y);
        text.addJustifiedText (body, item[1], 50.0f, y, width - 50.0f, juce::Justification::left);
        // Only the first item sits 36 px below the heading; the rest are 18 px apart.
        gap = 18.0f;
    }

    // The glyph index where the closing line begins, so its bounding box alone places the button.
    const auto closingStart = text.getNumGlyphs();
    text.addLineOfText (body, closingLine, 0.0f, bottomOf (text) + 72.0f);

    const auto closing = text.getBoundingBox (closingStart, -1, true);
    // 10 px right of the closing line and 5 px above its top, at a fixed 100 by 27.
    manualButton.setBounds ((int) (closing.getRight() + 10.0f), (int) (closing.getY() - 5.0f), 100, 27);
}
