/*
 * Builds the General preferences page and keeps it in step with a ValueExchange. Controls publish
 * through sendValue, and valueChanged sets them from values coming back. Toggles are set with
 * notification, so they publish again, and comparing state first stops that echo. Sliders and the
 * combo are set without notification. For the colour, the colour button opens and closes the
 * picker, and each picker change recolours the look and feels and the top-level window at once.
 * Only closing the picker or pressing reset publishes mainColor. storedMinimum and storedMaximum
 * hold the last received range ends, which are displayed through ValueLimits::autoTempoRange.
 */
#include "GeneralSettingsComponent.h"

#include "LookAndFeel_BT.h"
#include "OstraAssets.h"
#include "ValueLimits.h"

// Starting from the default range means the sliders show something sensible until values arrive.
GeneralSettingsComponent::GeneralSettingsComponent (ValueExchange& exchangeToJoin)
    : storedMinimum (ValueLimits::autoTempoDefaultMinimum),
      storedMaximum (ValueLimits::autoTempoDefaultMaximum),
      resetButton (OstraAssets::reset_svg, (size_t) OstraAssets::reset_svgSize)
{
    keepOnTopToggle.setButtonText ("Keep On Top");
    autoTempoToggle.setButtonText ("Auto Tempo");
    autoTempoExplanation.setText ("Finds tempo and beat without a tap; a tap still overrules it.",
                                  juce::dontSendNotification);
    autoTempoExplanation.setFont (juce::Font (13.0f));

    tempoRangeLabel.setText ("Tempo Range", juce::dontSendNotification);
    tempoRangeTo.setText ("to", juce::dontSendNotification);
    tempoRangeTo.setJustificationType (juce::Justification::centred);

    for (auto* slider : { &minimumTempoSlider, &maximumTempoSlider })
    {
        // Both sliders share one range, and the step of 1.0 keeps tempos to whole BPM.
        slider->setRange (ValueLimits::autoTempoLowest, ValueLimits::autoTempoHighest, 1.0);
        slider->setTextValueSuffix (" BPM");
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 22);
        addAndMakeVisible (slider);
    }

    minimumTempoSlider.setTooltip ("The slowest tempo Auto Tempo looks for");
    maximumTempoSlider.setTooltip ("The fastest tempo Auto Tempo looks for");
    // Values are set before onValueChange is hooked up and without notification, so building the
    // page publishes nothing.
    showTempoRange();
    minimumTempoSlider.onValueChange = [this] { tempoSliderMoved (true); };
    maximumTempoSlider.onValueChange = [this] { tempoSliderMoved (false); };

    beatsPerBarLabel.setText ("Beats Per Bar", juce::dontSendNotification);
    beatsPerBarCombo.addItem ("4", 4);
    beatsPerBarCombo.addItem ("3", 3);
    beatsPerBarCombo.setSelectedId (4, juce::dontSendNotification);
    // Item ids equal the number of beats, so the selected id is published as it is.
    beatsPerBarCombo.onChange = [this] { sendValue (ValueNames::beatsPerBar, beatsPerBarCombo.getSelectedId()); };
    colourLabel.setText ("Highlight Color", juce::dontSendNotification);
    colourButton.setClickingTogglesState (true);

    addAndMakeVisible (keepOnTopToggle);
    addAndMakeVisible (autoTempoToggle);
    addAndMakeVisible (autoTempoExplanation);
    addAndMakeVisible (tempoRangeLabel);
    addAndMakeVisible (tempoRangeTo);
    addAndMakeVisible (beatsPerBarLabel);
    addAndMakeVisible (beatsPerBarCombo);
    addAndMakeVisible (colourLabel);
    addAndMakeVisible (colourButton);
    // The picker is a child from the start but stays hidden until the colour button is toggled on.
    addChildComponent (picker);
    addAndMakeVisible (resetButton);

    keepOnTopToggle.onClick = [this] { sendValue (ValueNames::keepOnTop, keepOnTopToggle.getToggleState()); };
    // Auto Tempo is published as the text "1" or "0", while Keep On Top is published as a bool;
    // valueChanged reads each in that form.
    autoTempoToggle.onClick = [this] { sendValue (ValueNames::autoTempo, autoTempoToggle.getToggleState() ? "1" : "0"); };
    colourButton.onClick = [this] { colourButtonClicked(); };
    resetButton.onClick = [this] {
        // Only the default is published here. The echo through valueChanged then moves the picker
        // and recolours the interface, and an open picker stays open.
        sendValue (ValueNames::mainColor, mainColourText (juce::Colour (LookAndFeel_BT::defaultMainColour)));
    };
    picker.onColourChanged = [this] { pickerColourChanged(); };

    // Joining last means any value the exchange delivers to the page finds every control and
    // callback already set up.
    exchangeToJoin.join (*this);
}

juce::String GeneralSettingsComponent::mainColourText (juce::Colour c)
{
    // Lowercase ARGB without leading zeros: 0xFF3A7BD5 gives "ff3a7bd5", and a transparent
    // 0x003A7BD5 gives "3a7bd5".
    return juce::String::toHexString ((juce::int64) c.getARGB());
}

void GeneralSettingsComponent::colourButtonClicked()
{
    // Clicking has already flipped the toggle, so "on" means the picker is opening.
    if (colourButton.getToggleState())
    {
        picker.setColour (colourButton.getColour());
        picker.setVisible (true);
        picker.toFront (false);
        updateResetButton();
    }
    else
    {
        picker.setVisible (false);
        // This is the one place a picked colour is published, so it is stored only once the picker
        // closes.
        sendValue (ValueNames::mainColor, mainColourText (colourButton.getColour()));
    }
}

void GeneralSettingsComponent::tempoSliderMoved (bool minimum)
{
    auto& moved = minimum ? minimumTempoSlider : maximumTempoSlider;
    const auto other = (minimum ? maximumTempoSlider : minimumTempoSlider).getValue();
    // With the maximum at M, the minimum may reach at most M − autoTempoSpan; with the minimum at
    // m, the maximum may fall to no less than m + autoTempoSpan.
    const auto limit = minimum ? other - ValueLimits::autoTempoSpan : other + ValueLimits::autoTempoSpan;

    // The control being moved stops short of the other one.
    if (minimum ? moved.getValue() > limit : moved.getValue() < limit)
        moved.setValue (limit, juce::dontSendNotification);

    // The clamped value is what gets published, so the exchange never receives a range narrower
    // than the span from this page.
    sendValue (minimum ? ValueNames::autoTempoMinimum : ValueNames::autoTempoMaximum, moved.getValue());
}

void GeneralSettingsComponent::showTempoRange()
{
    // autoTempoRange may adjust the pair for display; the stored ends keep the values as received.
    const auto range = ValueLimits::autoTempoRange (storedMinimum, storedMaximum);
    minimumTempoSlider.setValue (range.minimum, juce::dontSendNotification);
    maximumTempoSlider.setValue (range.maximum, juce::dontSendNotification);
}

void GeneralSettingsComponent::pickerColourChanged()
{
    const auto c = picker.getColour();
    colourButton.setColour (c);

    // Both the default look and feel and the window's own one get the colour when they are
    // LookAndFeel_BT, and the window is then repainted to show it.
    if (auto* app = dynamic_cast<LookAndFeel_BT*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        app->setMainColour (c);

    if (auto* top = getTopLevelComponent())
    {
        if (auto* window = dynamic_cast<LookAndFeel_BT*> (&top->getLookAndFeel()))
            window->setMainColour (c);

        top->repaint();
    }

    updateResetButton();
}

void GeneralSettingsComponent::valueChanged (juce::String name, juce::var value)
{
    if (name == ValueNames::keepOnTop)
    {
        // Setting the toggle publishes it again; that echo agrees and ends here.
        if ((bool) value != keepOnTopToggle.getToggleState())
            keepOnTopToggle.setToggleState ((bool) value, juce::sendNotification);
    }
    else if (name == ValueNames::autoTempo)
    {
        // Any text other than "1" counts as off.
        const auto on = value.toString() == "1";

        if (on != autoTempoToggle.getToggleState())
            autoTempoToggle.setToggleState (on, juce::sendNotification);
    }
    else if (name == ValueNames::autoTempoMinimum || name == ValueNames::autoTempoMaximum)
    {
        (name == ValueNames::autoTempoMinimum ? storedMinimum : storedMaximum) = (double) value;
        // An incoming end replaces only its own stored value, but both sliders are shown again
        // because the displayed range depends on the pair.
        showTempoRange();
    }
    else if (name == ValueNames::beatsPerBar)
    {
        // Any value other than 3 shows 4, the only other choice.
        beatsPerBarCombo.setSelectedId ((int) value == 3 ? 3 : 4, juce::dontSendNotification);
    }
    else if (name == ValueNames::mainColor)
    {
        const auto c = juce::Colour ((juce::uint32) value.toString().getHexValue32());

        // When the page's own published colour comes back it equals the picker's colour, so
        // nothing is recoloured twice.
        if (c != picker.getColour())
        {
            picker.setColour (c);
            // Called directly so an incoming colour recolours the interface the same way a picker
            // change does.
            pickerColourChanged();
        }
    }
}

// triggerClick goes through the button's own click path, so the toggle flips and the colour is
// published as if the button had been pressed.
void GeneralSettingsComponent::mouseUp (const juce::MouseEvent& e)
{
    // A release on the page's own background closes an open picker.
    if (e.eventComponent == this && colourButton.getToggleState())
        colourButton.triggerClick();
}

void GeneralSettingsComponent::updateResetButton()
{
    // Reset is offered only while the picker's colour differs from the default.
    resetButton.setVisible (picker.getColour() != juce::Colour (LookAndFeel_BT::defaultMainColour));
}

void GeneralSettingsComponent::paint (juce::Graphics&)
{
    // Painting rechecks the reset button's visibility on every repaint of the page.
    updateResetButton();
}

void GeneralSettingsComponent::resized()
{
    auto area = getLocalBounds();

    // Rows of 27 px are stacked with small gaps; the whole layout is 178 px tall.
    keepOnTopToggle.setBounds (area.removeFromTop (27));
    area.removeFromTop (6);
    autoTempoToggle.setBounds (area.removeFromTop (27));
    autoTempoExplanation.setBounds (area.removeFromTop (20).withTrimmedLeft (24));
    area.removeFromTop (4);

    // Indented by 24 px like the explanation; the label, two sliders and "to" take 440 px.
    auto rangeRow = area.removeFromTop (27).withTrimmedLeft (24);
    tempoRangeLabel.setBounds (rangeRow.removeFromLeft (110));
    minimumTempoSlider.setBounds (rangeRow.removeFromLeft (150));
    tempoRangeTo.setBounds (rangeRow.removeFromLeft (30));
    maximumTempoSlider.setBounds (rangeRow.removeFromLeft (150));
    area.removeFromTop (6);

    auto barRow = area.removeFromTop (27);
    beatsPerBarLabel.setBounds (barRow.removeFromLeft (134));
    beatsPerBarCombo.setBounds (barRow.removeFromLeft (70));
    area.removeFromTop (7);

    auto row = area.removeFromTop (27);
    colourLabel.setBounds (row.removeFromLeft (200));
    colourButton.setBounds (row.removeFromLeft (50));
    // Reducing the 50 × 27 cell by 7 on every side leaves a 36 × 13 icon.
    resetButton.setBounds (row.removeFromLeft (50).reduced (7));

    // The picker is centred horizontally under the colour button, with its top at the button's
    // bottom edge, and keeps its own size.
    picker.setTopLeftPosition (colourButton.getBounds().getCentreX() - picker.getWidth() / 2,
                               colourButton.getBottom());
}
