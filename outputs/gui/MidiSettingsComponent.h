#pragma once

#include "MappingEntry.h"
#include "MidiManager.h"
#include "MidiShortcutComponent.h"
#include "ValueExchange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The "MIDI" page of the preferences: the input, feedback output and clock
    output devices, the TAP, RESYNC, Double and Half Tempo mappings with learn
    mode and their feedback velocities, and whether the beat flashes the TAP light.

    A device chosen here is published as "MidiInput", "MidiOutput" or
    "MidiClock"; the MIDI manager opens it when the value arrives (also
    without this page, in a headless run). The page joins the exchange after
    the manager, so when a device value reaches it the manager has already
    acted, and the page only shows what is now open.

    Works with the MIDI manager it is given, which outlives it.

    Threads: [message thread] only.
*/
class MidiSettingsComponent final : public juce::Component,
                                    public MidiManager::Listener,
                                    public ValueExchange::Participant
{
public:
    /** Joins the given exchange, which the MIDI manager must have joined first. */
    MidiSettingsComponent (ValueExchange& exchange, MidiManager& manager);

    ~MidiSettingsComponent() override;

    void valueChanged (juce::String name, juce::var value) override;

    void midiInputChanged (const juce::String& name) override;
    void midiOutputChanged (const juce::String& name) override;
    void midiClockOutputChanged (const juce::String& name) override;

    /** The headers and Send Beat work only while a feedback output is open;
        the rows' sliders also need a mapping. */
    void setFeedbackControlsEnabled (bool enabled);

    /** Fills the three device lists again from the system's devices. */
    void refreshDevices();

    /** "Ch1: C1", "Ch10: CC64". */
    static juce::String describeMapping (const MappingEntry& entry);

    /** "C3" for 60, "C-2" for 0; empty outside 0 to 127. */
    static juce::String noteName (int number);

    void resized() override;

    juce::Label& getInputLabel() noexcept { return inputLabel; }
    juce::ComboBox& getInputCombo() noexcept { return inputCombo; }
    juce::Label& getOutputLabel() noexcept { return outputLabel; }
    juce::ComboBox& getOutputCombo() noexcept { return outputCombo; }
    juce::Label& getMappingLabel() noexcept { return mappingLabel; }
    juce::Label& getNoteCcHeader() noexcept { return noteCcHeader; }
    juce::Label& getFeedbackHeader() noexcept { return feedbackHeader; }
    juce::Label& getOnHeader() noexcept { return onHeader; }
    juce::Label& getOffHeader() noexcept { return offHeader; }
    MidiShortcutComponent& getTapRow() noexcept { return tapRow; }
    MidiShortcutComponent& getResyncRow() noexcept { return resyncRow; }
    MidiShortcutComponent& getDoubleRow() noexcept { return doubleRow; }
    MidiShortcutComponent& getHalfRow() noexcept { return halfRow; }
    juce::ToggleButton& getSendBeatToggle() noexcept { return sendBeatToggle; }
    juce::Label& getClockLabel() noexcept { return clockLabel; }
    juce::ComboBox& getClockCombo() noexcept { return clockCombo; }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }

private:
    /** One device combo box and the identifiers of its items (item ID k is
        identifiers[k - 1]; the item after them is the "none" item). */
    struct DeviceList
    {
        juce::ComboBox& combo;
        const char* noneText;
        const char* valueName;
        bool inputs;
        juce::StringArray identifiers;
    };

    void refresh (DeviceList& list);
    void selected (DeviceList& list);
    void showMappings (const juce::String& document);

    juce::Label inputLabel { {}, "MIDI Input Device" };
    juce::ComboBox inputCombo;
    juce::Label outputLabel { {}, "MIDI Output Device" };
    juce::ComboBox outputCombo;
    juce::Label mappingLabel { {}, "MIDI Mapping" };
    juce::Label noteCcHeader { {}, "Note/CC" };
    juce::Label feedbackHeader { {}, "Feedback" };
    juce::Label onHeader { {}, "ON" };
    juce::Label offHeader { {}, "OFF" };
    MidiManager& manager;
    MidiShortcutComponent tapRow { "Tap", &manager };
    MidiShortcutComponent resyncRow { "Resync", &manager };
    MidiShortcutComponent doubleRow { "Double", &manager };
    MidiShortcutComponent halfRow { "Half", &manager };
    const std::array<MidiShortcutComponent*, 4> rows { &tapRow, &resyncRow, &doubleRow, &halfRow };
    juce::ToggleButton sendBeatToggle { "Send Beat" };
    juce::Label clockLabel { {}, "MIDI Clock Output Device" };
    juce::ComboBox clockCombo;
    juce::TextButton refreshButton { "Refresh Devices" };

    DeviceList inputList { inputCombo, MidiManager::noInput, ValueNames::midiInput, true, {} };
    DeviceList outputList { outputCombo, MidiManager::noOutput, ValueNames::midiOutput, false, {} };
    DeviceList clockList { clockCombo, MidiManager::noOutput, ValueNames::midiClock, false, {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSettingsComponent)
};
