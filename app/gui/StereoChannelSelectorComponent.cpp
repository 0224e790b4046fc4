/*
 * Offers two lists of the open device's input channels and reopens the device with the pair that
 * is chosen. setup must run first. It stores the device manager, refills both lists, and selects
 * either the channels actually open or the stored names, all without notification. After that,
 * only a user's change reaches applySelection. applySelection builds a setup with exactly the
 * selected channel bits and passes the lists' text to onChange when the reopen reports no error.
 */
#include "StereoChannelSelectorComponent.h"

namespace
{
    // The framework's device setups carry channel masks of this many bits.
    constexpr int maxChannelBits = 512;
}

StereoChannelSelectorComponent::StereoChannelSelectorComponent (const juce::String& leftLabelText,
                                                                const juce::String& rightLabelText)
    : leftLabel ({}, leftLabelText),
      rightLabel ({}, rightLabelText)
{
    for (auto* c : std::initializer_list<juce::Component*> { &leftLabel, &leftList, &rightLabel, &rightList })
        addAndMakeVisible (c);
}

StereoChannelSelectorComponent::~StereoChannelSelectorComponent() = default;

void StereoChannelSelectorComponent::setup (juce::AudioDeviceManager& dm, const juce::StringArray& channelNames)
{
    deviceManager = &dm;

    // The callbacks are removed before the lists are cleared and refilled, so the rebuild cannot
    // trigger applySelection; each list gets its callback back below.
    leftList.onChange = nullptr;
    rightList.onChange = nullptr;
    leftList.clear (juce::dontSendNotification);
    rightList.clear (juce::dontSendNotification);

    auto* device = dm.getCurrentAudioDevice();

    // With no open device both lists stay empty and without callbacks, although deviceManager is
    // already set.
    if (device == nullptr)
        return;

    const auto inputNames = device->getInputChannelNames();

    for (auto* list : { &leftList, &rightList })
    {
        // An item id is the channel index plus 1 because a ComboBox id of 0 means nothing is
        // selected; channels with empty names are left out, so the ids may skip numbers.
        for (int channel = 0; channel < inputNames.size(); ++channel)
            if (inputNames[channel].isNotEmpty())
                list->addItem (inputNames[channel], channel + 1);

        list->addSeparator();
        // noInputId is -1, which the > 0 checks in applySelection skip, so that side opens no
        // channel.
        list->addItem ("No input", noInputId);
        list->onChange = [this] { applySelection(); };
        list->setSelectedId (noInputId, juce::dontSendNotification);
    }

    if (dm.getAudioDeviceSetup().useDefaultInputChannels)
    {
        // The default is the first two channels, unless fewer were asked for
        // (the framework keeps the count of the last explicit choice): show
        // the ones that are really open.
        const auto active = device->getActiveInputChannels();
        const auto first = active.findNextSetBit (0);
        const auto second = first >= 0 ? active.findNextSetBit (first + 1) : -1;

        // Example: open channels 2 and 5 select ids 3 and 6; a bit at or beyond the number of
        // names has no item and is not selected.
        if (first >= 0 && first < inputNames.size())
            leftList.setSelectedId (first + 1, juce::dontSendNotification);

        if (second >= 0 && second < inputNames.size())
            rightList.setSelectedId (second + 1, juce::dontSendNotification);
    }
    else
    {
        const auto show = [&inputNames] (juce::ComboBox& list, const juce::String& name) {
            // Channels are looked up by name rather than by index, so a stored pair finds its
            // channels even if the device lists them in another order; an empty or unknown name
            // leaves No input selected.
            if (const auto channel = inputNames.indexOf (name); name.isNotEmpty() && channel >= 0)
                list.setSelectedId (channel + 1, juce::dontSendNotification);
        };

        show (leftList, channelNames[0]);
        show (rightList, channelNames[1]);
    }
}

void StereoChannelSelectorComponent::applySelection()
{
    if (deviceManager == nullptr)
        return;

    auto setup = deviceManager->getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    // Every bit is cleared first so that only the chosen channels stay open; choosing the same
    // channel on both sides sets a single bit.
    setup.inputChannels.setRange (0, maxChannelBits, false);

    const auto leftId = leftList.getSelectedId();
    const auto rightId = rightList.getSelectedId();

    if (leftId > 0)
        setup.inputChannels.setBit (leftId - 1);

    if (rightId > 0)
        setup.inputChannels.setBit (rightId - 1);

    // A failed reopen is silent: the names of channels that did not open are not stored.
    if (deviceManager->setAudioDeviceSetup (setup, true).isEmpty() && onChange != nullptr)
        onChange (leftList.getText(), rightList.getText());
}

void StereoChannelSelectorComponent::resized()
{
    const auto w = getWidth();
    const auto half = w / 2;
    // Each half is split 15 to 85 between label and list; for example, 400 wide gives half = 200,
    // labels 30 wide and lists 170 wide.
    const auto a = (int) (half * 0.15);
    const auto b = (int) (half * 0.85);

    auto area = getLocalBounds();
    leftLabel.setBounds (area.removeFromLeft (std::min (w, a)));
    leftList.setBounds (area.removeFromLeft (std::min (w - a, b)));

    const auto rest = area.getWidth();
    const auto rightLabelWidth = std::min (rest, a);
    rightLabel.setBounds (area.removeFromLeft (rightLabelWidth));
    rightList.setBounds (area.removeFromLeft (std::min (rest - rightLabelWidth, b)));
}
