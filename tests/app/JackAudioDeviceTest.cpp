/*
 * Tests a JACK audio device against a dummy jackd server at 48000 Hz with 512-frame periods, and
 * skips each test when that server does not start. The fixture opens the "system" device with two
 * input and two output channels. The callbacks count blocks, starts and stops in atomics that the
 * test thread reads. The tests check three things: audio and MIDI share one JACK client, and MIDI
 * keeps working after the audio closes; process() driven from a probe thread allocates, locks and
 * calls the system nothing; and stop() returns only once the callback has left.
 */
#include "JackAudioDevice.h"
#include "JackAudioDeviceType.h"
#include "JackMidiDevices.h"

#include "JackServer.h"
#include "MessageLoop.h"
#include "RealtimeProbe.h"
#include "TestMidiClient.h"

#include <gtest/gtest.h>

namespace
{
    // Copies input 1 to every output and counts its blocks.
    struct Through final : juce::AudioIODeviceCallback
    {
        // Each output channel gets input channel 0's samples, or silence when there is no input.
        // The block count rises only after the copy, so a count a reader sees is that many
        // finished blocks.
        void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int frames,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int c = 0; c < numOut; ++c)
                for (int i = 0; i < frames; ++i)
                    out[c][i] = numIn > 0 ? in[0][i] : 0.0f;

            blocks.fetch_add (1);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override { starts.fetch_add (1); }
        void audioDeviceStopped() override { stops.fetch_add (1); }

        // These are atomic because the audio thread writes them while the test thread reads them.
        std::atomic<int> blocks { 0 }, starts { 0 }, stops { 0 };
    };

    struct JackDevice : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        JackServer server { 48000, 512 };

        void SetUp() override
        {
            if (! server.isRunning())
                GTEST_SKIP() << "jackd (package jackd2) could not start a dummy server";
        }

        std::unique_ptr<juce::AudioIODevice> openSystemDevice (JackAudioDeviceType& type)
        {
            // The scan comes first so that createDevice can find the "system" client by name.
            type.scanForDevices();
            std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", "system"));

            if (device != nullptr)
            {
                // BigInteger(3) sets bits 0 and 1, which selects channels 1 and 2 in each
                // direction. An empty string means open succeeded, but the device is returned
                // either way.
                EXPECT_EQ (device->open (juce::BigInteger (3), juce::BigInteger (3), 48000.0, 512), "");
            }

            return device;
        }
    };
}

TEST_F (JackDevice, AudioAndMidiShareOneClientAndClosingTheAudioLeavesTheMidiRunning)
{
    TestMidiClient follower;
    ASSERT_TRUE (follower.isOpen());
    auto midi = JackMidiDevices::connect();
    ASSERT_NE (midi, nullptr);
    auto output = midi->openOutput (TestMidiClient::inPort());
    ASSERT_NE (output, nullptr);

    JackAudioDeviceType type;
    auto device = openSystemDevice (type);
    ASSERT_NE (device, nullptr);

    // The type lists clients with audio ports only, never Ostra's own.
    EXPECT_TRUE (type.getDeviceNames (true).contains ("system"));
    EXPECT_FALSE (type.getDeviceNames (true).contains ("Ostra"));
    EXPECT_FALSE (type.getDeviceNames (true).contains ("ostra-midi-test"));

    Through callback;
    device->start (&callback);
    EXPECT_TRUE (runUntil ([&] { return callback.blocks.load() > 20; }, 5000));
    EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (3));
    EXPECT_EQ (device->getActiveOutputChannels(), juce::BigInteger (3));

    // There are exactly three clients: the device's audio ports and the MIDI output port both sit
    // on the single "Ostra" client.
    const juce::StringArray oneClient { "Ostra", "ostra-midi-test", "system" };
    EXPECT_EQ (jackClientsWithPorts(), oneClient);
    EXPECT_TRUE (jackPortExists ("Ostra:in_2"));
    EXPECT_TRUE (jackPortExists ("Ostra:out_2"));
    EXPECT_TRUE (jackPortExists ("Ostra:midi_out_1"));

    device->close();
    EXPECT_EQ (callback.stops.load(), 1);
    const auto blocksAtClose = callback.blocks.load();
    device.reset();
    // The audio ports are gone after reset, yet the next steps show that the client itself
    // remains.
    EXPECT_FALSE (jackPortExists ("Ostra:in_1"));

    // The MIDI port lives on in the same client and still delivers.
    output->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_TRUE (runUntil ([&] { return ! follower.received().empty(); }, 5000));
    // An unchanged block count shows the audio callback stayed detached while MIDI kept flowing.
    EXPECT_EQ (callback.blocks.load(), blocksAtClose);
}

TEST_F (JackDevice, ProcessAllocatesNothingLocksNothingAndMakesNoSystemCall)
{
    JackAudioDeviceType type;
    auto device = openSystemDevice (type);
    ASSERT_NE (device, nullptr);

    Through callback;
    device->start (&callback);
    ASSERT_TRUE (runUntil ([&] { return callback.blocks.load() > 2; }, 5000));

    // The server's thread steps aside so that the probe's thread runs the periods.
    auto client = JackClient::obtain();
    ASSERT_NE (client, nullptr);
    auto& member = static_cast<JackAudioDevice&> (*device);
    // leave detaches the device from the client's process thread, so only the probe's calls to
    // process drive the callback. Without it, server periods would add blocks too and the count of
    // exactly 100 would fail.
    client->leave (member);
    const auto before = callback.blocks.load();

    // The first lambda does nothing. The second runs 100 periods of 512 frames while the probe
    // counts allocations, locks and system calls.
    const auto result = probeRealtime ([] {}, [&] {
        for (int i = 0; i < 100; ++i)
            member.process (512);
    });

    EXPECT_EQ (result.allocations, 0);
    EXPECT_EQ (result.locks, 0);
    EXPECT_EQ (result.systemCalls, 0);
    EXPECT_EQ (callback.blocks.load() - before, 100);
    device->close();
}

TEST_F (JackDevice, StopWaitsUntilTheCallbackIsNoLongerRunning)
{
    // A callback that takes most of a period: stop() returns only once it is
    // out, so that the owner may delete it at once.
    struct Slow final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            inside.store (true);
            // Sleeping 5 ms of the roughly 10.7 ms period (512 frames at 48000 Hz) makes it likely
            // that stop() lands while the callback is inside.
            juce::Thread::sleep (5);
            inside.store (false);
            blocks.fetch_add (1);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        // Records whether a block was still under way when the device reported that it had
        // stopped.
        void audioDeviceStopped() override { insideAtStop = inside.load(); }

        std::atomic<bool> inside { false };
        std::atomic<int> blocks { 0 };
        bool insideAtStop = true;
    };

    JackAudioDeviceType type;
    auto device = openSystemDevice (type);
    ASSERT_NE (device, nullptr);

    // Each of the twenty rounds uses a fresh callback on the stack, so a stop() that returned
    // early would leave the device calling a destroyed object.
    for (int round = 0; round < 20; ++round)
    {
        Slow callback;
        device->start (&callback);
        // Waits until one block has finished and another is under way, so that stop() races a
        // running callback.
        ASSERT_TRUE (runUntil ([&] { return callback.blocks.load() > 0 && callback.inside.load(); }, 5000));
        device->stop();
        EXPECT_FALSE (callback.insideAtStop) << "round " << round;
        EXPECT_FALSE (callback.inside.load()) << "round " << round;
    }
}
