/*
 * Shows the driver-type choice and one AudioDeviceSettingsComponent for the current type,
 * replacing that section whenever the device manager's type changes. Picking a type drops the old
 * section, switches the manager's type and builds the new section through update, and change
 * broadcasts from the manager also run update. resized places the section below the type row at
 * the height the section reports. childBoundsChanged runs resized again when the section resizes
 * itself, and layingOut stops that from re-entering during the page's own layout.
 */
#include "AudioSettingsComponent.h"

namespace
{
    constexpr int rowHeight = 27;
    constexpr int labelWidth = 200;
    constexpr int sectionGap = 10;
}

AudioSettingsComponent::AudioSettingsComponent (juce::AudioDeviceManager& dm, Preferences* p)
    : deviceManager (dm), preferences (p)
{
    // Scans the device types the first time.
    const auto& types = deviceManager.getAvailableDeviceTypes();

    // With a single type there is nothing to choose, so neither list nor label is made and the
    // section starts at the top. IDs are index + 1, leaving 0 for no selection.
    if (types.size() > 1)
    {
        deviceTypeLabel = std::make_unique<juce::Label> (juce::String(), "Audio Device");
        deviceTypeList = std::make_unique<juce::ComboBox>();

        for (int i = 0; i < types.size(); ++i)
            if (const auto name = types[i]->getTypeName(); name.isNotEmpty())
                deviceTypeList->addItem (name, i + 1);

        deviceTypeList->onChange = [this] { deviceTypeChanged(); };
        addAndMakeVisible (*deviceTypeLabel);
        addAndMakeVisible (*deviceTypeList);
    }

    update();
    deviceManager.addChangeListener (this);
}

AudioSettingsComponent::~AudioSettingsComponent()
{
    deviceManager.removeChangeListener (this);
    deviceSection.reset();
}

void AudioSettingsComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &deviceManager)
        update();
}

void AudioSettingsComponent::deviceTypeChanged()
{
    const auto& types = deviceManager.getAvailableDeviceTypes();
    const auto index = deviceTypeList->getSelectedId() - 1;

    if (! juce::isPositiveAndBelow (index, types.size()))
        return;

    // The old section goes before the type switches, since it holds a reference to its type object
    // and listens to the manager.
    deviceSection.reset();
    deviceManager.setCurrentAudioDeviceType (types[index]->getTypeName(), true);
    update();
}

void AudioSettingsComponent::update()
{
    if (deviceTypeList != nullptr)
        deviceTypeList->setText (deviceManager.getCurrentAudioDeviceType(), juce::dontSendNotification);

    // Only a new type name rebuilds the section; the section listens to the manager as well and
    // handles other changes itself.
    if (deviceSection == nullptr || deviceManager.getCurrentAudioDeviceType() != currentTypeName)
    {
        currentTypeName = deviceManager.getCurrentAudioDeviceType();

        const auto& types = deviceManager.getAvailableDeviceTypes();
        // setText above selected the item with the current type's name, so its ID - 1 is the
        // type's index. Without a list, index 0 takes the first type.
        const auto index = deviceTypeList != nullptr ? deviceTypeList->getSelectedId() - 1 : 0;

        // A type the list cannot show (an unnamed one) still gets its section.
        auto* type = juce::isPositiveAndBelow (index, types.size()) ? types[index]
                                                                    : deviceManager.getCurrentDeviceTypeObject();

        deviceSection.reset();

        if (type != nullptr)
        {
            deviceSection = std::make_unique<AudioDeviceSettingsComponent> (*type, deviceManager, preferences);
            addAndMakeVisible (*deviceSection);
        }
    }

    resized();
}

void AudioSettingsComponent::resized()
{
    // Set while laying out, so the section's own setSize, which reports back through
    // childBoundsChanged, does not call resized again.
    const juce::ScopedValueSetter<bool> guard (layingOut, true);

    const auto w = getWidth();
    const auto h = getHeight();
    auto r = 0;

    if (deviceTypeList != nullptr)
    {
        // Heights are clamped to what the page has, so a page 20 px high gets a 20 px type row and
        // no gap.
        r = std::min (h, rowHeight);
        const auto c = std::min (w, labelWidth);
        deviceTypeLabel->setBounds (0, 0, c, r);
        deviceTypeList->setBounds (c, 0, w - c, r);
    }

    if (deviceSection != nullptr)
    {
        const auto rest = h - r;
        const auto g = std::min (rest, sectionGap);

        // The section first sizes itself to its content at this width.
        deviceSection->setSize (w, deviceSection->getHeight());
        const auto contentHeight = deviceSection->getContentHeight();
        // Worked example: a page 300 high with a type row leaves 273, minus a gap of 10. A section
        // with 91 px of content goes at y 37 with height 91, and taller content is cut to 263.
        deviceSection->setBounds (0, r + g, w, std::min (rest - g, contentHeight));
    }
}

void AudioSettingsComponent::childBoundsChanged (juce::Component* child)
{
    // The section resizes itself as its content changes.
    if (child == deviceSection.get() && ! layingOut)
        resized();
}
