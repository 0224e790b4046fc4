/*
 * Tests a whole VevudizavidImpl session end to end: its commands and keys, tap tempo and resync on
 * the beat clock, stored and broadcast settings reaching the tracker, audio path, metronome and
 * Link output, the realtime audio path, file playback, OSC and MIDI control, and closing the
 * window without an application. Fixture tests write a settings file into the TempHome before
 * start() builds the session on a ManualClock, so the session starts from that file and every time
 * it reads is set by the test. Settings changed after start go through the Preferences exchange.
 * Asynchronous inputs such as OSC, MIDI and the Link aligner are awaited with pump or runUntil.
 * The helpers build constant-valued buffers and channel bitmasks for the routing and level checks.
 */
#include "MappingDocument.h"
#include "MidiManager.h"
#include "Preferences.h"
#include "VevudizavidImpl.h"

#include "MessageLoop.h"
#include "RealtimeProbe.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // A session with its own settings file and a clock the test moves. Without
    // a JACK server it finds no audio device and runs silent.
    struct SessionFixture : ::testing::Test
    {
        // Declared first, so it is destroyed last and outlives the GUI initialiser and the session
        // that uses its settings file.
        TempHome home;
        juce::ScopedJuceInitialiser_GUI gui;
        ManualClock clock { 100.0 };
        // Stays null until start(), so a test can write settings into the home folder before the
        // session reads them.
        std::unique_ptr<VevudizavidImpl> session;

        // Builds the session on the test's clock; a test that builds it again must reset it first,
        // as the case loops below do.
        void start() { session = std::make_unique<VevudizavidImpl> (clock); }
        // Destroys the session in TearDown, while the clock, GUI initialiser and home folder are
        // all still alive.
        void TearDown() override { session.reset(); }

        // Moves the clock to the tap's time before invoking, so the tap is timed at exactly t;
        // invoke must report the command as handled.
        void tapAt (double t)
        {
            clock.setSeconds (t);
            EXPECT_TRUE (session->invoke (VevudizavidImpl::tapTempoCommand));
        }
    };

    // One channel per value, and every sample of channel c holds the c-th value; an empty list
    // gives a buffer with no channels. The default of 8 samples matches the block size the routing
    // tests pass.
    juce::AudioBuffer<float> channels (std::initializer_list<float> values, int numSamples = 8)
    {
        juce::AudioBuffer<float> b ((int) values.size(), numSamples);
        int c = 0;

        for (auto v : values)
            juce::FloatVectorOperations::fill (b.getWritePointer (c++), v, numSamples);

        return b;
    }

    // Sample 0 of each channel, in channel order, so a whole block's routing compares as one short
    // vector.
    std::vector<float> firstSamples (const juce::AudioBuffer<float>& b)
    {
        std::vector<float> result;

        for (int c = 0; c < b.getNumChannels(); ++c)
            result.push_back (b.getSample (c, 0));

        return result;
    }

    // A channel mask with the listed bits set, as Routing::fromChannels takes; an empty list sets
    // no bit.
    juce::BigInteger bits (std::initializer_list<int> indices)
    {
        juce::BigInteger b;

        for (auto i : indices)
            b.setBit (i);

        return b;
    }
}

TEST_F (SessionFixture, StartsWithoutADeviceOrAWindowAndOffersItsCommands)
{
    start();
    // No desktop component means starting the session opened no window.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
    EXPECT_EQ (session->getBeatClock().getTempo(), 120.0);
    // With no stored Output Volume the gain starts at 0.
    EXPECT_EQ (session->getAudioPath().getOutputGain(), 0.0f);

    juce::Array<juce::CommandID> commands;
    session->getAllCommands (commands);
    // The commands in the order getAllCommands reports them; the comparison fails on a different
    // order as well as on a missing ID.
    EXPECT_EQ (commands, (juce::Array<juce::CommandID> { 0x300000, 0x300001, 0x300002, 0x300003, 0x300004 }));

    struct Row
    {
        juce::CommandID id;
        const char* name;
        const char* description;
        juce::KeyPress key;
    };
    // Each row gives one command's expected name, description and one key that must be among its
    // key presses.
    const Row rows[] = {
        { 0x300000, "Tap Tempo", "Press space bar to tap tempo", juce::KeyPress (juce::KeyPress::spaceKey) },
        { 0x300001, "Reset", "Press alt-return to reset the phase", juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0) },
        { 0x300002, "Preferences", "Opens the preferences", juce::KeyPress ('i', juce::ModifierKeys::ctrlModifier, 0) },
        { 0x300003, "Double Tempo", "Press the up arrow to double the tempo", juce::KeyPress (juce::KeyPress::upKey) },
        { 0x300004, "Half Tempo", "Press the down arrow to halve the tempo", juce::KeyPress (juce::KeyPress::downKey) },
    };

    auto& manager = session->getCommandManager();

    for (const auto& r : rows)
    {
        const auto* info = manager.getCommandForID (r.id);
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->shortName, r.name);
        EXPECT_EQ (info->description, r.description);
        EXPECT_EQ (info->categoryName, "Control");
        EXPECT_EQ (info->flags, 0);
        // The row's name is added to the failure message, so a wrong key names its command.
        EXPECT_TRUE (manager.getKeyMappings()->getKeyPressesAssignedToCommand (r.id).contains (r.key)) << r.name;
    }

    // Each key belongs to one command only.
    for (const auto& r : rows)
        for (const auto& other : rows)
        {
            // A row is skipped against itself; only another command holding this key is a failure.
            if (other.id != r.id)
            {
                EXPECT_FALSE (manager.getKeyMappings()->getKeyPressesAssignedToCommand (other.id).contains (r.key))
                    << r.name << " and " << other.name;
            }
        }

    // An ID one past the last command is not handled, so invoke reports false.
    EXPECT_FALSE (session->invoke (0x300005));
}

TEST_F (SessionFixture, TapsSetTheTempoAndPutTheBeatOnTheTap)
{
    start();

    // Five taps 0.5 s apart, from 110 to 112 s: 60 / 0.5 gives 120 BPM.
    for (auto t : { 10.0, 10.5, 11.0, 11.5, 12.0 })
        tapAt (t + 100.0);

    const auto s = session->getBeatClock().read();
    EXPECT_DOUBLE_EQ (s.tempo, 120.0);
    // The reference time is the last tap, 12 + 100 = 112, and the beat there is whole.
    EXPECT_EQ (s.referenceTime, 112.0);
    EXPECT_EQ (s.beatOffset, std::floor (s.beatOffset)) << "the tap is a beat start";
}

TEST_F (SessionFixture, TappedTemposOutsideTheClocksRangeLeaveTheTempo)
{
    start();

    // 1200 BPM: taps 50 ms apart.
    for (int i = 0; i < 5; ++i)
        tapAt (200.0 + 0.05 * i);

    // 60 / 0.05 = 1200 BPM lies outside the beat clock's range, so the tempo stays at its start
    // value of 120.
    EXPECT_EQ (session->getBeatClock().getTempo(), 120.0);
    EXPECT_EQ (session->getBeatClock().read().referenceTime, 200.2) << "the beat still moves to the tap";
}

TEST_F (SessionFixture, ResyncMakesNowTheFirstBeatOfItsBar)
{
    start();
    // 60 BPM with both other fields 0: at 6.7 s the count is at beat 6.7.
    session->getBeatClock().set ({ 60.0, 0.0, 0.0 });
    clock.setSeconds (6.7);
    EXPECT_TRUE (session->invoke (VevudizavidImpl::resyncCommand));

    // The beat count comes back from the Link session, read a moment later.
    const auto s = session->getBeatClock().read();
    // In bars of four the bar holding beat 6.7 starts at beat 4, so resync makes 6.7 s beat 4.
    EXPECT_NEAR (s.beatOffset, 4.0, 0.01);
    EXPECT_EQ (s.referenceTime, 6.7);
}

// Auto Tempo stays off unless the settings say "1"; the value reaches the
// tracker both from the file and from the exchange.
TEST_F (SessionFixture, AutoTempoIsOffByDefaultAndFollowsItsValue)
{
    start();
    EXPECT_FALSE (session->getTracker().isAutoTempo());

    // A broadcast on the exchange reaches the tracker at once, with no pump in between.
    auto& exchange = Preferences::getInstance()->getExchange();
    exchange.broadcast (ValueNames::autoTempo, "1");
    EXPECT_TRUE (session->getTracker().isAutoTempo());
    exchange.broadcast (ValueNames::autoTempo, "0");
    EXPECT_FALSE (session->getTracker().isAutoTempo());
}

TEST_F (SessionFixture, StoredAutoTempoIsOnAtStartUp)
{
    // The file is written before start(), so the value is read at construction.
    home.writeSettings ("<PROPERTIES><VALUE name=\"Auto Tempo\" val=\"1\"/></PROPERTIES>");
    start();
    EXPECT_TRUE (session->getTracker().isAutoTempo());
}

// Beats Per Bar and the Auto Tempo range reach the beat clock and the tracker
// from the file: 4 and 60 to 200 when nothing is stored; a range made of both
// ends whichever comes first in the file (the minimum gives way to keep 20 BPM
// between them); what is no bar length is 4.
TEST_F (SessionFixture, StoredBeatsPerBarAndTempoRangeReachTheEngineAtStartUp)
{
    struct Case
    {
        const char* values;
        int beatsPerBar;
        double minimum, maximum;
    };
    // Worked cases: nothing stored gives 4 and 60 to 200. Maximum 100 stored before minimum 250
    // leaves the minimum at 80, 20 below it. Maximum 45 then minimum 40 gives 30 to 50. A NaN
    // minimum keeps 60, 1e30 ends at 300, and bar lengths 7 and "three" both give 4.
    const Case cases[] = {
        { "", 4, 60.0, 200.0 },
        { "<VALUE name=\"Beats Per Bar\" val=\"3\"/><VALUE name=\"Auto Tempo Minimum\" val=\"80\"/>"
          "<VALUE name=\"Auto Tempo Maximum\" val=\"140\"/>",
          3, 80.0, 140.0 },
        { "<VALUE name=\"Auto Tempo Minimum\" val=\"220\"/><VALUE name=\"Auto Tempo Maximum\" val=\"280\"/>", 4, 220.0, 280.0 },
        { "<VALUE name=\"Auto Tempo Maximum\" val=\"45\"/><VALUE name=\"Auto Tempo Minimum\" val=\"40\"/>", 4, 30.0, 50.0 },
        { "<VALUE name=\"Auto Tempo Maximum\" val=\"100\"/><VALUE name=\"Auto Tempo Minimum\" val=\"250\"/>", 4, 80.0, 100.0 },
        { "<VALUE name=\"Beats Per Bar\" val=\"7\"/><VALUE name=\"Auto Tempo Minimum\" val=\"nan\"/>"
          "<VALUE name=\"Auto Tempo Maximum\" val=\"1e30\"/>",
          4, 60.0, 300.0 },
        { "<VALUE name=\"Beats Per Bar\" val=\"three\"/>", 4, 60.0, 200.0 },
    };

    for (const auto& c : cases)
    {
        // Each failure is labelled with the settings text of its case.
        SCOPED_TRACE (c.values);
        home.writeSettings (juce::String ("<PROPERTIES>") + c.values + "</PROPERTIES>");
        start();

        EXPECT_EQ (session->getBeatClock().getBeatsPerBar(), c.beatsPerBar);
        EXPECT_EQ (session->getTracker().getAutoTempoMinimum(), c.minimum);
        EXPECT_EQ (session->getTracker().getAutoTempoMaximum(), c.maximum);

        // Reset before the next case, so the next start() builds a new session from the rewritten
        // file.
        session.reset();
    }
}

// From the page (the exchange): Beats Per Bar 3 makes RESYNC start a bar of
// three, and 4 puts it back.
TEST_F (SessionFixture, BeatsPerBarFromTheExchangeReachesResync)
{
    start();
    auto& exchange = Preferences::getInstance()->getExchange();

    struct Case
    {
        int beatsPerBar;
        double barStart;
    };

    // At 60 BPM from beat 0, 6.7 s is beat 6.7: bars of three start at 6, bars of four at 4.
    for (auto c : { Case { 3, 6.0 }, Case { 4, 4.0 } })
    {
        SCOPED_TRACE (c.beatsPerBar);
        exchange.broadcast (ValueNames::beatsPerBar, c.beatsPerBar);
        EXPECT_EQ (session->getBeatClock().getBeatsPerBar(), c.beatsPerBar);

        // The clock is set back to the same state in each case, so only the bar length differs
        // between them.
        session->getBeatClock().set ({ 60.0, 0.0, 0.0 });
        clock.setSeconds (6.7);
        EXPECT_TRUE (session->invoke (VevudizavidImpl::resyncCommand));
        EXPECT_NEAR (session->getBeatClock().read().beatOffset, c.barStart, 0.01);
    }
}

TEST_F (SessionFixture, StoredValuesReachTheAudioPathAtStartUp)
{
    home.writeSettings ("<PROPERTIES><VALUE name=\"Output Volume\" val=\"1\"/>"
                        "<VALUE name=\"Driver Error Compensation\" val=\"64\"/>"
                        "<VALUE name=\"Metronome Volume\" val=\"0.5\"/></PROPERTIES>");
    start();

    EXPECT_EQ (session->getAudioPath().getOutputGain(), 1.0f);
    // The tracker, not the audio path, holds Driver Error Compensation.
    EXPECT_EQ (session->getTracker().getDriverErrorCompensation(), 64);
    EXPECT_EQ (session->getMetronome().getVolume(), 0.5f);
}

TEST_F (SessionFixture, StoredNumbersThatAreNotFiniteOrOutOfRangeNeverReachTheAudioPathOrLink)
{
    struct Case
    {
        const char* text;
        float gain;
        int driverError;
        double latencyMs;
    };
    // NaN and infinity leave every value at 0. 1e30 ends at each value's upper limit: gain 4,
    // driver error 48000 samples, latency 500 ms.
    const Case cases[] = {
        { "nan", 0.0f, 0, 0.0 },
        { "inf", 0.0f, 0, 0.0 },
        { "1e30", 4.0f, 48000, 500.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::String settings ("<PROPERTIES>");

        // The same text is stored under all four names, so one case checks every value's handling
        // of it.
        for (auto* name : { "Output Volume", "Driver Error Compensation", "Latency Compensation", "Metronome Volume" })
            settings << "<VALUE name=\"" << name << "\" val=\"" << juce::String (c.text) << "\"/>";

        home.writeSettings (settings + "</PROPERTIES>");
        start();

        EXPECT_EQ (session->getAudioPath().getOutputGain(), c.gain);
        // The metronome volume is expected to match the output gain in every case, 4 included.
        EXPECT_EQ (session->getMetronome().getVolume(), c.gain);
        EXPECT_EQ (session->getTracker().getDriverErrorCompensation(), c.driverError);
        // Latency Compensation is checked on the Link output.
        EXPECT_EQ (session->getLinkOutput().getLatencyCompensationMs(), c.latencyMs);

        session.reset();
    }
}

TEST_F (SessionFixture, OutputGainAppliesToTheWholeBlockAfterTheTrackerSawIt)
{
    start();
    session->prepareToPlay (8, 48000.0);
    // Two inputs straight to two outputs, so each output sample is its input times the gain.
    session->getAudioPath().setRouting (AudioPath::Routing::fromChannels (bits ({ 0, 1 }), bits ({ 0, 1 })));

    struct Case
    {
        double gain;
        float expected;
    };

    // Input 0.5 at gains 0, 1 and 0.5 gives 0, 0.5 and 0.25 on both channels.
    for (auto c : { Case { 0.0, 0.0f }, Case { 1.0, 0.5f }, Case { 0.5, 0.25f } })
    {
        // valueChanged is called directly, as the exchange would, before each block.
        session->valueChanged ("Output Volume", c.gain);
        auto block = channels ({ 0.5f, 0.5f });
        session->getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 8));
        EXPECT_EQ (firstSamples (block), (std::vector<float> { c.expected, c.expected })) << c.gain;
    }

    // The tracker still holds non-zero input although the first block went out silent at gain 0,
    // so it takes the input before the gain.
    EXPECT_GT (session->getTracker().bands[0].sampleAt (5), 0.0f) << "the tracker heard the input at gain 0 too";
}

TEST (SessionRouting, InputsReachOutputsAsTheDeviceChannelsSay)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int> inputs, outputs;
        std::initializer_list<float> block;
        std::vector<float> expected;
    };

    // Inputs and outputs are device channel masks. A single input feeds every active output, and
    // further active outputs repeat the inputs in turn. Inactive outputs are cleared, and mask
    // bits past the block's channel count are ignored.
    const Case cases[] = {
        { "no input clears everything", {}, { 0, 1 }, { 0.3f, 0.4f }, { 0.0f, 0.0f } },
        { "one input feeds both outputs", { 0 }, { 0, 1 }, { 0.3f, 0.0f }, { 0.3f, 0.3f } },
        { "two inputs pass straight through", { 0, 1 }, { 0, 1 }, { 0.3f, 0.4f }, { 0.3f, 0.4f } },
        { "extra outputs repeat the inputs", { 0, 1 }, { 0, 1, 2, 3 }, { 0.3f, 0.4f, 0.0f, 0.0f }, { 0.3f, 0.4f, 0.3f, 0.4f } },
        { "an inactive output is cleared", { 0, 1 }, { 0, 2 }, { 0.3f, 0.4f, 0.0f }, { 0.3f, 0.0f, 0.3f } },
        { "device channels beyond the block are left out", { 0, 1 }, { 0, 1, 5 }, { 0.3f, 0.4f }, { 0.3f, 0.4f } },
    };

    for (const auto& c : cases)
    {
        auto block = channels (c.block);
        AudioPath::routeChannels (juce::AudioSourceChannelInfo (&block, 0, 8),
                                  AudioPath::Routing::fromChannels (bits (c.inputs), bits (c.outputs)));
        EXPECT_EQ (firstSamples (block), c.expected) << c.what;
        // The last channel's last sample, 7, shows that the whole 8-sample block was routed, not
        // just sample 0.
        EXPECT_EQ (block.getSample (block.getNumChannels() - 1, 7), c.expected.back()) << c.what << ": the whole range";
    }
}

TEST (SessionLevel, JumpsUpAtOnceAndDecaysPerChannelStep)
{
    struct Case
    {
        const char* what;
        float start;
        std::initializer_list<float> block;
        int samples;
        float expected;
    };

    // Mono takes the input at once. In stereo the level is updated once per channel, so each
    // channel is a step. Decay multiplies by 0.99992 per silent channel step. 0.0011 ×
    // 0.99992^2000 ≈ 0.00094, below 0.001, so the level snaps to 0, and a block with no channels
    // gives 0 whatever the start.
    const Case cases[] = {
        { "mono jumps to the input", 0.0f, { 0.5f }, 1, 0.5f },
        // Stereo 0.4/0.4: acc = 0.2, then (0.4 + 0.2) / 2 = 0.3.
        { "stereo averages step by step", 0.0f, { 0.4f, 0.4f }, 1, 0.3f },
        { "decays per channel step", 0.5f, { 0.0f, 0.0f }, 1, 0.5f * 0.99992f * 0.99992f },
        { "ends at 0 below 0.001", 0.0011f, { 0.0f }, 2000, 0.0f },
        { "no channels gives 0", 0.7f, {}, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        // The sample count sets how many steps each channel gets.
        auto block = channels (c.block, c.samples);
        EXPECT_FLOAT_EQ (AudioPath::updateInputLevel (c.start, block), c.expected) << c.what;
    }
}

TEST_F (SessionFixture, AudioPathAllocatesNothingLocksNothingAndMakesNoSystemCall)
{
    home.writeSettings ("<PROPERTIES><VALUE name=\"Output Volume\" val=\"0.5\"/></PROPERTIES>");
    start();
    // Prepared for 512-sample blocks before the probe, so no preparation falls inside the measured
    // work.
    session->prepareToPlay (512, 48000.0);
    session->getAudioPath().setRouting (AudioPath::Routing::fromChannels (bits ({ 0, 1 }), bits ({ 0, 1, 2, 3 })));
    juce::AudioBuffer<float> block;

    // The first lambda sizes the block and fills two channels with seeded noise in ±0.5; the
    // second is the work whose allocations, locks and system calls are counted.
    const auto result = probeRealtime ([&] {
        block.setSize (4, 512);
        juce::Random random (5);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, random.nextFloat() - 0.5f);
    }, [&] {
        // The same block is processed 1000 times on the audio path alone, with no new buffer in
        // between.
        for (int i = 0; i < 1000; ++i)
            session->getAudioPath().getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    });

    EXPECT_EQ (result.allocations, 0);
    EXPECT_EQ (result.locks, 0);
    EXPECT_EQ (result.systemCalls, 0);
    // 1000 blocks × 512 samples = 512000, so no block was skipped on the way to the tracker.
    EXPECT_EQ (session->getTracker().bands[0].getWritePosition(), 1000 * 512) << "every block reached the tracker";
}

TEST_F (SessionFixture, APlayingFileJoinsTheFirstTwoChannelsBeforeTheTracker)
{
    // Two seconds of a 200 Hz tone, left at 0.5 and right at -0.25.
    const auto wav = home.folder().getChildFile ("tone.wav");
    {
        // 2 s at 48 kHz is 96000 samples.
        juce::AudioBuffer<float> tone (2, 96000);

        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            const auto v = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / 48000.0);
            tone.setSample (0, i, 0.5f * v);
            tone.setSample (1, i, -0.25f * v);
        }

        // On success the writer takes ownership of the stream, so the unique_ptr releases it only
        // after the writer exists; if creation fails, it still deletes the stream.
        std::unique_ptr<juce::OutputStream> stream (wav.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    const auto notAudio = home.folder().getChildFile ("notes.wav");
    // A .wav name over plain text, which the player must refuse.
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));

    // Full output volume, so the block shows what the tracker heard.
    home.writeSettings ("<PROPERTIES><VALUE name=\"Output Volume\" val=\"1.0\"/></PROPERTIES>");
    start();
    session->prepareToPlay (512, 48000.0);
    session->getAudioPath().setRouting (AudioPath::Routing::fromChannels (bits ({ 0, 1 }), bits ({ 0, 1, 2 })));
    auto& player = session->getFilePlayer();
    juce::AudioBuffer<float> block (3, 512);

    // Pulls blocks of silent input until the file's sound shows, or a second has passed.
    const auto pullUntilHeard = [&] {
        for (int i = 0; i < 200; ++i)
        {
            block.clear();
            session->getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));

            // Channel 0 peak above 0.1 counts as heard; silence peaks at 0.
            if (block.getMagnitude (0, 0, 512) > 0.1f)
                return true;

            juce::Thread::sleep (5);
        }
        return false;
    };

    player.loadFile (notAudio);
    player.play();
    // The refused file leaves the player with no file, and play() then gives no sound.
    EXPECT_FALSE (player.hasFile());
    EXPECT_FALSE (pullUntilHeard()) << "an unreadable file plays nothing";

    player.loadFile (wav);
    player.play();
    ASSERT_TRUE (player.hasFile());
    ASSERT_TRUE (pullUntilHeard());

    // At output volume 1 the peaks are the tone's amplitudes, 0.5 left and 0.25 right, with room
    // for the 24-bit file and blocks that miss a crest.
    EXPECT_NEAR (block.getMagnitude (0, 0, 512), 0.5f, 0.05f);
    EXPECT_NEAR (block.getMagnitude (1, 0, 512), 0.25f, 0.03f);
    EXPECT_EQ (block.getMagnitude (2, 0, 512), 0.0f) << "only the first two channels";

    // The tracker's low band heard it too: its newest samples are no longer silent.
    const auto* newest = session->getTracker().bands[0].newestSamples (512);
    // The peak of the band's last 512 samples must be above 0.01.
    EXPECT_GT (*std::max_element (newest, newest + 512), 0.01f);
}

TEST_F (SessionFixture, RunsWithoutOscWhenThePortIsTaken)
{
    // Another program holds the port, without address reuse.
    const auto squatter = socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) OscInput::port);
    address.sin_addr.s_addr = htonl (INADDR_ANY);
    ASSERT_EQ (bind (squatter, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0) << "port 3334 must be free to take it first";

    start();
    ASSERT_NE (OscInput::getInstance(), nullptr);
    // The OSC input object still exists but is not receiving.
    EXPECT_FALSE (OscInput::getInstance()->isReceiving());

    for (auto t : { 10.0, 10.5, 11.0, 11.5, 12.0 })
        tapAt (t + 100.0);

    // The tap command still sets 120 BPM without OSC.
    EXPECT_DOUBLE_EQ (session->getBeatClock().getTempo(), 120.0) << "the session itself works on";
    // The socket is closed only at the end, so the port stays taken for the whole test.
    close (squatter);
}

TEST_F (SessionFixture, DoubleAndHalfFromCommandsAndOscKeepTheSoundingBeat)
{
    start();
    pump (800);                                          // the Link aligner's first tick takes the Link session's beat; after it, the test's
    session->getBeatClock().set ({ 120.0, 100.0, 0.0 }); // beat 0 at 100 s
    ASSERT_TRUE (OscInput::getInstance()->isReceiving());

    juce::OSCSender osc;
    // Sends to the session's OSC port on the local machine.
    ASSERT_TRUE (osc.connect ("127.0.0.1", OscInput::port));

    // Each step at 0.3 of a beat after the beat before; the sounding beat's
    // start stays a whole beat.
    struct Step
    {
        const char* how;
        double tempo;
    };
    // Tempi from 120: ×2 240, ×2 480, ÷2 240, ÷2 120, ÷2 60, a float 1.5 also halves to 30, and a
    // last halving would give 15, which is out of range.
    const Step steps[] = { { "command x2", 240.0 }, { "osc /double", 480.0 }, { "osc /half", 240.0 }, { "command /2", 120.0 }, { "osc /half", 60.0 }, { "osc /half 1.5f", 30.0 }, { "osc /half", 30.0 } }; // 15 BPM is out of range

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.how);
        const auto before = session->getBeatClock().read();
        // From 100 s at 120 BPM (0.5 s a beat): now = 100 + 0.15 + 1 = 101.15 s.
        const auto now = clock.nowSeconds() + 0.3 * before.beatLength() + 1.0;
        // The start of the beat sounding at now: beat 2.3 at 101.15 s floors to 2, and 100 + (2 −
        // 0) × 0.5 = 101.0 s.
        const auto sounding = before.referenceTime + (std::floor (before.beatsAt (now)) - before.beatOffset) * before.beatLength();
        // The clock moves only after sounding is worked out from the clock state before the step.
        clock.setSeconds (now);

        const juce::String how (step.how);

        if (how == "command x2")
            EXPECT_TRUE (session->invoke (VevudizavidImpl::doubleTempoCommand));
        else if (how == "command /2")
            EXPECT_TRUE (session->invoke (VevudizavidImpl::halfTempoCommand));
        else
        {
            // "osc /half 1.5f" gives the address "/half".
            const auto address = how.fromFirstOccurrenceOf ("osc ", false, false).upToFirstOccurrenceOf (" ", false, false);
            // Only the step named "1.5f" sends a float; every other OSC step sends the integer 1.
            ASSERT_TRUE (how.endsWith ("1.5f") ? osc.send (address, 1.5f) : osc.send (address, (juce::int32) 1));
            // Waits up to 1000 ms for the tempo to change, or passes when the step expects no
            // change, as the last halving does.
            ASSERT_TRUE (runUntil ([&] { return session->getBeatClock().getTempo() != before.tempo; }, 1000) || step.tempo == before.tempo);
        }

        const auto after = session->getBeatClock().read();
        EXPECT_DOUBLE_EQ (after.tempo, step.tempo);
        // The beat number at now is the same before and after the change.
        EXPECT_EQ (std::floor (after.beatsAt (now)), std::floor (before.beatsAt (now)));
        // The sounding beat's start is still a whole beat on the new tempo.
        EXPECT_NEAR (after.beatsAt (sounding), std::round (after.beatsAt (sounding)), 1e-6);
    }

    // Not 1: ignored, as for /tap.
    ASSERT_TRUE (osc.send ("/double", (juce::int32) 0));
    ASSERT_TRUE (osc.send ("/double", 2.0f));
    // Time for both messages to arrive; the tempo must still be 30 afterwards.
    pump (300);
    EXPECT_DOUBLE_EQ (session->getBeatClock().getTempo(), 30.0);
}

TEST_F (SessionFixture, OscInputPortIsAStoredSettingAndRebindsWhenItChanges)
{
    // The settings file is written whole, with an XML header, before start().
    home.writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                        "  <VALUE name=\"OSC Input Port\" val=\"3399\"/>\n</PROPERTIES>\n");
    start();
    pump (800); // past the Link aligner's first tick, which takes the Link session's beat
    session->getBeatClock().set ({ 120.0, 100.0, 0.0 });

    auto* input = OscInput::getInstance();
    EXPECT_EQ (input->getPort(), 3399);
    EXPECT_TRUE (input->isReceiving());

    // A /double reaches the session on the port in use only.
    const auto doubledThrough = [&] (int port) {
        const auto before = session->getBeatClock().getTempo();
        clock.setSeconds (clock.nowSeconds() + 1.0);
        juce::OSCSender osc;
        osc.connect ("127.0.0.1", port);
        osc.send ("/double", (juce::int32) 1);
        const auto changed = runUntil ([&] { return session->getBeatClock().getTempo() != before; }, 500);
        session->getBeatClock().set ({ 120.0, 100.0, 0.0 });
        return changed;
    };

    // The default port gets nothing while 3399 is set.
    EXPECT_FALSE (doubledThrough (3334));
    EXPECT_TRUE (doubledThrough (3399));

    // A broadcast port rebinds at once and is written to the settings file.
    Preferences::getInstance()->getExchange().broadcast (ValueNames::oscInputPort, "3334");
    EXPECT_EQ (input->getPort(), 3334);
    EXPECT_TRUE (input->isReceiving());
    EXPECT_TRUE (doubledThrough (3334));
    EXPECT_FALSE (doubledThrough (3399));
    EXPECT_TRUE (home.settingsFile().loadFileAsString().contains ("name=\"OSC Input Port\" val=\"3334\""));

    // Out of range: the nearest port.
    Preferences::getInstance()->getExchange().broadcast (ValueNames::oscInputPort, "70000");
    // 70000 is above the largest UDP port, 65535.
    EXPECT_EQ (input->getPort(), 65535);
}

TEST_F (SessionFixture, MappedMidiControlsDoubleAndHalveTheTempoThroughTheHoverBarButtons)
{
    start();
    pump (800); // past the Link aligner's first tick, which takes the Link session's beat
    session->getBeatClock().set ({ 120.0, 100.0, 0.0 });

    // DOUBLE is mapped on 50 and HALF on 20, the numbers the note-on and controller messages below
    // use.
    Preferences::getInstance()->getExchange().broadcast (
        ValueNames::midiMapping, MappingDocument::write ({ { "DOUBLE", { true, 1, 50, 127, 0 } }, { "HALF", { false, 1, 20, 127, 0 } } }));
    auto* midi = MidiManager::getInstance();

    struct Case
    {
        juce::MidiMessage message;
        double tempo;
    };
    // From 120: note 50 doubles to 240, controller 20 halves twice to 120 and 60, and note 50 with
    // velocity 1 still doubles, to 120.
    const Case cases[] = {
        { juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 240.0 },
        { juce::MidiMessage::controllerEvent (1, 20, 127), 120.0 },
        { juce::MidiMessage::controllerEvent (1, 20, 127), 60.0 },
        { juce::MidiMessage::noteOn (1, 50, (juce::uint8) 1), 120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.getDescription());
        // Each message comes 1.3 s after the one before.
        clock.setSeconds (clock.nowSeconds() + 1.3);
        midi->handleMessage (c.message);
        // Waits up to 2000 ms; a failure prints the tempo actually reached.
        EXPECT_TRUE (runUntil ([&] { return session->getBeatClock().getTempo() == c.tempo; }, 2000))
            << session->getBeatClock().getTempo();
    }
}

// Inside a host there is no application object: the cross must not stop the
// message loop, which the library shares with its host for good.
TEST_F (SessionFixture, WithoutAnApplicationTheCrossHidesTheWindowAndTheMessageLoopRunsOn)
{
    start();
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr) << "as inside a host";

    auto& window = session->getMainComponent();
    window.setVisible (true);
    // The click goes through the overlay's hover bar, as the user's cross would.
    window.getOverlay().getHoverBar().getQuitButton().triggerClick();
    // Time for any asynchronous quit handling to run before the checks.
    pump (50);

    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    // Neither visible nor on the desktop counts as hidden.
    EXPECT_FALSE (window.isVisible() || window.isOnDesktop());

    auto delivered = false;
    // A message posted after the click must still be delivered, which shows the loop was not
    // stopped.
    juce::MessageManager::callAsync ([&] { delivered = true; });
    pump (50);
    EXPECT_TRUE (delivered) << "the message loop runs on";
}
