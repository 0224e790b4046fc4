/*
 * Checks the MIDI manager singleton against fake devices. SetUp installs a backend factory, so the
 * manager builds a FakeMidiDevices over the fixture's shared State. Tests edit its device lists,
 * fire list-change notifications and drain what was sent with takeSent. The recorder and the
 * manager join one ValueExchange: mapping documents broadcast by map reach the manager, and
 * whatever the manager publishes lands in Published. RecordingObject controls, built against the
 * manager's instance, log each message that triggers them under their name. TearDown deletes the
 * singleton and restores the default backend factory, so each test starts with a new manager.
 */
#include "MappingDocument.h"
#include "FakeMidiDevices.h"

#include "MidiDeviceMatch.h"
#include "MidiManager.h"
#include "MidiMappableObject.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // One recorded trigger: the control's mappable name and the raw bytes of the message that
    // fired it.
    struct Trigger
    {
        juce::String name;
        Bytes message;
    };

    // A control that records when a mapped message triggers it.
    struct RecordingObject final : MidiMappableObject
    {
        // Holds the log by reference, so the log must outlive the object; the tests pass the
        // fixture's triggers vector, which does.
        RecordingObject (const juce::String& n, std::vector<Trigger>& log) : MidiMappableObject (n, MidiManager::getInstance()), triggers (log) {}

        void trigger (const juce::MidiMessage& m) override
        {
            // Copies the raw bytes so a test can compare the exact status, number and value the
            // control received against bytes() of the handled message.
            triggers.push_back ({ getMappableName(), { m.getRawData(), m.getRawData() + m.getRawDataSize() } });
        }

        std::vector<Trigger>& triggers;
    };

    // Each notification becomes one prefixed string, so a test compares the kinds, names and order
    // of all three notifications with a single StringArray.
    struct RecordingListener final : MidiManager::Listener
    {
        void midiInputChanged (const juce::String& n) override { events.add ("input: " + n); }
        void midiOutputChanged (const juce::String& n) override { events.add ("output: " + n); }
        void midiClockOutputChanged (const juce::String& n) override { events.add ("clock: " + n); }

        juce::StringArray events;
    };

    struct Published final : ValueExchange::Participant
    {
        void valueChanged (juce::String name, juce::var value) override
        {
            // Only mapping values go into documents, so documents.strings.getLast() is the latest
            // mapping document, whether the manager or a test broadcast it.
            if (name == ValueNames::midiMapping)
                documents.add (value.toString());

            values.set (name, value.toString());
        }

        juce::StringArray documents;
        juce::StringPairArray values; // the last of each name
    };

    Bytes bytes (const juce::MidiMessage& m) { return { m.getRawData(), m.getRawData() + m.getRawDataSize() }; }

    // Joins the sent messages end to end in send order, dropping device and message boundaries. An
    // expectation such as { 0x90, 40, 80, 0x90, 40, 90 } therefore checks two messages and their
    // order at once.
    Bytes sentBytes (const std::vector<FakeMidiDevices::Sent>& sent)
    {
        Bytes all;

        for (auto& s : sent)
            all.insert (all.end(), s.bytes.begin(), s.bytes.end());

        return all;
    }

    struct MidiManagerTest : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        // Shared with every FakeMidiDevices the factory makes, so the test keeps reading and
        // editing the same device lists and sent log whichever backend the manager holds.
        std::shared_ptr<FakeMidiDevices::State> state = std::make_shared<FakeMidiDevices::State>();
        // Set by the factory when the manager builds its backend; nullptr until then.
        FakeMidiDevices* devices = nullptr;
        ValueExchange exchange;
        Published published;
        // The singleton, not owned here; TearDown deletes it.
        MidiManager* manager = nullptr;
        std::vector<Trigger> triggers;

        void SetUp() override
        {
            // Identifiers differ from the shown names, so tests can tell which of the two the
            // manager opens by and which it reports.
            state->inputs = { juce::MidiDeviceInfo ("Pad In", "pad-in") };
            state->outputs = { juce::MidiDeviceInfo ("Pad Out", "pad-out"), juce::MidiDeviceInfo ("Clock Box", "clock-box") };

            // Installed before getInstance below, so the manager's backend is the fake and devices
            // gets set.
            MidiManager::setBackendFactory ([this] {
                auto fake = std::make_unique<FakeMidiDevices> (state);
                devices = fake.get();
                return fake;
            });

            manager = MidiManager::getInstance();
            exchange.join (published);
            // Both join the same exchange. Broadcasts from the tests reach the manager, and values
            // the manager publishes reach Published.
            exchange.join (*manager);
        }

        void TearDown() override
        {
            // Deleting the singleton and restoring the default factory keep this test's fake from
            // reaching later tests in the same binary.
            MidiManager::deleteInstance();
            MidiManager::setBackendFactory ([] { return MidiDeviceBackend::createDefault(); });
        }

        // Broadcasts a one-entry mapping document. The tests below rely on separate calls for
        // different names leaving earlier names mapped. An entry reads { is note, channel, number,
        // on velocity, off velocity }.
        void map (const juce::String& name, MappingEntry e)
        {
            MappingSet set { { name, e } };
            exchange.broadcast (ValueNames::midiMapping, MappingDocument::write (set));
        }

        // Opening the output sends each mapped light's rest state, as a later test shows. Draining
        // it here leaves takeSent with only what the test itself causes.
        void openFeedback()
        {
            ASSERT_TRUE (manager->openOutput ("pad-out"));
            state->takeSent();
        }
    };
}

TEST_F (MidiManagerTest, DispatchClicksOnNoteOnAndController127AndAnswersWithFeedback)
{
    RecordingObject tap ("TAP", triggers);
    RecordingObject fader ("FADER", triggers);
    // TAP is note 36 on channel 1, answering 127 when on and 5 when off. FADER is controller 20 on
    // channel 2, with 100 and 3.
    map ("TAP", { true, 1, 36, 127, 5 });
    map ("FADER", { false, 2, 20, 100, 3 });
    openFeedback();

    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        juce::StringArray triggered;
        Bytes feedback;
    };

    // A note-on with non-zero velocity triggers TAP and answers 127; at velocity 0 it counts as
    // off and answers 5. A note-off triggers nothing, but answers 127 when its velocity is
    // non-zero and 5 at zero. Only controller value 127 triggers FADER, yet every FADER value
    // answers 3 (0xb1 is a controller on channel 2). A wrong channel, the wrong kind or another
    // message type triggers and sends nothing.
    const Case cases[] = {
        { "note-on", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), { "TAP" }, { 0x90, 36, 127 } },
        { "note-on velocity 0", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 0), {}, { 0x90, 36, 5 } },
        { "note-off with velocity", juce::MidiMessage::noteOff (1, 36, (juce::uint8) 64), {}, { 0x90, 36, 127 } },
        { "note-off velocity 0", juce::MidiMessage::noteOff (1, 36, (juce::uint8) 0), {}, { 0x90, 36, 5 } },
        { "controller 127", juce::MidiMessage::controllerEvent (2, 20, 127), { "FADER" }, { 0xb1, 20, 3 } },
        { "controller 126", juce::MidiMessage::controllerEvent (2, 20, 126), {}, { 0xb1, 20, 3 } },
        { "controller 0", juce::MidiMessage::controllerEvent (2, 20, 0), {}, { 0xb1, 20, 3 } },
        { "same note, other channel", juce::MidiMessage::noteOn (2, 36, (juce::uint8) 100), {}, {} },
        { "controller on the note", juce::MidiMessage::controllerEvent (1, 36, 127), {}, {} },
        { "note on the controller", juce::MidiMessage::noteOn (2, 20, (juce::uint8) 127), {}, {} },
        { "pitch bend", juce::MidiMessage::pitchWheel (1, 36), {}, {} },
        { "aftertouch on the note", juce::MidiMessage::aftertouchChange (1, 36, 127), {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cleared per case, and takeSent below drains the sent log, so each case sees only its own
        // results.
        triggers.clear();
        manager->handleMessage (c.message);

        juce::StringArray names;

        for (auto& t : triggers)
        {
            names.add (t.name);
            // Each triggered control receives the handled message itself.
            EXPECT_EQ (t.message, bytes (c.message));
        }

        EXPECT_EQ (names, c.triggered);
        EXPECT_EQ (sentBytes (state->takeSent()), c.feedback);
    }
}

TEST_F (MidiManagerTest, OneMessageTriggersEveryNameMappedToItInNameOrder)
{
    // B is built and mapped before A, so the name order checked below cannot come from
    // registration or mapping order.
    RecordingObject b ("B", triggers);
    RecordingObject a ("A", triggers);
    map ("B", { true, 1, 40, 90, 1 });
    map ("A", { true, 1, 40, 80, 2 });
    // Mapped, but with no control behind it.
    map ("UNREGISTERED", { true, 1, 40, 70, 3 });
    openFeedback();

    // Velocity 1 is enough to count as on.
    manager->handleMessage (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 1));

    // Triggered in name order, A then B. The feedback follows the same order, A's 80 before B's
    // 90, with nothing for UNREGISTERED's 70.
    ASSERT_EQ (triggers.size(), 2u);
    EXPECT_EQ (triggers[0].name, "A");
    EXPECT_EQ (triggers[1].name, "B");
    // A name without a control gets no feedback either.
    EXPECT_EQ (sentBytes (state->takeSent()), (Bytes { 0x90, 40, 80, 0x90, 40, 90 }));
}

TEST_F (MidiManagerTest, MessagesFromTheInputArriveOnTheMessageThread)
{
    RecordingObject tap ("TAP", triggers);
    map ("TAP", { true, 10, 60, 127, 0 });
    // Opening the input hands the fake a callback, which the test then calls as a driver would.
    ASSERT_TRUE (manager->openInput ("pad-in"));
    ASSERT_NE (state->openInputCallback, nullptr);

    // Delivers the message from another thread, as device drivers do; join makes sure the call has
    // returned before the checks.
    std::thread driver ([this] { state->openInputCallback->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (10, 60, (juce::uint8) 99)); });
    driver.join();

    EXPECT_TRUE (triggers.empty()); // only posted so far
    // Runs the message loop so the posted delivery reaches TAP.
    pump (50);
    ASSERT_EQ (triggers.size(), 1u);
    EXPECT_EQ (triggers[0].name, "TAP");
}

TEST_F (MidiManagerTest, LearnIgnoresSystemMessagesAndMapsTheNextNoteOrController)
{
    RecordingObject tap ("TAP", triggers);
    // An existing mapping with velocities 127 and 5, which the learn keeps.
    map ("TAP", { true, 1, 36, 127, 5 });
    openFeedback();

    juce::StringArray learned;
    // Called with the learned name when a learn completes.
    manager->onObjectLearned = [&] (const juce::String& n) { learned.add (n); };

    manager->setLearningObject ("TAP");

    // Clock, start, pitch bend and program change all leave the learn running.
    for (const auto& ignored : { juce::MidiMessage::midiClock(), juce::MidiMessage::midiStart(),
                                 juce::MidiMessage::pitchWheel (1, 100), juce::MidiMessage::programChange (1, 3) })
        manager->handleMessage (ignored);

    EXPECT_EQ (manager->getLearningObject(), "TAP");
    EXPECT_TRUE (learned.isEmpty());

    // A controller at value 0 ends the learn too; the velocities stay.
    manager->handleMessage (juce::MidiMessage::controllerEvent (4, 7, 0));

    EXPECT_TRUE (manager->getLearningObject().isEmpty());
    EXPECT_EQ (learned, juce::StringArray { "TAP" });
    // Channel 4 and controller 7 replace the note mapping, while 127 and 5 carry over from TAP's
    // previous entry.
    EXPECT_EQ (manager->getMappings().at ("TAP"), (MappingEntry { false, 4, 7, 127, 5 }));
    // A message consumed by a learn does not trigger the control.
    EXPECT_TRUE (triggers.empty());
    // The new light gets its rest state: off value 5 on controller 7, channel 4 (0xb3).
    EXPECT_EQ (sentBytes (state->takeSent()), (Bytes { 0xb3, 7, 5 }));
    // The learned set is published as a document equal to writing the current mappings.
    EXPECT_EQ (published.documents.strings.getLast(), MappingDocument::write (manager->getMappings()));

    // A new name starts with both velocities 0; a note-off maps it as a note.
    manager->setLearningObject ("RESYNC");
    manager->handleMessage (juce::MidiMessage::noteOff (3, 50, (juce::uint8) 0));
    // Channel 3 and number 50 come from the note-off; both velocities are 0 because RESYNC had no
    // mapping before.
    EXPECT_EQ (manager->getMappings().at ("RESYNC"), (MappingEntry { true, 3, 50, 0, 0 }));

    // An empty name ends learn mode without mapping anything.
    manager->setLearningObject ("OTHER");
    manager->setLearningObject ({});
    // This note would have mapped OTHER had the learn still been on.
    manager->handleMessage (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1));
    EXPECT_FALSE (manager->hasMapping ("OTHER"));
}

TEST_F (MidiManagerTest, FeedbackMessagesKeepToMidiRanges)
{
    struct Case
    {
        MappingEntry entry;
        bool on;
        Bytes expected;
    };

    // Channels are clamped to 1..16, INT_MIN included. Note and controller numbers are masked to
    // seven bits, so 200 & 0x7f is 72. Note velocities are clamped to 0..127 (200 gives 127, -5
    // gives 0), while controller values are masked. The on flag picks the on velocity, off picks
    // the off velocity.
    const Case cases[] = {
        { { true, 1, 36, 127, 0 }, true, { 0x90, 36, 127 } },
        { { true, 1, 36, 127, 0 }, false, { 0x90, 36, 0 } },
        { { true, 16, 127, 1, 2 }, false, { 0x9f, 127, 2 } },
        { { true, 0, 36, 64, 0 }, true, { 0x90, 36, 64 } },                               // channel clamped to 1
        { { true, 17, 36, 64, 0 }, true, { 0x9f, 36, 64 } },                              // ... and to 16
        { { true, std::numeric_limits<int>::min(), 36, 64, 0 }, true, { 0x90, 36, 64 } }, // a stored "-2147483648"
        { { true, 1, 200, 64, 0 }, true, { 0x90, 200 & 0x7f, 64 } },
        { { true, 1, 36, 200, -5 }, true, { 0x90, 36, 127 } }, // note velocity clamped
        { { true, 1, 36, 200, -5 }, false, { 0x90, 36, 0 } },
        { { false, 2, 20, 127, 0 }, true, { 0xb1, 20, 127 } },
        { { false, 2, 20, 200, 0 }, true, { 0xb1, 20, 200 & 0x7f } }, // controller value masked
        { { false, 3, 130, 1, 9 }, false, { 0xb2, 130 & 0x7f, 9 } },
    };

    // feedbackMessage is static, so it is tested here without any output open.
    for (const auto& c : cases)
        EXPECT_EQ (bytes (MidiManager::feedbackMessage (c.entry, c.on)), c.expected)
            << "channel " << c.entry.channel << " number " << c.entry.number << (c.on ? " on" : " off");

    // Nothing without an output, nothing for a name without a mapping.
    map ("TAP", { true, 1, 36, 127, 0 });
    // Called before any output is open.
    manager->sendFeedback ("TAP", true);
    openFeedback();
    // NOBODY has no mapping.
    manager->sendFeedback ("NOBODY", true);
    EXPECT_TRUE (state->takeSent().empty());
}

TEST_F (MidiManagerTest, ClearMappingDarkensTheLightAndSavesTheSmallerSet)
{
    // Off velocity 9, which clearing does not use.
    map ("TAP", { true, 1, 36, 127, 9 });
    openFeedback();

    // Clearing an unknown name sends nothing and leaves the other mappings alone.
    manager->clearMapping ("NOBODY");
    EXPECT_TRUE (state->takeSent().empty());
    EXPECT_TRUE (manager->hasMapping ("TAP"));

    manager->clearMapping ("TAP");
    // The light is sent velocity 0, not TAP's off velocity 9.
    EXPECT_EQ (sentBytes (state->takeSent()), (Bytes { 0x90, 36, 0 }));
    EXPECT_FALSE (manager->hasMapping ("TAP"));
    // The exact text written for an empty set, published as the saved document.
    EXPECT_EQ (published.documents.strings.getLast(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MAPPINGS/>\r\n");
}

TEST_F (MidiManagerTest, NewOnVelocityShowsForOneSecondThenAllLightsRest)
{
    map ("TAP", { true, 1, 36, 127, 0 });
    map ("RESYNC", { false, 1, 37, 127, 4 });
    openFeedback();

    // An unmapped name changes nothing and starts no reset timer.
    manager->setOnVelocity ("NOBODY", 5);
    EXPECT_EQ (manager->getFeedbackResetIntervalMs(), 0);

    manager->setOnVelocity ("TAP", 90);
    // The light shows the new on velocity right away.
    EXPECT_EQ (sentBytes (state->takeSent()), (Bytes { 0x90, 36, 90 }));
    EXPECT_EQ (manager->getMappings().at ("TAP").onVelocity, 90);
    // A one-second timer is started to put the lights back to rest.
    EXPECT_EQ (manager->getFeedbackResetIntervalMs(), 1000);
    EXPECT_TRUE (published.documents.strings.getLast().contains ("onVelocity=\"90\""));

    manager->resetFeedback(); // what the timer runs when it fires
    // Every mapped light returns to its off state in name order: RESYNC's controller 37 at 4, then
    // TAP's note 36 at 0. The timer then stops.
    EXPECT_EQ (sentBytes (state->takeSent()), (Bytes { 0xb0, 37, 4, 0x90, 36, 0 }));
    EXPECT_EQ (manager->getFeedbackResetIntervalMs(), 0);

    // A new off velocity is shown at once and starts no timer.
    manager->setOffVelocity ("RESYNC", 11);
    EXPECT_EQ (sentBytes (state->takeSent()), (Bytes { 0xb0, 37, 11 }));
    EXPECT_EQ (manager->getFeedbackResetIntervalMs(), 0);
}

TEST_F (MidiManagerTest, OpeningTheFeedbackOutputPutsEveryLightToRestInNameOrder)
{
    map ("TAP", { true, 1, 36, 127, 1 });
    map ("RESYNC", { true, 1, 37, 127, 2 });
    // BLINK is a controller on channel 5, so its rest message starts with 0xb4.
    map ("BLINK", { false, 5, 10, 127, 3 });

    // An unknown identifier fails and leaves no output open.
    EXPECT_FALSE (manager->openOutput ("missing"));
    EXPECT_EQ (manager->getOutputName(), "No Output");

    ASSERT_TRUE (manager->openOutput ("pad-out"));
    // Rest states in name order: BLINK, then RESYNC, then TAP.
    EXPECT_EQ (sentBytes (state->takeSent()), (Bytes { 0xb4, 10, 3, 0x90, 37, 2, 0x90, 36, 1 }));

    // A device without a name is closed again.
    state->outputs.add ({ "", "nameless" });
    // Opening fails, and no rest states are sent to the device.
    EXPECT_FALSE (manager->openOutput ("nameless"));
    EXPECT_TRUE (state->takeSent().empty());
}

TEST_F (MidiManagerTest, UnpluggedDevicesCloseAndReopenWhenTheyReturn)
{
    RecordingObject tap ("TAP", triggers);
    map ("TAP", { true, 1, 36, 127, 0 });
    RecordingListener listener;
    manager->addListener (&listener);

    // The first notification only learns the counts.
    devices->notifyListChanged();
    // Even the first notification reports all three, each still closed.
    EXPECT_EQ (listener.events, (juce::StringArray { "input: No Input", "output: No Output", "clock: No Output" }));
    listener.events.clear();

    ASSERT_TRUE (manager->openInput ("pad-in"));
    ASSERT_TRUE (manager->openOutput ("pad-out"));
    ASSERT_TRUE (manager->openClockOutput ("clock-box"));
    // Drops the rest states and the clock start sent while opening.
    state->takeSent();

    // Kept so the same devices can be added back later.
    const auto padIn = state->inputs[0];
    const auto padOut = state->outputs[0];
    const auto clockBox = state->outputs[1];

    state->inputs.clear();
    state->outputs.clear();
    // The counts dropped, so the manager examines the devices again and closes all three.
    devices->notifyListChanged();

    EXPECT_EQ (listener.events, (juce::StringArray { "input: No Input", "output: No Output", "clock: No Output" }));
    EXPECT_EQ (manager->clock(), nullptr);
    EXPECT_EQ (state->openInputCallback, nullptr);
    const auto atUnplug = state->takeSent();
    ASSERT_FALSE (atUnplug.empty());
    // The clock device's last message is MIDI Stop, 0xfc.
    EXPECT_EQ (atUnplug.back().bytes, Bytes { 0xfc }); // the clock stopped
    EXPECT_EQ (atUnplug.back().device, "clock-box");
    listener.events.clear();

    // A change that keeps the counts is not examined.
    devices->notifyListChanged();
    EXPECT_TRUE (listener.events.isEmpty());

    state->inputs.add (padIn);
    state->outputs.add (padOut);
    state->outputs.add (clockBox);
    // The counts changed again, so all three reopen by identifier.
    devices->notifyListChanged();

    EXPECT_EQ (listener.events, (juce::StringArray { "input: Pad In", "output: Pad Out", "clock: Clock Box" }));
    ASSERT_NE (manager->clock(), nullptr);
    ASSERT_NE (state->openInputCallback, nullptr);

    const auto atReplug = state->takeSent();
    // First the rest light goes to the feedback output, then MIDI Start, 0xfa, goes to the clock
    // device.
    ASSERT_GE (atReplug.size(), 2u);
    EXPECT_EQ (atReplug[0].device, "pad-out"); // the light back to rest
    EXPECT_EQ (atReplug[0].bytes, (Bytes { 0x90, 36, 0 }));
    EXPECT_EQ (atReplug[1].device, "clock-box");
    EXPECT_EQ (atReplug[1].bytes, Bytes { 0xfa });

    // The mapping survived the unplug.
    manager->handleMessage (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 1));
    EXPECT_EQ (triggers.size(), 1u);
    manager->removeListener (&listener);
}

TEST_F (MidiManagerTest, ChoosingTheClockDeviceAgainStopsTheOldClockBeforeTheNewStarts)
{
    ASSERT_TRUE (manager->openClockOutput ("clock-box"));
    auto* first = manager->clock();
    ASSERT_NE (first, nullptr);
    // The fresh clock's tick interval in milliseconds, matched to within 1e-12.
    EXPECT_NEAR (first->getTickIntervalMs(), 22.727272727272723, 1e-12);

    // Choosing the same device again restarts the clock rather than ignoring the choice.
    ASSERT_TRUE (manager->openClockOutput ("clock-box"));
    manager->closeClockOutput();

    Bytes realTime;

    // Timing ticks, 0xf8, are dropped because their count depends on how long the clock ran.
    for (auto& s : state->takeSent())
        if (s.bytes != Bytes { 0xf8 })
            realTime.insert (realTime.end(), s.bytes.begin(), s.bytes.end());

    // Start, then stop for the reopen, start again, then stop for the close: the old clock stops
    // before the new one starts.
    EXPECT_EQ (realTime, (Bytes { 0xfa, 0xfc, 0xfa, 0xfc }));
    // A missing device fails and leaves no clock.
    EXPECT_FALSE (manager->openClockOutput ("missing"));
    EXPECT_EQ (manager->clock(), nullptr);
}

TEST_F (MidiManagerTest, StoredDeviceChoicesOpenTheirDevices)
{
    // Identifiers as the store would replay them.
    exchange.broadcast (ValueNames::midiInput, "pad-in");
    exchange.broadcast (ValueNames::midiOutput, "pad-out");
    exchange.broadcast (ValueNames::midiClock, "clock-box");

    // The manager reports device names, not identifiers.
    EXPECT_EQ (manager->getInputName(), "Pad In");
    EXPECT_EQ (manager->getOutputName(), "Pad Out");
    EXPECT_NE (manager->clock(), nullptr);
    // The open count after the first choices, to show that the repeats below open nothing.
    const auto opens = state->opens;

    // The same choice again (the settings page echoing it) leaves them open.
    exchange.broadcast (ValueNames::midiInput, "pad-in");
    exchange.broadcast (ValueNames::midiClock, "clock-box");
    EXPECT_EQ (state->opens, opens);

    // Empty values close each device.
    exchange.broadcast (ValueNames::midiInput, "");
    exchange.broadcast (ValueNames::midiOutput, "");
    exchange.broadcast (ValueNames::midiClock, "");
    EXPECT_EQ (manager->getInputName(), "No Input");
    EXPECT_EQ (manager->getOutputName(), "No Output");
    EXPECT_EQ (manager->getClockOutputName(), "No Output");
    EXPECT_EQ (manager->clock(), nullptr);
}

TEST (MidiDeviceMatch, AnUnknownIdentifierFallsBackToTheStoredName)
{
    using Info = juce::MidiDeviceInfo;
    // One pad as a JACK backend and an ALSA backend would list it. The identifiers differ, and
    // under JACK the name equals the identifier.
    const juce::Array<Info> jack { Info ("system:midi_capture_1", "system:midi_capture_1"),
                                   Info ("a2j:Pad [20] (capture): Pad MIDI 1", "a2j:Pad [20] (capture): Pad MIDI 1") };
    const juce::Array<Info> alsa { Info ("Midi Through Port-0", "14-0"), Info ("Pad MIDI 1", "20-0") };

    struct Case
    {
        const char* what;
        const char *identifier, *name;
        const juce::Array<juce::MidiDeviceInfo>& available;
        const char* expected;
    };

    // A known identifier wins. Otherwise the stored name picks the device, across the ALSA name
    // and the JACK bridged name in both directions. With no stored name, an unknown name or no
    // identifier, the identifier comes back unchanged.
    const Case cases[] = {
        { "a known identifier decides, whatever the name", "20-0", "Midi Through Port-0", alsa, "20-0" },
        { "ALSA's choice under JACK, through the bridge", "20-0", "Pad MIDI 1", jack, "a2j:Pad [20] (capture): Pad MIDI 1" },
        { "JACK's bridged choice under ALSA", "a2j:Pad [20] (capture): Pad MIDI 1", "a2j:Pad [20] (capture): Pad MIDI 1", alsa, "20-0" },
        { "the same name under another identifier", "21-0", "Pad MIDI 1", alsa, "20-0" },
        { "no stored name: the identifier stays", "20-0", "", jack, "20-0" },
        { "a name nobody has: the identifier stays", "20-0", "Other", jack, "20-0" },
        { "a name's tail is not enough", "20-0", "MIDI 1", alsa, "20-0" },
        { "no choice stays no choice", "", "Pad MIDI 1", alsa, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiDeviceMatch::identifierFor (c.identifier, c.name, c.available), juce::String (c.expected)) << c.what;
}

TEST_F (MidiManagerTest, AChoiceStoredUnderAnotherBackendOpensItsDeviceByName)
{
    // The store replays in file order; the name may come before or after its identifier.
    exchange.broadcast (ValueNames::midiInput, "20-0");
    // The identifier alone matches no fake device, and no name has arrived yet.
    EXPECT_EQ (manager->getInputName(), "No Input");
    exchange.broadcast (ValueNames::midiInputName, "Pad In");
    // The name that follows lets the manager open the device.
    EXPECT_EQ (manager->getInputName(), "Pad In");

    exchange.broadcast (ValueNames::midiClockName, "Clock Box");
    // Here the name comes first and the identifier second; the clock still opens by name.
    exchange.broadcast (ValueNames::midiClock, "14-0");
    EXPECT_NE (manager->clock(), nullptr);
    EXPECT_EQ (manager->getClockOutputName(), "Clock Box");

    // A choice made here keeps its device's name beside it, for the next backend.
    exchange.broadcast (ValueNames::midiOutput, "pad-out");
    // The manager publishes the opened device's name under the matching name value.
    EXPECT_EQ (published.values[ValueNames::midiOutputName], "Pad Out");

    // The stored identifiers stay as they were: the other backend still finds them.
    EXPECT_EQ (published.values[ValueNames::midiInput], "20-0");
    // The manager publishes no replacement identifier for the devices it found by name.
    EXPECT_EQ (published.values[ValueNames::midiClock], "14-0");
}
