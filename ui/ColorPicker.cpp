/*
 * Keeps one colour in step across the hex field, the wheel and the brightness slider. Edits to the
 * field go through setColour, then notify. A wheel pick becomes the bright end of the slider's
 * gradient. takeSliderColour then reads the result from the slider, as a slider move does, and
 * notifies. setColour from the program places the wheel marker from hue and saturation and the
 * slider from brightness, without notifying.
 */
#include "ColorPicker.h"

#include "LookAndFeel_BT.h"

#include <cmath>

ColorButton::ColorButton()
    : juce::Button ("ColorButton")
{
    // A default look and feel without a main colour falls back to the built-in default.
    const auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
    colour = defaultLook.isColourSpecified (OstraColourIds::mainColourId)
                 ? defaultLook.findColour (OstraColourIds::mainColourId)
                 : juce::Colour (LookAndFeel_BT::defaultMainColour);
}

void ColorButton::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

void ColorButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (colour);
}

ColorPicker::ColorPicker()
{
    hexField.setJustificationType (juce::Justification::centred);
    hexField.setEditable (true);
    hexField.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    hexField.onTextChange = [this] { hexFieldEdited(); };

    wheel.onColourPicked = [this] (juce::Colour picked) { wheelPicked (picked); };
    slider.onPositionChanged = [this] { sliderMoved(); };

    addAndMakeVisible (hexField);
    addAndMakeVisible (wheel);
    addAndMakeVisible (slider);

    setSize (pickerWidth, pickerHeight);
}

void ColorPicker::setColour (juce::Colour c)
{
    colour = c;
    hexField.setText (c.toDisplayString (false), juce::dontSendNotification);

    const auto h = c.getHue();
    const auto s = c.getSaturation();
    const auto b = c.getBrightness();

    // Hue 0 lands a quarter turn before the x axis, straight above the centre; hue 0.25 points
    // right. The radius is saturation times half the width, so s = 1 on a 190-wide wheel sits 95
    // out.
    const auto a = h * ColorWheel::twoPi - ColorWheel::halfPi;
    const auto r = (float) wheel.getWidth() * s * 0.5f;
    wheel.setMarker ({ (int) (std::cos (a) * r + (float) (wheel.getWidth() / 2)),
                       (int) (std::sin (a) * r + (float) (wheel.getHeight() / 2)) });

    // The gradient runs from black to the colour at full brightness. Its position is the
    // brightness, so 0.5 sits halfway.
    slider.setColours ({ juce::Colours::black, juce::Colour (h, s, 1.0f, c.getAlpha()) });
    slider.setPosition (b);
    repaint();
}

void ColorPicker::hexFieldEdited()
{
    // Typed colours are always opaque, whether or not the text names an alpha.
    setColour (juce::Colour ((juce::uint32) hexField.getText().getHexValue32()).withAlpha ((juce::uint8) 255));

    // setColour never notifies, so the user's edit is reported here.
    if (onColourChanged)
        onColourChanged();
}

void ColorPicker::wheelPicked (juce::Colour picked)
{
    // The picked colour becomes the gradient's top end, and the slider's current position decides
    // the resulting colour.
    slider.setColours ({ juce::Colours::black, picked });
    takeSliderColour();
}

void ColorPicker::sliderMoved()
{
    takeSliderColour();
}

void ColorPicker::takeSliderColour()
{
    // Every colour the user makes through the wheel or slider comes from the slider.
    colour = slider.getColourAtPosition();
    hexField.setText (colour.toDisplayString (false), juce::dontSendNotification);
    repaint();

    if (onColourChanged)
        onColourChanged();
}

void ColorPicker::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = getHeight();

    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xBF));

    // The swatch, with a small triangle pointing up at the colour button.
    const auto c = (float) (std::max (0, std::min (H, 50) - 20) + 10);
    // The horizontal centre between the 10-pixel margins, 100 for W = 200, gives a triangle base
    // from 93 to 107.
    const auto m = std::max (0.0f, W - 20.0f) * 0.5f + 10.0f;

    juce::Path callOut;
    callOut.startNewSubPath (10.0f, c);
    callOut.lineTo (W - 10.0f, c);
    callOut.lineTo (W - 10.0f, 10.0f);
    callOut.lineTo (m + 7.0f, 10.0f);
    callOut.lineTo (m, 0.0f);
    callOut.lineTo (m - 7.0f, 10.0f);
    callOut.lineTo (10.0f, 10.0f);
    callOut.closeSubPath();

    g.setColour (colour);
    g.fillPath (callOut);
}

void ColorPicker::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    // At 200 by 325: b = 190 inside 5-pixel margins, a 50-pixel swatch band, then a = 275. The
    // field is at x 60, the wheel is 190 square and the slider takes the remaining 60.
    const auto b = std::max (0, W - 10);
    const auto t = std::min (H, 50);
    const auto a = std::max (0, H - t);

    // The field is 80 by 25, centred in its row, which shrinks when the picker is short.
    const auto fieldRow = std::min (a, 25);
    hexField.setBounds ((b - 80) / 2 + 5, t + (fieldRow - 25) / 2, 80, 25);

    const auto wheelSize = std::min (a - fieldRow, b);
    wheel.setBounds (5, t + fieldRow, b, wheelSize);
    slider.setBounds (5, t + fieldRow + wheelSize, b, a - fieldRow - wheelSize);
}
