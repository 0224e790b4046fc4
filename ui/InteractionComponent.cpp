/*
 * Lays out the hover bar: two translucent halves split at the middle, the gear on the left and the
 * cross on the right. When a command manager is given, the two tempo buttons sit in the middle.
 * The default constructor passes empty TempoCommands, so its tempo buttons stay hidden and resized
 * gives the gear and cross a half each.
 */
#include "InteractionComponent.h"

#include "OstraAssets.h"

InteractionComponent::InteractionComponent() : InteractionComponent (TempoCommands {}) {}

InteractionComponent::InteractionComponent (TempoCommands tempo)
    : gearButton (OstraAssets::gear_svg, (size_t) OstraAssets::gear_svgSize),
      quitButton (OstraAssets::cross_svg, (size_t) OstraAssets::cross_svgSize),
      halfButton ("HALF", tempo.midi),
      doubleButton ("DOUBLE", tempo.midi)
{
    // Clicks go to the child buttons only; the bar's own background lets them through.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (gearButton);
    addAndMakeVisible (quitButton);

    halfButton.setButtonText ("/2");
    doubleButton.setButtonText ("x2");

    if (tempo.manager != nullptr)
    {
        // The final true lets each button build its tooltip from its command.
        halfButton.setCommandToTrigger (tempo.manager, tempo.halfTempo, true);
        doubleButton.setCommandToTrigger (tempo.manager, tempo.doubleTempo, true);

        for (auto* button : { &halfButton, &doubleButton })
        {
            // The arrow keys must reach the key mappings, never a focused button.
            button->setWantsKeyboardFocus (false);
            addAndMakeVisible (button);
        }
    }
}

void InteractionComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // For any non-negative width this is simply w / 2.
    const auto half = std::min (w, w / 2);

    g.setColour (juce::Colour (0xFFD3D3D3).withAlpha ((juce::uint8) 0xA8));
    // Each half is inset by 1 px, leaving a 2 px gap in the middle: at w 200 and h 40 the halves
    // span x 1–98 and 101–198.
    g.fillRect (1, 1, std::max (0, half - 2), std::max (0, h - 2));
    g.fillRect (half + 1, 1, std::max (0, w - half - 2), std::max (0, h - 2));
}

void InteractionComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto half = std::min (w, w / 2);
    // The vertical margin is a third of the height, at most 10 px; h 40 gives 10, leaving buttons
    // 20 px tall.
    const auto c = std::min (h / 3, 10);

    const auto buttonHeight = std::max (0, h - 2 * c);

    // Visibility was decided in the constructor, so it tells whether the tempo buttons are in use.
    if (! halfButton.isVisible())
    {
        gearButton.setBounds (0, c, half, buttonHeight);
        quitButton.setBounds (half, c, w - half, buttonHeight);
        return;
    }

    // The tempo buttons take a fifth of the width each from the middle; the
    // gear and the cross keep the outer 30 %.
    const auto fifth = w / 5;
    // At w 200: half is 100 and fifth is 40, so the gear covers 0–60, "/2" 60–100, "x2" 100–140
    // and the cross 140–200.
    const auto gearWidth = half - fifth;
    gearButton.setBounds (0, c, gearWidth, buttonHeight);
    halfButton.setBounds (gearWidth, c, fifth, buttonHeight);
    doubleButton.setBounds (half, c, fifth, buttonHeight);
    quitButton.setBounds (half + fifth, c, w - half - fifth, buttonHeight);
}
