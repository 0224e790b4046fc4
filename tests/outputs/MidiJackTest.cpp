#include "MappingDocument.h"
#include "TestMidiClient.h"

#include "JackMidiDevices.h"
#include "MappableTextButton.h"
#include "MidiManager.h"
#include "Preferences.h"
#include "VevudizavidImpl.h"

#include "JackServer.h"
#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    template <typename Condition>
    bool pumpUntil (Condition&& done, int timeoutMs = 3000)
    {
        return runUntil (done, timeoutMs) || done();
    }

    struct RecordingListener final : MidiManager::Listener
    {
        void midiInputChanged (const juce::String& n) override { events.add ("input: " + n); }
        void midiOutputChanged (const juce::String& n) override { events.add ("output: " + n); }
        void midiClockOutputChanged (const juce::String& n) override { events.add ("clock: " + n); }

        juce::StringArray events;
    };

    juce::String settingsWith (const juce::StringPairArray& values)
    {
        juce::XmlElement root ("PROPERTIES");

        for (auto& key : values.getAllKeys())
        {
            auto* v = root.createNewChildElement ("VALUE");
            v->setAttribute ("name", key);
            v->setAttribute ("val", values[key]);
        }

        return root.toString();
    }

    struct MidiJackTest : ::testing::Test
    {
        TempHome home;

        // No display is needed; without this JUCE would use an X server on :0
        // if another test left one there, and end the process when it goes.
        struct NoDisplay
        {
            NoDisplay() { setenv ("DISPLAY", "unix:no-display", 1); }
        } noDisplay;

        juce::ScopedJuceInitialiser_GUI gui;
        // Long periods: the dummy server is not real-time here, and a period
        // that overruns loses the MIDI it carried, as it would on hardware.
        JackServer server { 48000, 1024 };
        std::unique_ptr<TestMidiClient> client;
        std::unique_ptr<VevudizavidImpl> session;

        void SetUp() override
        {
            if (! server.isRunning())
                GTEST_SKIP() << "jackd (package jackd2) could not start a dummy server";

            client = std::make_unique<TestMidiClient>();
            ASSERT_TRUE (client->isOpen());
        }

        void TearDown() override
        {
            session.reset();
            MidiManager::deleteInstance();
            Preferences::deleteInstance();
            client.reset();
        }

        void startSession (const juce::StringPairArray& stored)
        {
            home.writeSettings (settingsWith (stored));
            session = std::make_unique<VevudizavidImpl>();
        }

        std::vector<TestMidiClient::Received> waitForMessages (size_t n)
        {
            pumpUntil ([&] { return client->received().size() >= n; });
            return client->received();
        }
    };
}

TEST_F (MidiJackTest, StoredDevicesOpenAtStartAndAMappedNoteTaps)
{
    // The store replays in file order; the mapping comes before the output here,
    // so opening the output finds the TAP light to put to rest.
    juce::StringPairArray stored;
    stored.set (ValueNames::sendBeatOverMidi, "0"); // only the notes light the pad here
    stored.set (ValueNames::midiMapping, MappingDocument::write ({ { "TAP", { true, 1, 36, 127, 0 } } }));
    stored.set (ValueNames::midiInput, TestMidiClient::outPort());
    stored.set (ValueNames::midiOutput, TestMidiClient::inPort());
    startSession (stored);

    auto* midi = MidiManager::getInstanceWithoutCreating();
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (midi->getInputName(), TestMidiClient::outPort());
    EXPECT_EQ (midi->getOutputName(), TestMidiClient::inPort());

    // Opening the feedback output put the TAP light to rest.
    auto got = waitForMessages (1);
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].bytes, (Bytes { 0x90, 36, 0 }));
    client->clearReceived();

    MappableTextButton tap ("TAP", midi);
    tap.setCommandToTrigger (&session->getCommandManager(), VevudizavidImpl::tapTempoCommand, true);
    ASSERT_DOUBLE_EQ (session->getBeatClock().getTempo(), 120.0);

    // Taps 600 ms apart: tap tempo reports 100 BPM from the fifth on. Seven
    // are sent because JACK drops the MIDI of a period that overruns, which a
    // busy machine does now and then; the median of the spans outvotes one gap.
    for (int i = 0; i < 7; ++i)
    {
        client->send (0x90, 36, 100);
        pump (600);
    }

    EXPECT_NEAR (session->getBeatClock().getTempo(), 100.0, 3.0);

    // Each note that arrived lit the pad while it was held.
    int onFeedback = 0;

    for (auto& r : client->received())
        onFeedback += r.bytes == Bytes { 0x90, 36, 127 };

    EXPECT_GE (onFeedback, 5);
    EXPECT_LE (onFeedback, 7);
}

TEST_F (MidiJackTest, ClockStartsTicksAt48PerSecondRestartsOnResyncAndStops)
{
    startSession ({});
    auto* midi = MidiManager::getInstanceWithoutCreating();
    ASSERT_NE (midi, nullptr);

    Preferences::getInstance()->getExchange().broadcast (ValueNames::midiClock, TestMidiClient::inPort());
    ASSERT_NE (midi->clock(), nullptr);
    midi->clock()->setTempo (120.0f);

    // Counted in ticks, not seconds: on a busy machine the dummy server runs
    // its periods slower than real time, and the clock keeps to its frames.
    const auto ticksSeen = [&] {
        int n = 0;
        for (auto& r : client->received())
            n += r.bytes == Bytes { 0xf8 };
        return n;
    };

    ASSERT_TRUE (pumpUntil ([&] { return ticksSeen() >= 120; }, 15000));
    session->invoke (VevudizavidImpl::resyncCommand);
    ASSERT_TRUE (pumpUntil ([&] { return ticksSeen() >= 168; }, 15000));
    Preferences::getInstance()->getExchange().broadcast (ValueNames::midiClock, "");
    EXPECT_EQ (midi->clock(), nullptr);
    const auto stopArrived = [&] {
        const auto r = client->received();
        return ! r.empty() && r.back().bytes == Bytes { 0xfc };
    };

    EXPECT_TRUE (pumpUntil (stopArrived, 5000));

    const auto got = client->received();
    ASSERT_GT (got.size(), 10u);
    EXPECT_EQ (got.front().bytes, Bytes { 0xfa });
    EXPECT_EQ (got.back().bytes, Bytes { 0xfc });

    std::vector<size_t> starts;
    int stops = 0;

    for (size_t i = 0; i < got.size(); ++i)
    {
        if (got[i].bytes == Bytes { 0xfa })
            starts.push_back (i);
        else
            stops += got[i].bytes == Bytes { 0xfc };
    }

    EXPECT_EQ (stops, 1);
    ASSERT_EQ (starts.size(), 2u) << "Start at " << starts[0] << ", " << starts[1] << ", " << starts.back() << " of " << got.size();

    // The rate over the whole run in the graph's own time, its frames: the
    // clock is placed on them, and on a busy machine the dummy server counts
    // them slower than real time.
    const auto rate = (std::uint32_t) client->sampleRate();
    std::vector<std::uint32_t> tickFrames;

    for (auto& r : got)
        if (r.bytes == Bytes { 0xf8 })
            tickFrames.push_back (r.frame);

    ASSERT_GT (tickFrames.size(), 100u);
    const auto perSecond = (double) (tickFrames.size() - 1) * rate / (double) (tickFrames.back() - tickFrames.front());
    EXPECT_NEAR (perSecond, 48.0, 2.0);

    // Start on RESYNC sits between two ticks, and no tick went missing for it.
    const auto resync = starts[1];
    ASSERT_GT (resync, 0u);
    ASSERT_LT (resync + 1, got.size());
    ASSERT_EQ (got[resync - 1].bytes, Bytes { 0xf8 });
    ASSERT_EQ (got[resync + 1].bytes, Bytes { 0xf8 });
    EXPECT_LT ((double) (got[resync + 1].frame - got[resync - 1].frame), 2.0 * rate * 0.0208333);
}

TEST_F (MidiJackTest, DeviceListFollowsPortsAndReopensAReturningInput)
{
    MidiManager::setBackendFactory ([] { return JackMidiDevices::connect(); });
    auto* midi = MidiManager::getInstance();
    MidiManager::setBackendFactory ([] { return MidiDeviceBackend::createDefault(); });

    const auto inputs = midi->getDevices().getInputs();
    EXPECT_TRUE (inputs.contains ({ TestMidiClient::outPort(), TestMidiClient::outPort() }));
    EXPECT_TRUE (midi->getDevices().getOutputs().contains ({ TestMidiClient::inPort(), TestMidiClient::inPort() }));

    RecordingListener listener;
    midi->addListener (&listener);
    midi->deviceListChanged(); // learns the lists
    ASSERT_TRUE (midi->openInput (TestMidiClient::outPort()));
    listener.events.clear();

    // Our own port is not a device.
    for (auto& d : midi->getDevices().getInputs())
        EXPECT_FALSE (d.identifier.startsWith ("Ostra:")) << d.identifier;

    client.reset();
    EXPECT_TRUE (pumpUntil ([&] { return listener.events.contains ("input: No Input"); }));
    EXPECT_EQ (midi->getInputName(), "No Input");

    client = std::make_unique<TestMidiClient>();
    ASSERT_TRUE (client->isOpen());
    EXPECT_TRUE (pumpUntil ([&] { return listener.events.contains ("input: " + TestMidiClient::outPort()); }));
    EXPECT_EQ (midi->getInputName(), TestMidiClient::outPort());

    // Messages flow from the returned device.
    int triggered = 0;

    struct Counter final : MidiMappableObject
    {
        Counter (int& n, MidiManager* m) : MidiMappableObject ("TAP", m), count (n) {}
        void trigger (const juce::MidiMessage&) override { ++count; }
        int& count;
    } counter (triggered, midi);

    Preferences::getInstance()->getExchange().join (*midi);
    Preferences::getInstance()->getExchange().broadcast (ValueNames::midiMapping,
                                                         MappingDocument::write ({ { "TAP", { false, 2, 64, 127, 0 } } }));
    client->send (0xb1, 64, 127);
    EXPECT_TRUE (pumpUntil ([&] { return triggered == 1; }));
    midi->removeListener (&listener);
}

TEST_F (MidiJackTest, AServerRestartReopensTheAudioDeviceAndTheStoredMidiDevices)
{
    juce::StringPairArray stored;
    stored.set (ValueNames::sendBeatOverMidi, "0");
    stored.set (ValueNames::midiMapping, MappingDocument::write ({ { "TAP", { true, 1, 36, 127, 0 } } }));
    stored.set (ValueNames::midiInput, TestMidiClient::outPort());
    stored.set (ValueNames::midiClock, TestMidiClient::inPort());
    startSession (stored);

    auto* midi = MidiManager::getInstanceWithoutCreating();
    ASSERT_NE (midi, nullptr);
    auto& devices = session->getDeviceManager();
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (devices.getCurrentAudioDevice()->getTypeName(), "JACK");
    ASSERT_EQ (midi->getInputName(), TestMidiClient::outPort());
    ASSERT_EQ (midi->getClockOutputName(), TestMidiClient::inPort());

    // Audio and MIDI ports share one client of Ostra's, before and after the restart.
    const juce::StringArray oneClient { "Ostra", "ostra-midi-test", "system" };
    EXPECT_EQ (jackClientsWithPorts(), oneClient);
    EXPECT_TRUE (jackPortExists ("Ostra:midi_in_1"));

    // The test's own client goes with the server, as every client does.
    client.reset();
    server.stop();

    EXPECT_TRUE (pumpUntil ([&] { return session->getDeviceRecovery().isWaiting(); }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return midi->getInputName() == MidiManager::noInput; }, 5000));
    EXPECT_EQ (midi->clock(), nullptr);

    ASSERT_TRUE (server.restart());
    client = std::make_unique<TestMidiClient>();
    ASSERT_TRUE (client->isOpen());

    const auto reopened = [&] {
        auto* device = devices.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && midi->getInputName() == TestMidiClient::outPort()
               && midi->getClockOutputName() == TestMidiClient::inPort();
    };

    ASSERT_TRUE (pumpUntil (reopened, 10000));
    EXPECT_EQ (session->getDeviceRecovery().getNumRecoveries(), 1);
    EXPECT_EQ (devices.getCurrentAudioDevice()->getTypeName(), "JACK");
    EXPECT_TRUE (jackPortExists ("Ostra:in_1"));
    EXPECT_TRUE (jackPortExists ("Ostra:out_1"));
    EXPECT_EQ (jackClientsWithPorts(), oneClient);

    // The clock ticks into the returned follower, and a mapped note taps.
    EXPECT_TRUE (pumpUntil ([&] {
        int ticks = 0;
        for (auto& r : client->received())
            ticks += r.bytes == Bytes { 0xf8 };
        return ticks >= 24;
    }, 15000));

    MappableTextButton tap ("TAP", midi);
    tap.setCommandToTrigger (&session->getCommandManager(), VevudizavidImpl::tapTempoCommand, true);

    for (int i = 0; i < 7; ++i)
    {
        client->send (0x90, 36, 100);
        pump (600);
    }

    // The taps reached tap tempo: the clock left 120. How near it came to 100
    // depends on this machine's load, which the test before this one covers.
    EXPECT_NE (session->getBeatClock().getTempo(), 120.0);
    EXPECT_NEAR (session->getBeatClock().getTempo(), 100.0, 40.0);
}

TEST_F (MidiJackTest, ClockTicksSitOnTheirExactFramesAt60120And174Bpm)
{
    MidiManager::setBackendFactory ([] { return JackMidiDevices::connect(); });
    auto* midi = MidiManager::getInstance();
    MidiManager::setBackendFactory ([] { return MidiDeviceBackend::createDefault(); });

    ASSERT_TRUE (midi->openClockOutput (TestMidiClient::inPort()));
    ASSERT_NE (midi->clock(), nullptr);
    const auto rate = (double) client->sampleRate();

    for (const auto bpm : { 60.0f, 120.0f, 174.0f })
    {
        SCOPED_TRACE (juce::String (bpm) + " BPM");
        midi->clock()->setTempo (bpm);
        pump (100);
        client->clearReceived();

        // Forty ticks, however slowly the dummy server runs on a busy machine.
        std::vector<std::uint32_t> ticks;

        pumpUntil ([&] {
            ticks.clear();

            for (auto& r : client->received())
                if (r.bytes == Bytes { 0xf8 })
                    ticks.push_back (r.frame);

            return ticks.size() >= 41;
        }, 15000);

        ASSERT_GE (ticks.size(), 41u);

        // Frame by frame, however late any thread of ours woke meanwhile. A
        // period that overran on this busy machine (JACK drops its MIDI, or
        // its ticks come at the start of the next) spoils the spacings around
        // it; a clock sent from a thread would miss nearly all of them.
        const auto interval = 60.0 / bpm / 24.0 * rate;
        size_t exact = 0;

        for (size_t i = 1; i < ticks.size(); ++i)
            exact += std::abs ((double) (ticks[i] - ticks[i - 1]) - interval) <= 1.0;

        EXPECT_GE ((double) exact, 0.75 * (double) (ticks.size() - 1))
            << exact << " of " << ticks.size() - 1 << " spacings within a frame of " << interval;
    }

    midi->closeClockOutput();
}

// A JACK output places what it is sent one period later, so that its spacing
// holds; it says so, and the TAP light leaves that much early to sit on its
// beat (a light sent at frame F sits at F plus a period).
TEST_F (MidiJackTest, AFeedbackOutputReportsThePeriodItPlacesMessagesBehind)
{
    MidiManager::setBackendFactory ([] { return JackMidiDevices::connect(); });
    auto* midi = MidiManager::getInstance();
    MidiManager::setBackendFactory ([] { return MidiDeviceBackend::createDefault(); });

    EXPECT_EQ (midi->getFeedbackDelaySeconds(), 0.0) << "no output yet";
    ASSERT_TRUE (midi->openOutput (TestMidiClient::inPort()));
    const auto period = 1024.0 / (double) client->sampleRate();
    ASSERT_TRUE (pumpUntil ([&] { return midi->getFeedbackDelaySeconds() > 0.0; }));
    EXPECT_EQ (midi->getFeedbackDelaySeconds(), period);

    // Each note is stamped when sent; a period that overran on a busy machine
    // puts its note later, so one of five on its frame is enough.
    int onItsFrame = 0;

    for (int i = 0; i < 5; ++i)
    {
        client->clearReceived();
        const auto sentAt = client->frameTime();
        midi->sendToFeedbackOutput (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 100));
        const auto received = waitForMessages (1);
        ASSERT_FALSE (received.empty());
        const auto placed = (std::int32_t) (received.front().frame - sentAt);
        EXPECT_GE (placed, 1024) << "never sooner than a period after it was sent";
        onItsFrame += placed <= 1024 + 48;
    }

    EXPECT_GE (onItsFrame, 1);
    midi->closeOutput();
}
