/*
 * Keeps the paragraph and paints it word-wrapped to the component's width.
 */
#include "PageText.h"

void PageText::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

void PageText::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (juce::Font (14.0f));
    // Using the ascent as the baseline puts the first line's top at the component's top.
    g.drawMultiLineText (text, 0, juce::roundToInt (g.getCurrentFont().getAscent()), getWidth(), juce::Justification::left, 3.0f);
}
