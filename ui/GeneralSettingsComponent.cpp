#include "GeneralSettingsComponent.h"

#include "LookAndFeel_BT.h"
#include "OstraAssets.h"

GeneralSettingsComponent::GeneralSettingsComponent (ValueExchange& exchangeToJoin)
    : resetButton (OstraAssets::reset_svg, (size_t) OstraAssets::reset_svgSize)
{
    keepOnTopToggle.setButtonText ("Keep On Top");
    autoTempoToggle.setButtonText ("Auto Tempo");
    autoTempoExplanation.setText ("Finds tempo and beat without a tap; a tap still overrules it.",
                                  juce::dontSendNotification);
    autoTempoExplanation.setFont (juce::Font (13.0f));
    colourLabel.setText ("Highlight Color", juce::dontSendNotification);
    colourButton.setClickingTogglesState (true);

    addAndMakeVisible (keepOnTopToggle);
    addAndMakeVisible (autoTempoToggle);
    addAndMakeVisible (autoTempoExplanation);
    addAndMakeVisible (colourLabel);
    addAndMakeVisible (colourButton);
    addChildComponent (picker);
    addAndMakeVisible (resetButton);

    keepOnTopToggle.onClick = [this] { sendValue (ValueNames::keepOnTop, keepOnTopToggle.getToggleState()); };
    autoTempoToggle.onClick = [this] { sendValue (ValueNames::autoTempo, autoTempoToggle.getToggleState() ? "1" : "0"); };
    colourButton.onClick = [this] { colourButtonClicked(); };
    resetButton.onClick = [this] {
        sendValue (ValueNames::mainColor, mainColourText (juce::Colour (LookAndFeel_BT::defaultMainColour)));
    };
    picker.onColourChanged = [this] { pickerColourChanged(); };

    exchangeToJoin.join (*this);
}

juce::String GeneralSettingsComponent::mainColourText (juce::Colour c)
{
    return juce::String::toHexString ((juce::int64) c.getARGB());
}

void GeneralSettingsComponent::colourButtonClicked()
{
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
        sendValue (ValueNames::mainColor, mainColourText (colourButton.getColour()));
    }
}

void GeneralSettingsComponent::pickerColourChanged()
{
    const auto c = picker.getColour();
    colourButton.setColour (c);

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
        const auto on = value.toString() == "1";

        if (on != autoTempoToggle.getToggleState())
            autoTempoToggle.setToggleState (on, juce::sendNotification);
    }
    else if (name == ValueNames::mainColor)
    {
        const auto c = juce::Colour ((juce::uint32) value.toString().getHexValue32());

        if (c != picker.getColour())
        {
            picker.setColour (c);
            pickerColourChanged();
        }
    }
}

void GeneralSettingsComponent::mouseUp (const juce::MouseEvent& e)
{
    // A release on the page's own background closes an open picker.
    if (e.eventComponent == this && colourButton.getToggleState())
        colourButton.triggerClick();
}

void GeneralSettingsComponent::updateResetButton()
{
    resetButton.setVisible (picker.getColour() != juce::Colour (LookAndFeel_BT::defaultMainColour));
}

void GeneralSettingsComponent::paint (juce::Graphics&)
{
    updateResetButton();
}

void GeneralSettingsComponent::resized()
{
    auto area = getLocalBounds();

    keepOnTopToggle.setBounds (area.removeFromTop (27));
    area.removeFromTop (6);
    autoTempoToggle.setBounds (area.removeFromTop (27));
    autoTempoExplanation.setBounds (area.removeFromTop (20).withTrimmedLeft (24));
    area.removeFromTop (7);

    auto row = area.removeFromTop (27);
    colourLabel.setBounds (row.removeFromLeft (200));
    colourButton.setBounds (row.removeFromLeft (50));
    resetButton.setBounds (row.removeFromLeft (50).reduced (7));

    picker.setTopLeftPosition (colourButton.getBounds().getCentreX() - picker.getWidth() / 2,
                               colourButton.getBottom());
}
