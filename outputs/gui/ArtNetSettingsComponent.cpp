/*
 * A settings page for the DMX outputs that mirrors exchange values and sends the user's edits
 * back. Each control sends its value under its value name when the user changes it. valueChanged
 * updates the controls without notification, so an incoming value is not sent straight back. The
 * protocol choice enables the rows of each protocol it covers, and the stored sACN universe and
 * destination rewrite the explanation text. The constructor joins the exchange only after every
 * control and handler is set up.
 */
#include "ArtNetSettingsComponent.h"

#include "SacnSettings.h"
#include "ValueLimits.h"

namespace
{
    // The protocol choice's items, in the order of the menu; ids from 1.
    const char* const protocols[] = { ValueLimits::dmxProtocolArtNet, ValueLimits::dmxProtocolSacn,
                                      ValueLimits::dmxProtocolBoth };
}

ArtNetSettingsComponent::ArtNetSettingsComponent (ValueExchange& exchangeToJoin)
{
    enabledToggle.setToggleState (true, juce::dontSendNotification);
    enabledToggle.onClick = [this] { sendValue (ValueNames::artNetEnabled, enabledToggle.getToggleState()); };

    // A JUCE combo box does not accept item id 0, so each id is the index plus one: sACN is id 2.
    for (int i = 0; i < (int) std::size (protocols); ++i)
        protocolCombo.addItem (protocols[i], i + 1);

    protocolCombo.setSelectedId (1, juce::dontSendNotification);
    // Sends the item's text, one of the protocol names, not its id.
    protocolCombo.onChange = [this] { sendValue (ValueNames::dmxProtocol, protocolCombo.getText()); };

    addAndMakeVisible (enabledToggle);
    addAndMakeVisible (protocolLabel);
    addAndMakeVisible (protocolCombo);

    for (auto* row : getRows())
    {
        // Each row reports under its own value name; the captured row is a member, so it lives as
        // long as the component that owns the handler.
        row->onEdited = [this, row] (const juce::String& text) { sendValue (row->getValueName(), text); };
        addAndMakeVisible (row);
    }

    sourceIdLabel.setFont (juce::Font (13.0f));
    sourceIdLabel.setText ("sACN CID: made when sACN is first chosen", juce::dontSendNotification);
    addAndMakeVisible (sourceIdLabel);
    addAndMakeVisible (explanation);

    // Starts as for Art-Net alone, with the sACN rows and CID label disabled, until the exchange
    // reports another protocol.
    showProtocol (ValueLimits::dmxProtocolArtNet);
    updateExplanation();
    exchangeToJoin.join (*this);
}

std::array<ValueFieldRow*, 7> ArtNetSettingsComponent::getRows() noexcept
{
    return { &destinationRow, &universeRow, &sacnUniverseRow, &sacnPriorityRow,
             &sacnDestinationRow, &beatChannelRow, &barChannelRow };
}

void ArtNetSettingsComponent::showProtocol (const juce::String& protocol)
{
    // An unknown name leaves the combo's selection as it was.
    for (int i = 0; i < (int) std::size (protocols); ++i)
        if (protocol == protocols[i])
            protocolCombo.setSelectedId (i + 1, juce::dontSendNotification);

    // Both matches neither single-protocol name, so it enables both sets of rows; Art-Net alone
    // disables the sACN rows, and sACN alone disables the Art-Net ones.
    const auto artNet = protocol != ValueLimits::dmxProtocolSacn;
    const auto sacn = protocol != ValueLimits::dmxProtocolArtNet;

    for (auto* row : { &destinationRow, &universeRow })
        row->setEnabled (artNet);

    for (auto* row : { &sacnUniverseRow, &sacnPriorityRow, &sacnDestinationRow })
        row->setEnabled (sacn);

    sourceIdLabel.setEnabled (sacn);
}

void ArtNetSettingsComponent::updateExplanation()
{
    // With no unicast address, the text names the group worked out from the stored universe:
    // universe 1 gives 239.255.0.1.
    const auto sacnTarget = sacnDestination.isNotEmpty()
                                ? "to " + sacnDestination
                                : "to the universe's multicast group, " + SacnSettings::multicastGroup (sacnUniverse)
                                      + ", kept on the local network (TTL 1); an address in sACN Unicast sends to it alone";

    explanation.setText ("Art-Net: ArtDmx packets to UDP port 6454; 2.255.255.255 reaches every node of Art-Net's "
                         "2.x.x.x network. sACN (E1.31): data packets to UDP port 5568, "
                         + sacnTarget
                         + ". About 30 packets a second. The beat channel is full (255) on the first frame of every "
                           "beat, the bar channel on the first frame of every bar; both are 0 otherwise. Both "
                           "protocols carry the same channels, so one patch serves both.");
}

void ArtNetSettingsComponent::valueChanged (juce::String name, juce::var value)
{
    if (name == ValueNames::artNetEnabled)
    {
        enabledToggle.setToggleState ((bool) value, juce::dontSendNotification);
        return;
    }

    if (name == ValueNames::dmxProtocol)
    {
        showProtocol (value.toString());
        return;
    }

    if (name == ValueNames::sacnSourceId)
    {
        // An empty CID keeps the label's earlier text, so the starting hint stays until a CID
        // exists.
        if (value.toString().isNotEmpty())
            sourceIdLabel.setText ("sACN CID: " + value.toString(), juce::dontSendNotification);

        return;
    }

    for (auto* row : getRows())
    {
        if (name == row->getValueName())
        {
            // Only the two address values keep their text; every other row shows a whole number.
            const auto isAddress = name == ValueNames::artNetDestination || name == ValueNames::sacnDestination;

            // Numbers as whole numbers: "12.0" from a hand-edited file shows as 12.
            row->setValueText (isAddress ? value.toString() : juce::String ((int) (double) value));
        }
    }

    // Only these two values appear in the explanation, so only they rewrite it; the row loop above
    // has already shown their new text.
    if (name == ValueNames::sacnUniverse || name == ValueNames::sacnDestination)
    {
        if (name == ValueNames::sacnUniverse)
            sacnUniverse = (int) (double) value;
        else
            sacnDestination = value.toString();

        updateExplanation();
    }
}

void ArtNetSettingsComponent::resized()
{
    // Uses fixed 27-pixel rows with 5-pixel gaps; the explanation takes all the height left below
    // the CID label.
    auto area = getLocalBounds();

    enabledToggle.setBounds (area.removeFromTop (27));
    area.removeFromTop (6);

    auto protocolRow = area.removeFromTop (27);
    protocolLabel.setBounds (protocolRow.removeFromLeft (200)); // the caption column of the rows below
    protocolCombo.setBounds (protocolRow.removeFromLeft (160));
    area.removeFromTop (5);

    for (auto* row : getRows())
    {
        row->setBounds (area.removeFromTop (27));
        area.removeFromTop (5);
    }

    sourceIdLabel.setBounds (area.removeFromTop (22));
    area.removeFromTop (5);
    explanation.setBounds (area);
}
