/*
 * Checks the MIDI settings page as the program wires it. The manager singleton on fake devices
 * joins a ValueExchange, then the page is built over the same exchange and manager, while
 * Published logs every value in order. Tests drive the page through its combo boxes, learn
 * buttons, sliders, toggle and key presses, or through broadcasts and fake device notifications.
 * They then check what the page shows and enables, what is published, and what the manager opens,
 * maps or sends. Clicks go through the message loop, as the mouse's do. TearDown destroys the page
 * before the manager, then restores the default backend factory and deletes Preferences.
 */
#include "MappingDocument.h"
#include "FakeMidiDevices.h"

#include "LookAndFeel_BT.h"
#include "LookAndFeel_Settings.h"
#include "MidiManager.h"
#include "MidiSettingsComponent.h"
#include "Preferences.h"
#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // Keeps every value in arrival order, repeats included, so tests can count publishes and read
    // the latest.
    struct Published final : ValueExchange::Participant
    {
        void valueChanged (juce::String name, juce::var value) override { values.emplace_back (name, value); }

        // Counts everything under name, the test's own broadcasts included.
        int count (const juce::String& name) const
        {
            return (int) std::count_if (values.begin(), values.end(), [&] (auto& v) { return v.first == name; });
        }

        // Searches from the newest. A name never published gives a void var, whose text is empty.
        juce::var last (const juce::String& name) const
        {
            for (auto v = values.rbegin(); v != values.rend(); ++v)
                if (v->first == name)
                    return v->second;

            return {};
        }

        std::vector<std::pair<juce::String, juce::var>> values;
    };

    // "1 Pad In", "---" for a separator.
    using Items = std::vector<std::string>;

    // Flattens the combo's root menu into strings like the example above, so a whole list compares
    // in one expectation.
    Items items (juce::ComboBox& combo)
    {
        Items result;

        for (juce::PopupMenu::MenuItemIterator i (*combo.getRootMenu()); i.next();)
        {
            const auto& item = i.getItem();
            result.push_back ((item.isSeparator ? juce::String ("---") : juce::String (item.itemID) + " " + item.text).toStdString());
        }

        return result;
    }

    // A click as the mouse makes it: posted, then delivered by the message loop.
    void click (juce::Button& button)
    {
        // Marks when the click is actually delivered.
        struct Clicked final : juce::Button::Listener
        {
            void buttonClicked (juce::Button*) override { done = true; }
            bool done = false;
        } clicked;

        // Added before triggering, because triggerClick posts the click and runUntil runs the
        // message loop until the listener has heard it.
        button.addListener (&clicked);
        button.triggerClick();
        runUntil ([&] { return clicked.done; });

        button.removeListener (&clicked);
        // An ASSERT in a helper ends only the helper, but the failure still marks the test.
        ASSERT_TRUE (clicked.done) << "the click was never delivered";
    }

    struct MidiSettingsTest : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home; // the look and feel reads the stored main colour
        std::shared_ptr<FakeMidiDevices::State> state = std::make_shared<FakeMidiDevices::State>();
        FakeMidiDevices* devices = nullptr;
        ValueExchange exchange;
        Published published;
        MidiManager* manager = nullptr;
        // Built in SetUp after the manager and destroyed in TearDown before it.
        std::unique_ptr<MidiSettingsComponent> page;

        void SetUp() override
        {
            // The nameless input is there to show that unnamed devices are left out of the lists.
            state->inputs = { juce::MidiDeviceInfo ("Pad In", "pad-in"),
                              juce::MidiDeviceInfo ("", "nameless-in"),
                              juce::MidiDeviceInfo ("Keys", "keys-in") };
            state->outputs = { juce::MidiDeviceInfo ("Pad Out", "pad-out"), juce::MidiDeviceInfo ("Clock Box", "clock-box") };

            // Another test in this binary may have made the manager on the real devices.
            MidiManager::deleteInstance();
            MidiManager::setBackendFactory ([this] {
                auto fake = std::make_unique<FakeMidiDevices> (state);
                devices = fake.get();
                return fake;
            });

            // As in the program: the manager joins before the page.
            manager = MidiManager::getInstance();
            exchange.join (published);
            exchange.join (*manager);
            page = std::make_unique<MidiSettingsComponent> (exchange, *manager);
            // The same size the layout test checks.
            page->setSize (510, 540);
        }

        void TearDown() override
        {
            // The page was built over *manager, so it goes first.
            page.reset();
            MidiManager::deleteInstance();
            MidiManager::setBackendFactory ([] { return MidiDeviceBackend::createDefault(); });
            // Preferences, also a singleton, is deleted so the next test starts without it.
            Preferences::deleteInstance();
        }

        // Broadcasts a whole set as one mapping document.
        void publishMappings (const MappingSet& set) { exchange.broadcast (ValueNames::midiMapping, MappingDocument::write (set)); }

        // Reads back the latest published mapping document. If none was published, or it cannot be
        // read, the EXPECT fails and an empty set comes back.
        MappingSet lastDocument() const
        {
            MappingSet set;
            EXPECT_TRUE (MappingDocument::read (published.last (ValueNames::midiMapping).toString(), set));
            return set;
        }

        // takeSent drains the whole log, so messages to other devices are discarded too.
        std::vector<Bytes> sentTo (const juce::String& device)
        {
            std::vector<Bytes> result;

            for (auto& s : state->takeSent())
                if (s.device == device)
                    result.push_back (s.bytes);

            return result;
        }

        // Opens the output through the exchange, as a stored choice would, then drops the rest
        // states sent on opening.
        void openFeedbackOutput()
        {
            exchange.broadcast (ValueNames::midiOutput, "pad-out");
            ASSERT_EQ (manager->getOutputIdentifier(), "pad-out");
            state->takeSent();
        }
    };
}

TEST (MidiSettingsDescription, ChannelThenNoteNameOrControllerNumber)
{
    const struct
    {
        MappingEntry entry;
        const char* expected;
    } cases[] = {
        { { true, 1, 36, 0, 0 }, "Ch1: C1" },
        { { false, 10, 64, 0, 0 }, "Ch10: CC64" },
        { { true, 1, 0, 0, 0 }, "Ch1: C-2" },
        { { true, 1, 60, 0, 0 }, "Ch1: C3" },
        { { true, 2, 61, 0, 0 }, "Ch2: C#3" },
        { { true, 16, 127, 0, 0 }, "Ch16: G8" },
        { { true, 3, 11, 0, 0 }, "Ch3: B-2" },
        { { false, 1, 0, 0, 0 }, "Ch1: CC0" },
        { { true, 1, 128, 0, 0 }, "Ch1: " },
        { { true, 1, -1, 0, 0 }, "Ch1: " },
    };

    // Notes count octaves from C-2 at 0, so 36 is C1, 60 is C3 and 127 is G8. Numbers outside
    // 0..127 leave the note part empty, and controllers show CC with the number.
    for (const auto& c : cases)
        EXPECT_EQ (MidiSettingsComponent::describeMapping (c.entry), c.expected) << c.entry.number;
}

TEST_F (MidiSettingsTest, RefreshListsNamedDevicesThenSeparatorAndNone)
{
    EXPECT_EQ (page->getInputCombo().getNumItems(), 0) << "lists are filled by a refresh, not at construction";

    // A real click, delivered through the message loop.
    click (page->getRefreshButton());

    // Named devices get ids from 1 in list order and the nameless input is left out. The none item
    // follows a separator and takes the next id.
    EXPECT_EQ (items (page->getInputCombo()), (Items { "1 Pad In", "2 Keys", "---", "3 No Input" }));
    EXPECT_EQ (items (page->getOutputCombo()), (Items { "1 Pad Out", "2 Clock Box", "---", "3 No Output" }));
    EXPECT_EQ (items (page->getClockCombo()), (Items { "1 Pad Out", "2 Clock Box", "---", "3 No Output" }));
    // Nothing is open yet, so the none items are shown.
    EXPECT_EQ (page->getInputCombo().getText(), "No Input");
    EXPECT_EQ (page->getClockCombo().getText(), "No Output");

    state->inputs.clear();
    state->outputs.clear();
    // The refresh is called directly, without a click.
    page->refreshDevices();

    // With no devices, the none item takes id 1 and stays selected.
    EXPECT_EQ (items (page->getInputCombo()), (Items { "---", "1 No Input" }));
    EXPECT_EQ (page->getInputCombo().getText(), "No Input");
    EXPECT_EQ (page->getInputCombo().getSelectedId(), 1);
    EXPECT_EQ (items (page->getOutputCombo()), (Items { "---", "1 No Output" }));
    EXPECT_EQ (page->getOutputCombo().getText(), "No Output");
    // Neither the click nor the direct refresh publishes a device value.
    EXPECT_EQ (published.count (ValueNames::midiInput) + published.count (ValueNames::midiOutput)
                   + published.count (ValueNames::midiClock),
               0)
        << "a refresh never publishes";
}

TEST_F (MidiSettingsTest, ShownDeviceIsFoundAgainByNameAfterItsIdentifierChanged)
{
    auto& combo = page->getInputCombo();
    page->refreshDevices();
    // Chosen synchronously, so this publishes pad-in and the manager opens it.
    combo.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (combo.getText(), "Pad In");

    // The device comes back under another identifier, now second in the list.
    state->inputs = { juce::MidiDeviceInfo ("Keys", "keys-in"), juce::MidiDeviceInfo ("Pad In", "pad-in-2") };
    // pad-in is gone; pad-in-2 has the same name and is now second.
    page->refreshDevices();

    // The shown device is found again by its name, now as item 2.
    EXPECT_EQ (combo.getText(), "Pad In");
    EXPECT_EQ (combo.getSelectedId(), 2);

    // Its item now stands for the new identifier.
    combo.setSelectedId (3, juce::sendNotificationSync);
    // Item 3 comes first, so that choosing item 2 again is a change and publishes.
    combo.setSelectedId (2, juce::sendNotificationSync);
    // Item 2 now publishes the new identifier, which the manager opens.
    EXPECT_EQ (published.last (ValueNames::midiInput).toString(), "pad-in-2");
    EXPECT_EQ (manager->getInputIdentifier(), "pad-in-2");

    // A shown device that is no longer listed gives way to "No Input".
    state->inputs = { juce::MidiDeviceInfo ("Keys", "keys-in") };
    page->refreshDevices();
    // With Keys the only device, No Input is item 2 and gets selected.
    EXPECT_EQ (combo.getText(), "No Input");
    EXPECT_EQ (combo.getSelectedId(), 2);
}

TEST_F (MidiSettingsTest, SelectingAnItemPublishesItsIdentifierAndTheManagerOpensItOnce)
{
    // Fills the lists. Input has 1 Pad In, 2 Keys and 3 No Input; output and clock have 1 Pad Out,
    // 2 Clock Box and 3 No Output.
    page->refreshDevices();

    const struct
    {
        juce::ComboBox& combo;
        const char* valueName;
        int itemId;
        const char* identifier;
        const char* shown;
        // The manager getter for the identifier it has open for this combo's kind.
        juce::String (MidiManager::*openIdentifier)() const;
    } cases[] = {
        { page->getInputCombo(), ValueNames::midiInput, 2, "keys-in", "Keys", &MidiManager::getInputIdentifier },
        { page->getInputCombo(), ValueNames::midiInput, 3, "", "No Input", &MidiManager::getInputIdentifier },
        { page->getOutputCombo(), ValueNames::midiOutput, 1, "pad-out", "Pad Out", &MidiManager::getOutputIdentifier },
        { page->getOutputCombo(), ValueNames::midiOutput, 3, "", "No Output", &MidiManager::getOutputIdentifier },
        { page->getClockCombo(), ValueNames::midiClock, 2, "clock-box", "Clock Box", &MidiManager::getClockOutputIdentifier },
        { page->getClockCombo(), ValueNames::midiClock, 3, "", "No Output", &MidiManager::getClockOutputIdentifier },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.valueName) + " item " + juce::String (c.itemId));
        const auto opensBefore = state->opens;
        const auto publishedBefore = published.count (c.valueName);
        // Drained each case, so the clock check after the loop sees only the last case's messages.
        state->takeSent();

        c.combo.setSelectedId (c.itemId, juce::sendNotificationSync);

        // Exactly one value per selection, and it is a string.
        EXPECT_EQ (published.count (c.valueName), publishedBefore + 1);
        const auto value = published.last (c.valueName);
        EXPECT_TRUE (value.isString());
        EXPECT_EQ (value.toString(), c.identifier);
        // The manager has the published identifier open, or nothing for the none item.
        EXPECT_EQ ((manager->*c.openIdentifier)(), c.identifier);
        // The page publishes and the manager opens, once; the none items open nothing.
        EXPECT_EQ (state->opens - opensBefore, juce::String (c.identifier).isEmpty() ? 0 : 1) << "opened once, by the manager";
        EXPECT_EQ (c.combo.getText(), c.shown);
    }

    // The last case closed the clock output: its device heard MIDI Stop last.
    EXPECT_EQ (manager->clock(), nullptr);
    const auto clockMessages = sentTo ("clock-box");
    ASSERT_FALSE (clockMessages.empty());
    // MIDI Stop, 0xfc.
    EXPECT_EQ (clockMessages.back(), (Bytes { 0xfc }));
}

TEST_F (MidiSettingsTest, DeviceValuesShowWhatTheManagerHasOpen)
{
    const struct
    {
        const char* valueName;
        const char* value;
        juce::ComboBox& combo;
        const char* shown;
        int opens;
    } cases[] = {
        { ValueNames::midiInput, "pad-in", page->getInputCombo(), "Pad In", 1 },
        { ValueNames::midiInput, "pad-in", page->getInputCombo(), "Pad In", 0 },
        { ValueNames::midiInput, "gone", page->getInputCombo(), "No Input", 0 },
        { ValueNames::midiInput, "", page->getInputCombo(), "No Input", 0 },
        { ValueNames::midiOutput, "pad-out", page->getOutputCombo(), "Pad Out", 1 },
        { ValueNames::midiOutput, "gone", page->getOutputCombo(), "No Output", 0 },
        { ValueNames::midiOutput, "", page->getOutputCombo(), "No Output", 0 },
        { ValueNames::midiClock, "clock-box", page->getClockCombo(), "Clock Box", 1 },
        { ValueNames::midiClock, "", page->getClockCombo(), "No Output", 0 },
    };

    // Cases run in order, so each starts from what the previous one left open. A repeat of pad-in
    // opens nothing, and an unknown identifier shows the none item.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.valueName) + " = " + c.value);
        const auto opensBefore = state->opens;
        const auto publishedBefore = published.values.size();
        // The device name value is the value's name with Name appended, for example midiInputName.
        const auto nameValue = juce::String (c.valueName) + "Name";
        const auto namesBefore = published.count (nameValue);

        // A broadcast as the store replays it, reaching both the manager and the page.
        exchange.broadcast (c.valueName, juce::String (c.value));

        EXPECT_EQ (c.combo.getText(), c.shown);
        EXPECT_EQ (state->opens - opensBefore, c.opens);

        // The value itself, and the opened device's name from the manager; the page adds nothing.
        const auto names = published.count (nameValue) - namesBefore;
        EXPECT_EQ (published.values.size(), publishedBefore + 1 + (size_t) names) << "showing a device publishes nothing";
        // Only the cases that open a device bring a name value.
        EXPECT_EQ (names, c.opens) << "the manager keeps the name of what it opened";
    }

    // The empty values left input and clock closed.
    EXPECT_EQ (manager->getInputIdentifier(), "");
    EXPECT_EQ (manager->clock(), nullptr);
}

TEST_F (MidiSettingsTest, FeedbackControlsWorkOnlyAfterAnOutputValueOpenedADevice)
{
    // The headers, Send Beat and both rows' flags, together.
    const auto feedbackStates = [this] {
        // Six flags, in the order of allOn and allOff.
        return std::vector<bool> { page->getFeedbackHeader().isEnabled(), page->getOnHeader().isEnabled(),
                                   page->getOffHeader().isEnabled(), page->getSendBeatToggle().isEnabled(),
                                   page->getTapRow().isFeedbackEnabled(), page->getResyncRow().isFeedbackEnabled() };
    };
    const std::vector<bool> allOn (6, true), allOff (6, false);
    // True only when both Tap sliders are enabled.
    const auto tapSliders = [this] { return page->getTapRow().getOnSlider().isEnabled() && page->getTapRow().getOffSlider().isEnabled(); };
    // True when either Resync slider is enabled, so false means both are disabled.
    const auto resyncSliders = [this] { return page->getResyncRow().getOnSlider().isEnabled() || page->getResyncRow().getOffSlider().isEnabled(); };

    EXPECT_EQ (feedbackStates(), allOff) << "disabled at construction";

    // The manager learns how many devices there are.
    devices->notifyListChanged();

    publishMappings ({ { "TAP", { true, 1, 36, 127, 0 } } });
    EXPECT_FALSE (tapSliders()) << "a mapping alone does not enable the sliders";

    // An identifier no device has opens nothing, so nothing is enabled.
    exchange.broadcast (ValueNames::midiOutput, "gone");
    EXPECT_EQ (feedbackStates(), allOff);

    exchange.broadcast (ValueNames::midiOutput, "pad-out");
    EXPECT_EQ (feedbackStates(), allOn);
    EXPECT_TRUE (tapSliders());
    EXPECT_FALSE (resyncSliders()) << "Resync has no mapping";

    // Unplugging the output changes the shown text, not the controls.
    state->outputs.clear();
    // The list drops the open output. The combo shows the none item, but the controls stay enabled
    // until the value itself changes.
    devices->notifyListChanged();
    EXPECT_EQ (page->getOutputCombo().getText(), "No Output");
    EXPECT_EQ (feedbackStates(), allOn);

    // An empty output value closes the output and disables everything again.
    exchange.broadcast (ValueNames::midiOutput, "");
    EXPECT_EQ (feedbackStates(), allOff);
    EXPECT_FALSE (tapSliders());
}

TEST_F (MidiSettingsTest, DeviceNotificationsRefreshTheListAndShowTheOpenDevice)
{
    // Opens Pad In by value.
    exchange.broadcast (ValueNames::midiInput, "pad-in");
    const auto padIn = state->inputs[0];

    state->inputs.remove (0);
    // The list is rebuilt from the notification; with Pad In gone, the none item is shown.
    devices->notifyListChanged();
    EXPECT_EQ (items (page->getInputCombo()), (Items { "1 Keys", "---", "2 No Input" }));
    EXPECT_EQ (page->getInputCombo().getText(), "No Input");

    state->inputs.add (padIn);
    // Pad In returns at the end of the list as id 2 and is shown again as the device the manager
    // has open.
    devices->notifyListChanged();
    EXPECT_EQ (items (page->getInputCombo()), (Items { "1 Keys", "2 Pad In", "---", "3 No Input" }));
    EXPECT_EQ (page->getInputCombo().getText(), "Pad In");
    EXPECT_EQ (page->getInputCombo().getSelectedId(), 2);
    EXPECT_EQ (published.count (ValueNames::midiInput), 1) << "only the test's own value";
}

TEST_F (MidiSettingsTest, SendBeatPublishesItsClicksAndFollowsTheValue)
{
    auto& toggle = page->getSendBeatToggle();
    // On by default.
    EXPECT_TRUE (toggle.getToggleState());
    // An open output enables the toggle, which is disabled otherwise.
    exchange.broadcast (ValueNames::midiOutput, "pad-out");

    // One click turns it off and publishes false.
    click (toggle);
    EXPECT_EQ (published.count (ValueNames::sendBeatOverMidi), 1);
    EXPECT_FALSE ((bool) published.last (ValueNames::sendBeatOverMidi));

    // Stored values come back as text.
    exchange.broadcast (ValueNames::sendBeatOverMidi, "1");
    // The text "1" from the store reads as on.
    EXPECT_TRUE (toggle.getToggleState());
    exchange.broadcast (ValueNames::sendBeatOverMidi, false);
    EXPECT_FALSE (toggle.getToggleState());
    // One from the click and two from the test's own broadcasts.
    EXPECT_EQ (published.count (ValueNames::sendBeatOverMidi), 3) << "following a value publishes nothing more";
}

TEST_F (MidiSettingsTest, LearningTapFromANoteGivesItTheSlidersVelocities)
{
    const struct
    {
        int on, off;
    } cases[] = { { 127, 0 }, { 100, 20 } };

    // An open output, so the light message can be checked at the end.
    openFeedbackOutput();
    auto& tap = page->getTapRow();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.on) + "/" + juce::String (c.off));
        // Set without notification, so only the learn carries these values to the manager.
        tap.getOnSlider().setValue (c.on, juce::dontSendNotification);
        tap.getOffSlider().setValue (c.off, juce::dontSendNotification);

        click (tap.getLearnButton());
        EXPECT_TRUE (tap.getLearnButton().getToggleState());
        EXPECT_EQ (manager->getLearningObject(), "TAP");

        // Velocity 90 does not matter; the entry takes the sliders' values.
        manager->handleMessage (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 90));

        // The button shows the learned mapping's description.
        EXPECT_EQ (tap.getLearnButton().getButtonText(), "Ch1: C1");
        EXPECT_EQ ((int) tap.getOnSlider().getValue(), c.on);
        EXPECT_EQ ((int) tap.getOffSlider().getValue(), c.off);
        // The learn ends: the button is off and the manager is no longer learning.
        EXPECT_FALSE (tap.getLearnButton().getToggleState());
        EXPECT_EQ (manager->getLearningObject(), "");

        const auto document = lastDocument();
        ASSERT_EQ (document.count ("TAP"), 1u);
        // The published document holds the note with the sliders' velocities, and so does the
        // manager.
        EXPECT_EQ (document.at ("TAP"), (MappingEntry { true, 1, 36, c.on, c.off }));
        EXPECT_EQ (manager->getMappings().at ("TAP"), (MappingEntry { true, 1, 36, c.on, c.off }));

        // The light ends in its off state.
        const auto sent = sentTo ("pad-out");
        ASSERT_FALSE (sent.empty());
        // For the 100/20 case, this is 0x90, 36, 20.
        EXPECT_EQ (sent.back(), (Bytes { 0x90, 36, (juce::uint8) c.off }));
    }
}

TEST_F (MidiSettingsTest, LearnOnResyncSwitchesTapOffAndTheNextMessageMapsResync)
{
    auto& tap = page->getTapRow();
    auto& resync = page->getResyncRow();

    // Tap starts learning, then clicking Resync takes learn mode over.
    click (tap.getLearnButton());
    click (resync.getLearnButton());
    EXPECT_FALSE (tap.getLearnButton().getToggleState());
    EXPECT_TRUE (resync.getLearnButton().getToggleState());
    EXPECT_EQ (manager->getLearningObject(), "RESYNC");

    // Controller 64 at 127 on channel 10 maps RESYNC.
    manager->handleMessage (juce::MidiMessage::controllerEvent (10, 64, 127));

    EXPECT_EQ (resync.getLearnButton().getButtonText(), "Ch10: CC64");
    EXPECT_EQ (tap.getLearnButton().getButtonText(), "Learn...");
    EXPECT_FALSE (manager->hasMapping ("TAP"));
    // Velocities 127 and 0 are the sliders' starting values, as in the four-rows test.
    EXPECT_EQ (manager->getMappings().at ("RESYNC"), (MappingEntry { false, 10, 64, 127, 0 }));

    // A second click on a learning button ends learn mode.
    click (tap.getLearnButton());
    // The first click starts Tap learning and the second ends it.
    click (tap.getLearnButton());
    EXPECT_EQ (manager->getLearningObject(), "");
    // This would have mapped TAP had the learn continued.
    manager->handleMessage (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90));
    EXPECT_FALSE (manager->hasMapping ("TAP"));
}

TEST_F (MidiSettingsTest, OnlyOneOfTheFourRowsLearnsAndEachMapsItsOwnName)
{
    MidiShortcutComponent* const rows[] = { &page->getTapRow(), &page->getResyncRow(), &page->getDoubleRow(),
                                            &page->getHalfRow() };
    const char* const names[] = { "TAP", "RESYNC", "DOUBLE", "HALF" };

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (rows[i]->getMappedName(), names[i]);

        // Every other row learning first: this one's click switches it off.
        click (rows[(i + 1) % 4]->getLearnButton());
        // For Half, the next row wraps round to Tap. That row's learn was on when this click
        // landed.
        click (rows[i]->getLearnButton());

        // Only this row's learn button is on.
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (rows[j]->getLearnButton().getToggleState(), i == j) << names[j];

        EXPECT_EQ (manager->getLearningObject(), names[i]);
        // Note 40 + i keeps each row's mapping distinct: Tap gets 40, Half gets 43.
        manager->handleMessage (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90));

        EXPECT_EQ (rows[i]->getLearnButton().getButtonText(), "Ch1: " + MidiSettingsComponent::noteName (40 + i));
        // Every row starts with the sliders' 127 and 0.
        EXPECT_EQ (manager->getMappings().at (names[i]), (MappingEntry { true, 1, 40 + i, 127, 0 }));
    }
}

TEST_F (MidiSettingsTest, ClearingKeysWithoutModifiersRemoveTheRowsMapping)
{
    const struct
    {
        const char* what;
        juce::KeyPress key;
        bool clears;
    } cases[] = {
        { "Delete", juce::KeyPress (juce::KeyPress::deleteKey), true },
        { "Backspace", juce::KeyPress (juce::KeyPress::backspaceKey), true },
        { "Escape", juce::KeyPress (juce::KeyPress::escapeKey), true },
        { "Shift+Delete", juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), false },
        { "Ctrl+Delete", juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { "Alt+Backspace", juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::altModifier, 0), false },
        { "x", juce::KeyPress ('x'), false },
    };

    auto& resync = page->getResyncRow();
    openFeedbackOutput();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from both mappings with Resync learning, so an earlier clear does not
        // carry over.
        publishMappings ({ { "TAP", { true, 1, 36, 127, 0 } }, { "RESYNC", { true, 1, 37, 127, 64 } } });
        click (resync.getLearnButton());
        ASSERT_EQ (manager->getLearningObject(), "RESYNC");
        // Drops the rest states sent for the republished mappings.
        state->takeSent();

        // keyPressed is called on the row, with the learn button as the component the key came
        // from.
        const auto consumed = resync.keyPressed (c.key, &resync.getLearnButton());

        // Only unmodified Delete, Backspace and Escape are consumed, and only they clear.
        EXPECT_EQ (consumed, c.clears);
        EXPECT_EQ (manager->hasMapping ("RESYNC"), ! c.clears);
        EXPECT_TRUE (manager->hasMapping ("TAP"));
        // Tap's mapping and text stay untouched in every case.
        EXPECT_EQ (page->getTapRow().getLearnButton().getButtonText(), "Ch1: C1");
        EXPECT_EQ (resync.getLearnButton().getButtonText(), c.clears ? "Learn..." : "Ch1: C#1");
        // Clearing also ends the learn.
        EXPECT_EQ (manager->getLearningObject(), c.clears ? "" : "RESYNC");
        EXPECT_EQ (resync.getLearnButton().getToggleState(), ! c.clears);

        // The RESYNC light goes dark: a note-on with velocity 0, not its off velocity 64.
        const std::vector<Bytes> lightOff { { 0x90, 37, 0 } };
        EXPECT_EQ (sentTo ("pad-out"), c.clears ? lightOff : std::vector<Bytes>());

        // Ends the learn that non-clearing keys left on, before the next case.
        manager->setLearningObject ({});
    }
}

TEST_F (MidiSettingsTest, UnreadableMappingDocumentKeepsTheRowsAndEndsLearning)
{
    publishMappings ({ { "TAP", { true, 1, 36, 127, 0 } } });
    // Resync is learning when the bad document arrives.
    click (page->getResyncRow().getLearnButton());

    // A truncated document that cannot be read.
    exchange.broadcast (ValueNames::midiMapping, "<MAPPINGS><MAPPING");

    // The rows and the manager keep the last readable mappings.
    EXPECT_EQ (page->getTapRow().getLearnButton().getButtonText(), "Ch1: C1");
    EXPECT_TRUE (manager->hasMapping ("TAP"));
    EXPECT_FALSE (page->getResyncRow().getLearnButton().getToggleState());
    EXPECT_EQ (manager->getLearningObject(), "");
}

TEST_F (MidiSettingsTest, LayoutOfThePreferencesPageArea)
{
    const struct
    {
        const char* what;
        juce::Component& child;
        juce::Rectangle<int> at510, at150;
    } cases[] = {
        { "inputLabel", page->getInputLabel(), { 0, 0, 200, 27 }, { 0, 0, 150, 27 } },
        { "inputCombo", page->getInputCombo(), { 200, 0, 310, 27 }, { 150, 0, 0, 27 } },
        { "outputCombo", page->getOutputCombo(), { 200, 32, 310, 27 }, { 150, 32, 0, 27 } },
        { "mappingLabel", page->getMappingLabel(), { 0, 69, 200, 27 }, { 0, 69, 150, 27 } },
        { "noteCcHeader", page->getNoteCcHeader(), { 280, 69, 100, 27 }, { 150, 69, 0, 27 } },
        { "feedbackHeader", page->getFeedbackHeader(), { 380, 69, 130, 27 }, { 150, 69, 0, 27 } },
        { "onHeader", page->getOnHeader(), { 380, 96, 80, 15 }, { 150, 96, 0, 4 } },
        { "offHeader", page->getOffHeader(), { 460, 96, 50, 15 }, { 150, 96, 0, 4 } },
        { "tapRow", page->getTapRow(), { 200, 116, 310, 27 }, { 150, 116, 0, 0 } },
        { "resyncRow", page->getResyncRow(), { 200, 144, 310, 27 }, { 150, 144, 0, 0 } },
        { "doubleRow", page->getDoubleRow(), { 200, 172, 310, 27 }, { 150, 172, 0, 0 } },
        { "halfRow", page->getHalfRow(), { 200, 200, 310, 27 }, { 150, 200, 0, 0 } },
        { "clockLabel", page->getClockLabel(), { 0, 237, 200, 27 }, { 0, 237, 150, 0 } },
        { "clockCombo", page->getClockCombo(), { 200, 237, 310, 27 }, { 150, 237, 0, 0 } },
        { "refreshButton", page->getRefreshButton(), { 200, 274, 155, 27 }, { 150, 274, 0, 0 } },
        { "sendBeatToggle", page->getSendBeatToggle(), { 365, 274, 145, 27 }, { 150, 274, 0, 0 } },
    };

    // At 510 wide, labels take 200 and combos the remaining 310. Mapping rows sit 28 apart from y
    // 116 with height 27, under headers whose columns start at 280 and 380.
    page->setSize (510, 540);

    for (const auto& c : cases)
        EXPECT_EQ (c.child.getBounds(), c.at510) << c.what;

    // At 150 by 100, the label column shrinks to the page width. Everything to its right sits at x
    // 150 with width 0, and heights are cut at the page's bottom: the On header at y 96 keeps 4 of
    // its 15, and rows from y 116 keep none.
    page->setSize (150, 100);

    for (const auto& c : cases)
        EXPECT_EQ (c.child.getBounds(), c.at150) << c.what << " on a page too small";

    // The row's columns line up under the headers.
    auto& row = page->getTapRow();

    const struct
    {
        const char* what;
        juce::Component& child;
        juce::Rectangle<int> at310, at100;
    } rowCases[] = {
        { "nameLabel", row.getNameLabel(), { 0, 0, 80, 27 }, { 0, 0, 80, 27 } },
        { "learnButton", row.getLearnButton(), { 82, 0, 96, 27 }, { 82, 0, 18, 27 } },
        { "onSlider", row.getOnSlider(), { 180, 0, 80, 27 }, { 100, 0, 0, 27 } },
        { "offSlider", row.getOffSlider(), { 260, 0, 50, 27 }, { 100, 0, 0, 27 } },
    };

    // The columns are name 80, a 2-pixel gap, learn 96, a 2-pixel gap, on 80 and off 50. On and
    // off start at 180 and 260, the same offsets from x 200 as the On and Off headers' 380 and
    // 460.
    row.setSize (310, 27);

    for (const auto& c : rowCases)
        EXPECT_EQ (c.child.getBounds(), c.at310) << c.what;

    // At 100 wide, the learn button keeps 100 - 82 = 18, and both sliders collapse to width 0 at x
    // 100.
    row.setSize (100, 27);

    for (const auto& c : rowCases)
        EXPECT_EQ (c.child.getBounds(), c.at100) << c.what << " in a narrow row";
}

TEST_F (MidiSettingsTest, RowPaintsItsCellsAndTheLearnButtonByState)
{
    // The page inside the preferences window's look, as in the program.
    struct Looks
    {
        // App look as the default, settings look on the page itself.
        explicit Looks (juce::Component& c) : page (c)
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&app);
            settings = std::make_unique<LookAndFeel_Settings>();
            page.setLookAndFeel (settings.get());
        }

        // Clears both before the members are destroyed, so neither the page nor the default refers
        // to a destroyed look.
        ~Looks()
        {
            page.setLookAndFeel (nullptr);
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        juce::Component& page;
        LookAndFeel_BT app;
        std::unique_ptr<LookAndFeel_Settings> settings;
    } looks (*page);

    const auto& settings = *looks.settings;
    auto& row = page->getTapRow();
    // Paints a fresh snapshot of the whole row on each call, so a pixel reflects the row's current
    // state.
    const auto pixel = [&row] (int x, int y) { return row.createComponentSnapshot (row.getLocalBounds()).getPixelAt (x, y); };

    // Each channel c becomes 255 - (255 - c) / 1.05; within one step for rounding.
    const auto background = settings.findColour (juce::ResizableWindow::backgroundColourId);
    const auto isCellColour = [background] (juce::Colour p) {
        const auto near = [] (juce::uint8 got, juce::uint8 c) { return std::abs (got - (255.0 - (255 - c) / 1.05)) <= 1.0; };
        return near (p.getRed(), background.getRed()) && near (p.getGreen(), background.getGreen())
               && near (p.getBlue(), background.getBlue()) && p.getAlpha() == background.getAlpha();
    };

    // x 81 lies just left of the learn button at 82, still inside its cell.
    EXPECT_TRUE (isCellColour (pixel (81, 1))) << "inside the learn button's cell";
    EXPECT_TRUE (isCellColour (pixel (261, 26))) << "inside the off slider's cell, bottom line";
    EXPECT_NE (pixel (81, 1).getARGB(), background.getARGB()) << "brighter than the window";
    // x 80 is the gap between the name label and the learn cell.
    EXPECT_EQ (pixel (80, 1).getAlpha(), 0) << "the gap between cells shows the page";
    // Nor is there a cell behind the name label.
    EXPECT_EQ (pixel (0, 5).getAlpha(), 0);

    const struct
    {
        const char* what;
        std::function<void()> make;
        juce::Colour expected;
    } cases[] = {
        { "unmapped", [] {}, settings.findColour (juce::ComboBox::backgroundColourId) },
        { "mapped", [&] { publishMappings ({ { "TAP", { true, 1, 36, 127, 0 } } }); }, settings.findColour (juce::ToggleButton::tickColourId) },
        // As a click does it, without the click's brief pressed look.
        { "learning", [&] { row.getLearnButton().setToggleState (true, juce::sendNotificationSync); }, juce::Colour (0xFFFF0000) },
    };

    // Cases run in order: unmapped, then mapped by a published document, then learning. Each one
    // changes the learn button's fill at (84, 2).
    for (const auto& c : cases)
    {
        c.make();
        EXPECT_EQ (pixel (84, 2).getARGB(), c.expected.getARGB()) << c.what;
    }

    // Toggling the learn button with a synchronous notification started learning for TAP.
    EXPECT_EQ (manager->getLearningObject(), "TAP");
}
