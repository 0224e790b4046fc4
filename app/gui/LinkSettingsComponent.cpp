/*
 * Builds the Link preferences page from a toggle button, a peer-count label and a latency slider,
 * and talks to the rest of the program only through the value exchange. User edits leave through
 * sendValue from the controls' callbacks. Values arriving in valueChanged are written back into
 * the controls. setPeerCount stores the peer count in an atomic from any thread, and
 * handleAsyncUpdate turns it into label text on the message thread. applyStartUpState enables the
 * button and makes the label's visibility match it.
 */
#include "LinkSettingsComponent.h"

LinkSettingsComponent::LinkSettingsComponent (ValueExchange& valueExchange)
{
    addAndMakeVisible (linkOutputButton);
    linkOutputButton.setButtonText ("Link Output");
    linkOutputButton.onClick = [this] {
        sendValue (ValueNames::linkOutput, linkOutputButton.getToggleState());
    };

    // Starts hidden; valueChanged and applyStartUpState show it exactly while the button is on.
    addChildComponent (connectionLabel);
    connectionLabel.setText (connectionText (0), juce::dontSendNotification);

    addAndMakeVisible (latencyLabel);
    latencyLabel.setText ("Latency Compensation", juce::dontSendNotification);

    latencySlider.setValue (0.0, juce::sendNotificationAsync);
    latencySlider.setRange (-500.0, 500.0, 1.0);
    latencySlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);
    addAndMakeVisible (latencySlider);
    latencySlider.onValueChange = [this] {
        sendValue (ValueNames::latencyCompensation, latencySlider.getValue());
    };

    // Joined last, after every control and callback is set up, so a later valueChanged call only
    // ever reaches finished controls.
    valueExchange.join (*this);
}

LinkSettingsComponent::~LinkSettingsComponent()
{
    // Drops a queued peer-count update so that handleAsyncUpdate cannot run once destruction has
    // begun.
    cancelPendingUpdate();
}

void LinkSettingsComponent::valueChanged (juce::String name, juce::var value)
{
    if (name == ValueNames::linkOutput)
    {
        const auto* parent = getParentComponent();

        // While the button or its parent is disabled, incoming Link output values are dropped;
        // applyStartUpState later enables the button and shows the label for whatever state the
        // button holds.
        if (linkOutputButton.isEnabled() && (parent == nullptr || parent->isEnabled()))
        {
            linkOutputButton.setToggleState ((bool) value, juce::dontSendNotification);
            connectionLabel.setVisible ((bool) value);
        }
    }
    else if (name == ValueNames::latencyCompensation)
    {
        // Only a different value is applied; the async notification then runs onValueChange, which
        // sends that value into the exchange again.
        if ((double) value != latencySlider.getValue())
            latencySlider.setValue ((double) value, juce::sendNotificationAsync);
    }
}

juce::String LinkSettingsComponent::connectionText (std::size_t count)
{
    // Example: 1 gives "1 connection", while 0 and 3 give "0 connections" and "3 connections".
    return juce::String ((juce::uint64) count) + " connection" + (count == 1 ? "" : "s");
}

void LinkSettingsComponent::setPeerCount (std::size_t count)
{
    // Link calls from its own thread. Waiting there for the message thread
    // could hang Link's thread for good while the message thread shuts Link
    // down, so the count is handed over and shown by the message thread.
    peerCount.store (count);

    // On the message thread the label is set at once; elsewhere triggerAsyncUpdate merges repeated
    // calls, and handleAsyncUpdate reads whatever count was stored last.
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void LinkSettingsComponent::handleAsyncUpdate()
{
    connectionLabel.setText (connectionText (peerCount.load()), juce::dontSendNotification);
}

void LinkSettingsComponent::applyStartUpState()
{
    linkOutputButton.setEnabled (true);
    connectionLabel.setVisible (linkOutputButton.getToggleState());
}

void LinkSettingsComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The first row is at most 27 high and the left column at most 200 wide; for example, 400 by
    // 100 gives c = 200 and r = 27.
    const auto c = juce::jmin (w, 200), r = juce::jmin (h, 27);

    linkOutputButton.setBounds (0, 0, c, r);
    connectionLabel.setBounds (c, 0, w - c, r);

    const auto rest = h - r;
    // g is a gap of up to 27 under the first row, and s is the latency row's height from what
    // remains; at 100 high, rest = 73, g = 27 and s = 27, so that row spans 54 to 81.
    const auto g = juce::jmin (rest, 27);
    const auto s = juce::jmin (rest - g, 27);

    latencyLabel.setBounds (0, r + g, c, s);
    latencySlider.setBounds (c, r + g, w - c, s);
}
