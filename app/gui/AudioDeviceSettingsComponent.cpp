/*
 * Builds the device controls for one audio device type and turns the user's choices into
 * device-manager setups. The constructor reads the stored channel names and joins the value
 * exchange. After that, every change broadcast from the device manager runs update, which refills
 * the input list and creates or drops the channel selector, level meter and advanced lists to
 * match the device that is actually open. Choices in the lists go back through
 * setAudioDeviceSetup, whose own broadcast brings update round again. layOutChildren stacks
 * whatever children exist and returns their height, and layOut resizes the section to that height
 * so the parent page can follow.
 */
#include "AudioDeviceSettingsComponent.h"

#include "DialogService.h"
#include "Preferences.h"

namespace
{
    constexpr int rowHeight = 27;
    constexpr int labelWidth = 200;
    constexpr double fallbackSampleRate = 48000.0; // for devices that report no rate

    // Selects the first item whose text matches exactly, without notifying. When none matches, the
    // selection is left as it was, which after a clear means nothing is selected.
    void selectItemWithText (juce::ComboBox& list, const juce::String& text)
    {
        for (int i = 0; i < list.getNumItems(); ++i)
        {
            if (list.getItemText (i) == text)
            {
                list.setSelectedItemIndex (i, juce::dontSendNotification);
                return;
            }
        }
    }

    std::unique_ptr<juce::Label> makeLabel (const juce::String& text)
    {
        return std::make_unique<juce::Label> (juce::String(), text);
    }
}

AudioDeviceSettingsComponent::AudioDeviceSettingsComponent (juce::AudioIODeviceType& type, juce::AudioDeviceManager& dm,
                                                            Preferences* preferences)
    : deviceType (type),
      deviceManager (dm)
{
    // Every device error goes through showError, and the handlers check it for null before
    // calling, so it can be replaced or cleared after construction.
    showError = [] (const juce::String& title, const juce::String& message) {
        DialogService::getInstance().showDialog (title, message, { "OK" }, {});
    };

    // Without a store, the section neither reads stored channels nor joins an exchange, so the
    // selector starts with empty names.
    if (preferences != nullptr)
    {
        if (auto* settings = preferences->getUserSettings())
        {
            channelNames[0] = settings->getValue (ValueNames::leftChannel);
            channelNames[1] = settings->getValue (ValueNames::rightChannel);
        }

        preferences->getExchange().join (*this);
    }

    // The device list is scanned before update reads getDeviceNames. update runs once here so the
    // section has its children before the first broadcast.
    deviceType.scanForDevices();
    deviceManager.addChangeListener (this);
    update();
}

AudioDeviceSettingsComponent::~AudioDeviceSettingsComponent()
{
    deviceManager.removeChangeListener (this);

    // Before the children go: a broadcast must never reach a half-destroyed section.
    if (exchange != nullptr)
        exchange->leave (*this);
}

void AudioDeviceSettingsComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &deviceManager)
        update();
}

void AudioDeviceSettingsComponent::valueChanged (juce::String name, juce::var value)
{
    // Kept for the next time the channel selector is built.
    if (name == ValueNames::leftChannel)
        channelNames[0] = value.toString();
    else if (name == ValueNames::rightChannel)
        channelNames[1] = value.toString();
}

juce::AudioIODevice* AudioDeviceSettingsComponent::openDevice() const
{
    // A device of another type belongs to the section that replaces this one.
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->getTypeName() == deviceType.getTypeName() ? device : nullptr;
}

int AudioDeviceSettingsComponent::openDeviceId() const
{
    // The ID matches the one update gives the item, so a device at index 2 of the input names has
    // ID 3. A device of another type, or one not found among the names, gives noInputId.
    if (auto* device = openDevice())
        if (const auto index = deviceType.getIndexOfDevice (device, true); index >= 0)
            return index + 1;

    return noInputId;
}

//==============================================================================
void AudioDeviceSettingsComponent::update()
{
    // The input list and its label are made once and kept across updates; only their items are
    // rebuilt.
    if (inputDeviceList == nullptr)
    {
        inputDeviceList = std::make_unique<juce::ComboBox>();
        inputDeviceList->onChange = [this] { inputDeviceChanged(); };
        addAndMakeVisible (*inputDeviceList);

        inputDeviceLabel = makeLabel ("Input");
        addAndMakeVisible (*inputDeviceLabel);
    }

    inputDeviceList->clear (juce::dontSendNotification);
    const auto names = deviceType.getDeviceNames (true);

    // IDs come from the position in the name list, not from the number of items added, so skipping
    // an empty name still leaves every other ID at index + 1.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            inputDeviceList->addItem (names[i], i + 1);

    inputDeviceList->addSeparator();
    inputDeviceList->addItem ("No Input", noInputId);
    inputDeviceList->setSelectedId (noInputId, juce::dontSendNotification);
    inputDeviceList->setSelectedId (openDeviceId(), juce::dontSendNotification);

    auto* device = openDevice();

    // No device of this type is open, so only the input list stays, and it shows No Input.
    if (device == nullptr)
    {
        channelSelector.reset();
        levelMeter.reset();
        removeAdvancedControls();
        layOut();
        return;
    }

    const auto numInputChannels = device->getInputChannelNames().size();

    // A left and right pair needs at least two inputs. The selector is built anew on each update,
    // seeded with the names last stored or received.
    if (numInputChannels < 2)
    {
        channelSelector.reset();
    }
    else
    {
        channelSelector = std::make_unique<StereoChannelSelectorComponent> ("L:", "R:");
        addAndMakeVisible (*channelSelector);
        channelSelector->setup (deviceManager, { channelNames[0], channelNames[1] });
        // Both names are published on every change, so a receiver always gets a matching pair.
        channelSelector->onChange = [this] (const juce::String& left, const juce::String& right) {
            sendValue (ValueNames::leftChannel, left);
            sendValue (ValueNames::rightChannel, right);
        };
    }

    if (numInputChannels < 1)
    {
        levelMeter.reset();
    }
    else
    {
        levelMeter = std::make_unique<SimpleLevelMeter> (deviceManager);
        addAndMakeVisible (*levelMeter);
    }

    // The device is open here but may be missing from the list, in which case its ID stays
    // noInputId. The advanced lists appear only when it was found.
    if (inputDeviceList->getSelectedId() >= 0)
    {
        // The toggle and its label survive updates, so its open or closed state is kept; only the
        // two lists below are refilled.
        if (advancedButton == nullptr)
        {
            advancedButton = std::make_unique<juce::TextButton> ("Show");
            advancedButton->setClickingTogglesState (true);
            advancedButton->onClick = [this] {
                advancedButton->setButtonText (advancedButton->getToggleState() ? "Hide " : "Show ");
                layOut();
            };
            addAndMakeVisible (*advancedButton);

            advancedLabel = makeLabel ("Advanced Settings");
            addAndMakeVisible (*advancedLabel);
        }

        updateSampleRateList (*device);
        updateBufferSizeList (*device);
    }
    else
    {
        removeAdvancedControls();
    }

    layOut();
}

void AudioDeviceSettingsComponent::removeAdvancedControls()
{
    sampleRateList.reset();
    sampleRateLabel.reset();
    bufferSizeList.reset();
    bufferSizeLabel.reset();
    advancedButton.reset();
    advancedLabel.reset();
}

void AudioDeviceSettingsComponent::updateSampleRateList (juce::AudioIODevice& device)
{
    if (sampleRateList == nullptr)
    {
        sampleRateList = std::make_unique<juce::ComboBox>();
        // The lists are added hidden; layOutChildren shows them only while the advanced toggle is
        // on.
        addChildComponent (*sampleRateList);
        sampleRateLabel = makeLabel ("Sample rate");
        addChildComponent (*sampleRateLabel);
    }

    // The handler is detached while the items are rebuilt and selected, so refilling can never
    // pass for a user choice that would reopen the device.
    sampleRateList->onChange = nullptr;
    sampleRateList->clear (juce::dontSendNotification);

    for (auto rate : device.getAvailableSampleRates())
    {
        // The item ID is the rate rounded to whole hertz, so 44100.0 gets ID 44100 and
        // sampleRateChanged can use the ID directly as the rate. A rate that rounds to 0 or below
        // cannot be an ID and is left out.
        const auto hz = juce::roundToInt (rate);

        // Two rates that round alike would share an ID.
        if (hz > 0 && sampleRateList->indexOfItemId (hz) < 0)
            sampleRateList->addItem (juce::String (hz) + " Hz", hz);
    }

    // Selection goes by text rather than ID, so a current rate that is missing from the list
    // leaves nothing selected.
    selectItemWithText (*sampleRateList, juce::String (juce::roundToInt (device.getCurrentSampleRate())) + " Hz");
    sampleRateList->onChange = [this] { sampleRateChanged(); };
}

juce::String AudioDeviceSettingsComponent::bufferSizeText (int samples, double sampleRate)
{
    // A rate of 0 or less falls back to 48000 Hz, so the text never divides by zero. For 512
    // samples at 48000 Hz the sum is 512 * 1000 / 48000 = 10.67, shown to one decimal as "512
    // samples (10.7 ms)".
    const auto rate = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
    return juce::String (samples) + " samples (" + juce::String (samples * 1000.0 / rate, 1) + " ms)";
}

void AudioDeviceSettingsComponent::updateBufferSizeList (juce::AudioIODevice& device)
{
    if (bufferSizeList == nullptr)
    {
        bufferSizeList = std::make_unique<juce::ComboBox>();
        addChildComponent (*bufferSizeList);
        bufferSizeLabel = makeLabel ("Buffer Size");
        addChildComponent (*bufferSizeLabel);
    }

    bufferSizeList->onChange = nullptr;
    bufferSizeList->clear (juce::dontSendNotification);

    // Milliseconds use the device's current rate. The list is refilled on each update, so a change
    // of rate relabels it.
    const auto rate = device.getCurrentSampleRate();

    // The sample count is the item ID, which bufferSizeChanged hands straight back as the buffer
    // size. Sizes of zero or less, and repeated sizes, are skipped.
    for (auto size : device.getAvailableBufferSizes())
        if (size > 0 && bufferSizeList->indexOfItemId (size) < 0)
            bufferSizeList->addItem (bufferSizeText (size, rate), size);

    bufferSizeList->setSelectedId (device.getCurrentBufferSizeSamples(), juce::dontSendNotification);
    bufferSizeList->onChange = [this] { bufferSizeChanged(); };
}

//==============================================================================
void AudioDeviceSettingsComponent::inputDeviceChanged()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    // No Input sends an empty input name, which asks for no input device; any other item sends its
    // text as the device name.
    setup.inputDeviceName = inputDeviceList->getSelectedId() == noInputId ? juce::String()
                                                                          : inputDeviceList->getText();

    // A type that opens inputs and outputs as one device needs the output to name the same device,
    // or the setup would ask for two different ones.
    if (! deviceType.hasSeparateInputsAndOutputs())
        setup.outputDeviceName = setup.inputDeviceName;

    setup.useDefaultInputChannels = true;

    // Passing true records the setup as the user's choice, so the session can store it.
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);

    // Reselects what actually opened, so a failed open shows the device still in use (or No Input)
    // instead of the failed choice.
    inputDeviceList->setSelectedId (openDeviceId(), juce::dontSendNotification);
    layOut();

    if (error.isNotEmpty() && showError != nullptr)
        showError ("Error opening input!", error);
}

void AudioDeviceSettingsComponent::sampleRateChanged()
{
    const auto id = sampleRateList->getSelectedId();

    // An ID of 0 means nothing is selected; any other ID is the rate in whole hertz.
    if (id <= 0)
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    setup.sampleRate = id;

    if (const auto error = deviceManager.setAudioDeviceSetup (setup, true); error.isNotEmpty() && showError != nullptr)
        showError ("Error setting sample rate!", error);
}

void AudioDeviceSettingsComponent::bufferSizeChanged()
{
    const auto id = bufferSizeList->getSelectedId();

    if (id <= 0)
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    setup.bufferSize = id;

    if (const auto error = deviceManager.setAudioDeviceSetup (setup, true); error.isNotEmpty() && showError != nullptr)
        showError ("Error setting buffer size!", error);
}

//==============================================================================
int AudioDeviceSettingsComponent::layOutChildren()
{
    // c is the label column, at most 200 px. m is the width to the right of a full label column,
    // and 0 when the section is narrower. Rows are 27 px high and sit at fixed offsets.
    const auto w = getWidth();
    const auto c = std::min (w, labelWidth);
    const auto m = std::max (w - labelWidth, 0);
    auto y = 0;

    if (inputDeviceList != nullptr)
    {
        inputDeviceLabel->setBounds (0, 0, c, rowHeight);
        inputDeviceList->setBounds (c, 0, w - c, rowHeight);
        y = rowHeight;
    }

    if (channelSelector != nullptr)
    {
        // The selector sits in the second row, starting at y 32 and ending at 59 (32 + 27).
        channelSelector->setBounds (labelWidth, 32, m, rowHeight);
        y = 59;
    }

    if (levelMeter != nullptr)
    {
        // The meter comes 5 px below whatever is above it: at 64 under the selector, or at 32 in
        // the selector's place when there is none. Either way y grows by 32.
        levelMeter->setBounds (labelWidth, y + 5, m, rowHeight);
        y += 32;
    }

    if (advancedButton != nullptr)
    {
        // The toggle row sits 10 px lower. With the lists shown, they follow at +42 and +74 and
        // the block is 101 px tall (74 + 27); otherwise it is 37 (10 + 27). With input, selector
        // and meter, y is 91 here, so the section ends at 192 or at 128.
        advancedLabel->setBounds (0, y + 10, c, rowHeight);
        advancedButton->setBounds (c, y + 10, (w - c) / 2, rowHeight);

        const auto showAdvanced = advancedButton->getToggleState();

        // Visibility is set here rather than in the click handler, so lists refilled by update
        // follow the toggle at the next layout.
        for (auto* child : std::initializer_list<juce::Component*> { sampleRateLabel.get(), sampleRateList.get(),
                                                                     bufferSizeLabel.get(), bufferSizeList.get() })
            if (child != nullptr)
                child->setVisible (showAdvanced);

        if (sampleRateList != nullptr)
        {
            sampleRateLabel->setBounds (0, y + 42, c, rowHeight);
            sampleRateList->setBounds (c, y + 42, w - c, rowHeight);
        }

        if (bufferSizeList != nullptr)
        {
            bufferSizeLabel->setBounds (0, y + 74, c, rowHeight);
            bufferSizeList->setBounds (c, y + 74, w - c, rowHeight);
        }

        y += showAdvanced ? 101 : 37;
    }

    return y;
}

void AudioDeviceSettingsComponent::resized()
{
    // Lays out at the width the parent gave and records the height, without resizing the section;
    // resizing is left to layOut.
    contentHeight = layOutChildren();
}

void AudioDeviceSettingsComponent::layOut()
{
    contentHeight = layOutChildren();

    // The section is as tall as its content, so the page follows it.
    setSize (getWidth(), contentHeight);
}
