/*
 * Builds the MIDI preferences page and keeps it in step with the value exchange and the MIDI
 * manager. Choosing a device in a combo box publishes that device's identifier through sendValue.
 * The manager opens the device, and valueChanged then shows whatever the manager reports as open.
 * Each DeviceList ties a combo box to the identifiers behind its items, and refresh rebuilds both
 * together. The four mapping rows show the mapping document that arrives as a value, and they
 * learn through the manager's onObjectLearned callback. The constructor sets that callback and the
 * listener, and the destructor clears them.
 */
#include "MidiSettingsComponent.h"

#include "MappingDocument.h"

namespace
{
    // The left column of labels, and the gap between the refresh button and
    // Send Beat, which shares the refresh button's line.
    constexpr int labelWidth = 200;
    constexpr int sendBeatGap = 10;
}

MidiSettingsComponent::MidiSettingsComponent (ValueExchange& valueExchange, MidiManager& midiManager)
    : manager (midiManager)
{
    // The headers are centred so they stand over the middle of the row columns they name.
    for (auto* header : { &noteCcHeader, &feedbackHeader, &onHeader, &offHeader })
        header->setJustificationType (juce::Justification::centred);

    for (auto* child : std::initializer_list<juce::Component*> { &inputLabel, &inputCombo, &outputLabel, &outputCombo,
                                                                 &mappingLabel, &noteCcHeader, &feedbackHeader, &onHeader,
                                                                 &offHeader, &sendBeatToggle, &clockLabel, &clockCombo,
                                                                 &refreshButton })
        addAndMakeVisible (child);

    // Every row gets all the other rows as siblings, so each of the four has three. Clicking one
    // learn button can then switch off the others.
    for (auto* row : rows)
    {
        addAndMakeVisible (row);

        juce::Array<MidiShortcutComponent*> others;

        for (auto* other : rows)
            if (other != row)
                others.add (other);

        row->setSiblings (others);
    }

    // Send Beat starts ticked without publishing anything. A "sendBeatOverMidi" value that arrives
    // later replaces this state.
    sendBeatToggle.setToggleState (true, juce::dontSendNotification);
    sendBeatToggle.onClick = [this] {
        sendValue (ValueNames::sendBeatOverMidi, sendBeatToggle.getToggleState());
    };

    // Each handler is told which list fired, so a single selected() serves all three combo boxes.
    for (auto* list : { &inputList, &outputList, &clockList })
        list->combo.onChange = [this, list] { selected (*list); };

    refreshButton.onClick = [this] { refreshDevices(); };

    valueExchange.join (*this);

    manager.addListener (this);
    // Learn mode reports the name it has just mapped. Only the row whose upper-cased name matches
    // learns of it and sends its slider velocities. A name that matches no row does nothing.
    manager.onObjectLearned = [this] (const juce::String& name) {
        for (auto* row : rows)
            if (name == row->getMappedName())
                row->learned();
    };

    // The feedback controls stay off until a "MidiOutput" value shows an output that is actually
    // open.
    setFeedbackControlsEnabled (false);
}

MidiSettingsComponent::~MidiSettingsComponent()
{
    // Clearing both the listener and the callback stops the manager, which outlives the page, from
    // calling into it after it is gone.
    manager.removeListener (this);
    manager.onObjectLearned = nullptr;
}

//==============================================================================
void MidiSettingsComponent::valueChanged (juce::String name, juce::var value)
{
    // The manager has already opened or closed the device; show what is open
    // now, which is "none" when the stored device is missing. The open one
    // may have another identifier: a choice stored under another backend
    // opens its device by name.
    const auto identifier = value.toString();
    // Gives true only when the value names a device and the manager's getter reports an open
    // identifier. An empty value therefore always shows the none text.
    const auto opened = [&] (juce::String (MidiManager::*openIdentifier)() const) {
        return identifier.isNotEmpty() && (manager.*openIdentifier)().isNotEmpty();
    };

    if (name == ValueNames::midiInput)
    {
        // The none text is set first and only replaced on success, so a device that fails to open
        // shows as none.
        inputCombo.setText (MidiManager::noInput, juce::dontSendNotification);

        if (opened (&MidiManager::getInputIdentifier))
            inputCombo.setText (manager.getInputName(), juce::dontSendNotification);
    }
    else if (name == ValueNames::midiOutput)
    {
        outputCombo.setText (MidiManager::noOutput, juce::dontSendNotification);
        // The feedback controls are disabled first and enabled again only once an output is open.
        setFeedbackControlsEnabled (false);

        if (opened (&MidiManager::getOutputIdentifier))
        {
            outputCombo.setText (manager.getOutputName(), juce::dontSendNotification);
            setFeedbackControlsEnabled (true);
        }
    }
    else if (name == ValueNames::midiClock)
    {
        // The clock list uses the output's none text, because it also lists output devices.
        clockCombo.setText (MidiManager::noOutput, juce::dontSendNotification);

        if (opened (&MidiManager::getClockOutputIdentifier))
            clockCombo.setText (manager.getClockOutputName(), juce::dontSendNotification);
    }
    else if (name == ValueNames::midiMapping)
    {
        showMappings (value.toString());
    }
    else if (name == ValueNames::sendBeatOverMidi)
    {
        sendBeatToggle.setToggleState ((bool) value, juce::dontSendNotification);
    }
}

void MidiSettingsComponent::showMappings (const juce::String& document)
{
    // An empty name stops any learning, just as switching a learn button off does.
    manager.setLearningObject ({});

    MappingSet mappings;

    // The manager ignores a document it cannot read and keeps its mappings,
    // so the rows keep showing them; only learning stops.
    if (! MappingDocument::read (document, mappings))
    {
        for (auto* row : rows)
            row->switchLearnOff();

        return;
    }

    // Every row is reset first, so a row whose upper-cased name is missing from the document shows
    // as unmapped, with learn off.
    for (auto* row : rows)
    {
        row->resetMapping();
        const auto found = mappings.find (row->getMappedName());

        if (found != mappings.end())
            row->setMapping (describeMapping (found->second), found->second.onVelocity, found->second.offVelocity);
    }
}

//==============================================================================
void MidiSettingsComponent::midiInputChanged (const juce::String& name)
{
    // The list is rebuilt before the name is set. Rebuilding falls back to the none text when the
    // shown name is not in the new list, so setting the name afterwards keeps it visible.
    refresh (inputList);
    inputCombo.setText (name, juce::dontSendNotification);
}

void MidiSettingsComponent::midiOutputChanged (const juce::String& name)
{
    refresh (outputList);
    outputCombo.setText (name, juce::dontSendNotification);
}

void MidiSettingsComponent::midiClockOutputChanged (const juce::String& name)
{
    refresh (clockList);
    clockCombo.setText (name, juce::dontSendNotification);
}

// All three lists are rebuilt from one call to the manager's device enumeration each. Outputs and
// the clock share the output devices.
void MidiSettingsComponent::refreshDevices()
{
    refresh (inputList);
    refresh (outputList);
    refresh (clockList);
}

void MidiSettingsComponent::refresh (DeviceList& list)
{
    // Devices are matched by name, so a device that came back under a new
    // identifier is still the one shown.
    const auto shown = list.combo.getText();
    // An open popup is closed while its items are replaced, then reopened so that it shows the new
    // items.
    const auto popupWasOpen = list.combo.isPopupActive();

    if (popupWasOpen)
        list.combo.hidePopup();

    list.combo.clear (juce::dontSendNotification);
    list.identifiers.clear();

    // The inputs flag chooses input or output devices; only inputList sets it.
    const auto devices = list.inputs ? manager.getDevices().getInputs() : manager.getDevices().getOutputs();

    juce::StringArray names;

    for (const auto& device : devices)
    {
        // Devices without a name are skipped. Each item's ID is the count of identifiers after the
        // add, so the first device gets ID 1 and ID k maps to identifiers[k - 1].
        if (device.name.isEmpty())
            continue;

        list.identifiers.add (device.identifier);
        names.add (device.name);
        list.combo.addItem (device.name, list.identifiers.size());
    }

    // Added as an item of its own: the combo box drops a separator that would
    // open the list, and an empty list still shows it above the "none" item.
    juce::PopupMenu::Item separator;
    separator.isSeparator = true;
    list.combo.getRootMenu()->addItem (std::move (separator));
    // The none item takes the ID one past the last device. With three devices, they get IDs 1 to 3
    // and none gets 4.
    list.combo.addItem (list.noneText, list.identifiers.size() + 1);
    // The earlier text is kept only if a device of that name is still listed; otherwise the combo
    // box shows none.
    list.combo.setText (names.contains (shown) ? shown : juce::String (list.noneText), juce::dontSendNotification);

    if (popupWasOpen)
        list.combo.showPopup();
}

void MidiSettingsComponent::selected (DeviceList& list)
{
    // An ID of 0 means the shown text matches no item, for example after setText with an unlisted
    // name, so nothing is published.
    const auto id = list.combo.getSelectedId();

    if (id <= 0)
        return;

    // Any ID past the identifiers is the none item and publishes an empty identifier. With three
    // devices, ID 4 sends an empty string.
    sendValue (list.valueName, id <= list.identifiers.size() ? list.identifiers[id - 1] : juce::String());
}

//==============================================================================
void MidiSettingsComponent::setFeedbackControlsEnabled (bool enabled)
{
    // The headers and Send Beat follow the flag directly. Each row's sliders also need that row to
    // have a mapping.
    for (auto* c : std::initializer_list<juce::Component*> { &feedbackHeader, &onHeader, &offHeader, &sendBeatToggle })
        c->setEnabled (enabled);

    for (auto* row : rows)
        row->setFeedbackEnabled (enabled);
}

juce::String MidiSettingsComponent::noteName (int number)
{
    // The name comes from number % 12 and the octave from number / 12 - 2. For 61 that is "C#" and
    // 5 - 2 = 3, giving "C#3"; 127 gives "G8".
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    if (number < 0 || number > 127)
        return {};

    // MIDI note 60 is C3 here, as on most controllers' labels.
    return juce::String (names[number % 12]) + juce::String (number / 12 - 2);
}

juce::String MidiSettingsComponent::describeMapping (const MappingEntry& entry)
{
    // The channel is shown as stored. A note shows its name, and anything else shows as CC:
    // channel 10, number 64 gives "Ch10: CC64".
    return "Ch" + juce::String (entry.channel) + ": "
           + (entry.isNote ? noteName (entry.number) : "CC" + juce::String (entry.number));
}

//==============================================================================
void MidiSettingsComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // A page narrower than 200 gives all its width to the labels, and the controls to their right
    // get zero width.
    const auto left = juce::jmin (w, labelWidth);
    const auto right = w - left;

    // Every height is limited to what is left below its line.
    const auto place = [h] (juce::Component& c, int x, int y, int width, int height) {
        // Widths never go below zero. With a height of 200 and a line at y 190, a 27-pixel control
        // is cut to 10.
        c.setBounds (x, y, juce::jmax (0, width), juce::jlimit (0, juce::jmax (0, h - y), height));
    };

    place (inputLabel, 0, 0, left, 27);
    place (inputCombo, left, 0, right, 27);

    place (outputLabel, 0, 32, left, 27);
    place (outputCombo, left, 32, right, 27);

    // The mapping headers stand over the rows' columns: 80 for the name, 100
    // for the learn button, then the two velocities.
    const auto a = juce::jmin (right, 80);
    // With a width of 500 the right side is 300 wide: 80 goes to the name column, 100 to Note/CC,
    // and Feedback gets the remaining 120.
    const auto b = juce::jmin (right - a, 100);
    place (mappingLabel, 0, 69, left, 27);
    place (noteCcHeader, left + a, 69, b, 27);
    place (feedbackHeader, left + a + b, 69, right - a - b, 27);

    // 380 is the 200-pixel label column plus the row's on-velocity column at 180. The OFF header
    // then starts at 460, matching the off column at 260.
    const auto onX = juce::jmin (w, 380);
    const auto onWidth = juce::jmin (w - onX, 80);
    place (onHeader, onX, 96, onWidth, 15);
    place (offHeader, onX + onWidth, 96, w - onX - onWidth, 15);

    // Rows are 27 high and 28 apart, which leaves a one-pixel gap. After four rows rowY is 228, so
    // the clock line sits at 237.
    auto rowY = 116;

    for (auto* row : rows)
    {
        place (*row, left, rowY, right, 27);
        rowY += 28;
    }

    const auto clockY = rowY + 9;
    place (clockLabel, 0, clockY, left, 27);
    place (clockCombo, left, clockY, right, 27);

    // The refresh button takes half the width to the right of the labels: a page 500 wide gives it
    // 150. A page 200 wide or less gives it nothing.
    const auto refreshWidth = w <= labelWidth ? 0 : juce::jmin (right, (w - labelWidth) / 2);
    place (refreshButton, left, clockY + 37, refreshWidth, 27);

    // Send Beat starts 10 pixels after the refresh button, at 360 for a page 500 wide, and fills
    // the rest of the line.
    const auto sendBeatX = juce::jmin (w, left + refreshWidth + sendBeatGap);
    place (sendBeatToggle, sendBeatX, clockY + 37, w - sendBeatX, 27);
}
