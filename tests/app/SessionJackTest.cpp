/*
 * Runs the whole session class against a dummy JACK server, with a test JACK client of its own
 * that plays into the session's input ports and records its output ports. The tests check that the
 * device opens, that the input reaches the tracker and the outputs, that one input feeds both
 * outputs, that device choices are stored and reopened, and that the metronome clicks. Each test
 * calls start, optionally after writing a settings file, and TearDown destroys the client, then
 * the session, then the Preferences singleton. When no server can start, every test is skipped.
 */
#include "Preferences.h"
#include "VevudizavidImpl.h"

#include "JackServer.h"
#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Callers pass the rate as the frame count, so the result is one second of signal, for example
    // 48000 samples at 48 kHz.
    std::vector<float> sine (double frequency, double rate, int frames, float level)
    {
        std::vector<float> s ((size_t) frames);

        for (int i = 0; i < frames; ++i)
            s[(size_t) i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);

        return s;
    }

    // Largest absolute sample from index from on; 0 when that range is empty.
    float peak (const std::vector<float>& x, size_t from = 0)
    {
        auto p = 0.0f;

        for (auto i = from; i < x.size(); ++i)
            p = std::max (p, std::abs (x[i]));

        return p;
    }

    // A session on a real JACK server (dummy backend), fed and recorded by a
    // JACK client of the test's own.
    struct JackSession : ::testing::Test
    {
        TempHome home;
        // Declared before the server and the session, so it is constructed before them and
        // destroyed after them.
        juce::ScopedJuceInitialiser_GUI gui;
        JackServer server;
        std::unique_ptr<VevudizavidImpl> session;
        std::unique_ptr<TestJackClient> client;

        void SetUp() override
        {
            if (! server.isRunning())
                GTEST_SKIP() << "jackd (package jackd2) could not start a dummy server";
        }

        void TearDown() override
        {
            // Destroys in the reverse order of start, so the test client and its connections go
            // before the session.
            client.reset();
            session.reset();
            Preferences::deleteInstance();
        }

        void start (const juce::String& settings = {})
        {
            if (settings.isNotEmpty())
                home.writeSettings (settings);

            session = std::make_unique<VevudizavidImpl>();
            client = std::make_unique<TestJackClient>();
            // A failed assert returns from start only, so callers still run with a client that may
            // not be open.
            ASSERT_TRUE (client->isOpen());
        }

        // Plays `left`/`right` into Ostra's inputs and records its outputs. JACK
        // counts a port as active while it is connected, so an empty side stays
        // unconnected.
        std::vector<std::vector<float>> playAndRecord (std::vector<float> left, std::vector<float> right, double seconds)
        {
            const auto hasRight = ! right.empty();
            client->play ({ std::move (left), std::move (right) });
            EXPECT_TRUE (client->connectOutput (0, "Ostra:in_1"));

            if (hasRight)
            {
                EXPECT_TRUE (client->connectOutput (1, "Ostra:in_2"));
            }

            EXPECT_TRUE (client->connectInput (0, "Ostra:out_1"));
            EXPECT_TRUE (client->connectInput (1, "Ostra:out_2"));
            // Lets the connections take effect before recording begins.
            pump (300);

            // For example, 0.5 s at 48000 Hz is 24000 frames.
            const auto frames = (int) (seconds * client->sampleRate());
            client->record (frames);

            // Waits at most 200 × 50 ms, 10 s, for the recording to fill.
            for (int i = 0; i < 200 && client->recordedFrames() < frames; ++i)
                pump (50);

            return client->recorded();
        }
    };
}

TEST_F (JackSession, OpensTheJackDeviceAndFeedsTheTracker)
{
    start();
    auto* device = session->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_TRUE (jackPortExists ("Ostra:in_1"));

    const auto rate = client->sampleRate();
    const auto out = playAndRecord (sine (220.0, rate, rate, 0.5f), sine (220.0, rate, rate, 0.5f), 0.5);

    const auto& low = session->getTracker().bands[TrackerBase::low];
    auto heard = 0.0f;

    // Looks at every seventh sample of the low band's ring for the largest one.
    for (int i = 0; i < low.getRingLength(); i += 7)
        heard = std::max (heard, low.sampleAt (i));

    EXPECT_GT (heard, 0.1f) << "the tracker's low band heard the 220 Hz input";
    EXPECT_GT (session->getAudioPath().getInputLevel(), 0.1f);
    // With no settings file, Output Volume is 0, so both outputs must be exactly silent.
    EXPECT_EQ (peak (out[0]), 0.0f) << "Output Volume is 0 until the settings say otherwise";
    EXPECT_EQ (peak (out[1]), 0.0f);
}

TEST_F (JackSession, OutputVolumeOneMakesTheInputAudible)
{
    start ("<PROPERTIES><VALUE name=\"Output Volume\" val=\"1\"/></PROPERTIES>");
    const auto rate = client->sampleRate();
    const auto out = playAndRecord (sine (220.0, rate, rate, 0.5f), sine (330.0, rate, rate, 0.25f), 0.5);

    // Each output carries its own side unchanged: 0.5 on the left and 0.25 on the right, within
    // 0.01.
    EXPECT_NEAR (peak (out[0]), 0.5f, 0.01f);
    EXPECT_NEAR (peak (out[1]), 0.25f, 0.01f);
}

TEST_F (JackSession, OneActiveInputFeedsBothOutputs)
{
    start ("<PROPERTIES><VALUE name=\"Output Volume\" val=\"1\"/></PROPERTIES>");

    auto& manager = session->getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    // Leaves only the first input active and keeps both outputs, so the left signal must reach
    // both.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setBit (0);
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 2, true);
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits(), 1);
    ASSERT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 2);

    const auto rate = client->sampleRate();
    const auto out = playAndRecord (sine (220.0, rate, rate, 0.5f), {}, 0.5);
    EXPECT_EQ (session->getAudioPath().getRouting().numInputs, 1);
    EXPECT_NEAR (peak (out[0]), 0.5f, 0.01f);
    EXPECT_NEAR (peak (out[1]), 0.5f, 0.01f);
}

TEST_F (JackSession, DeviceChangesAreStoredAtOnceAndReopenedAtTheNextStart)
{
    start();
    pump (100);
    // Merely opening the default device must not store a device setup.
    EXPECT_FALSE (home.settingsFile().loadFileAsString().contains ("AudioDeviceSettings")) << "nothing chosen yet";

    auto& manager = session->getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    // Only the second input is chosen, a setup that differs from the default, so the restart shows
    // whether it was restored.
    setup.inputChannels.setBit (1);
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    pump (200);

    const auto xml = juce::parseXML (home.settingsFile());
    ASSERT_NE (xml, nullptr);
    auto* value = xml->getChildByAttribute ("name", "AudioDeviceSettings");
    ASSERT_NE (value, nullptr);
    ASSERT_NE (value->getChildByName ("DEVICESETUP"), nullptr);
    EXPECT_EQ (value->getChildByName ("DEVICESETUP")->getStringAttribute ("deviceType"), "JACK");

    client.reset();
    session.reset();
    Preferences::deleteInstance();

    start();
    auto* device = session->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels(), setup.inputChannels) << "the stored setup is used at start";
}

TEST_F (JackSession, StoredMetronomeVolumeClicksOncePerBeat)
{
    start ("<PROPERTIES><VALUE name=\"Metronome Volume\" val=\"1\"/></PROPERTIES>");
    // A single zero sample on the left only; all the output comes from the metronome.
    const auto out = playAndRecord ({ 0.0f }, {}, 4.0);
    const auto rate = (double) client->sampleRate();

    // Count click starts: the first sample above a threshold after 100 ms of quiet.
    int clicks = 0;
    double lastLoud = -1.0;

    for (size_t i = 0; i < out[0].size(); ++i)
    {
        if (std::abs (out[0][i]) > 0.05f)
        {
            const auto t = (double) i / rate;

            // A new click counts only when more than 0.2 s have passed since the last loud sample,
            // so the samples of one click count once, while beats 0.5 s apart stay separate.
            if (lastLoud < 0.0 || t - lastLoud > 0.2)
                ++clicks;

            lastLoud = t;
        }
    }

    // 4 s at 120 BPM is 8 beats; the recording may cut one at either end.
    EXPECT_GE (clicks, 7);
    EXPECT_LE (clicks, 9);
    EXPECT_GT (peak (out[1]), 0.05f) << "the click is on both outputs";
}
