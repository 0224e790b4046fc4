#include "MappingDocument.h"
#include "FakeMidiDevices.h"

#include "BeatOutputStep.h"
#include "MidiManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    struct Frame
    {
        double time;
        int artNet;     // the beat channel's value sent, -1 for none
        int bar;        // the bar channel's value sent, -1 for none
        Bytes feedback; // what the TAP light got
    };

    struct BeatOutputStepTest : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        std::shared_ptr<FakeMidiDevices::State> state = std::make_shared<FakeMidiDevices::State>();
        ValueExchange exchange;
        BeatClock beatClock { BeatClockState { 120.0, 0.0, 0.0 } };
        std::vector<int> artNet, bars;
        std::unique_ptr<BeatOutputStep> step;
        MidiManager* manager = nullptr;

        void SetUp() override
        {
            state->outputs = { juce::MidiDeviceInfo ("Pad", "pad"), juce::MidiDeviceInfo ("Clock", "clock") };
            MidiManager::setBackendFactory ([this] { return std::make_unique<FakeMidiDevices> (state); });
            manager = MidiManager::getInstance();
            exchange.join (*manager);
            makeStep();
        }

        // A step whose Art-Net output records what it sends in artNet and bars.
        void makeStep()
        {
            step = std::make_unique<BeatOutputStep> (beatClock, &exchange, [this] (juce::uint8 beat, juce::uint8 bar) {
                artNet.push_back (beat);
                bars.push_back (bar);
            });
        }

        void TearDown() override
        {
            step.reset();
            MidiManager::deleteInstance();
            MidiManager::setBackendFactory ([] { return MidiDeviceBackend::createDefault(); });
        }

        void mapTap()
        {
            exchange.broadcast (ValueNames::midiMapping,
                                MappingDocument::write ({ { "TAP", { true, 1, 36, 127, 0 } } }));
        }

        // Runs 33 ms frames from `from` for `seconds` of simulated time.
        std::vector<Frame> run (double from, double seconds)
        {
            std::vector<Frame> frames;

            for (int i = 0; i * 0.033 < seconds; ++i)
            {
                const auto t = from + i * 0.033;
                artNet.clear();
                bars.clear();
                step->step (t, manager);

                Bytes feedback;

                for (auto& s : state->takeSent())
                    if (s.device == "pad")
                        feedback.insert (feedback.end(), s.bytes.begin(), s.bytes.end());

                frames.push_back ({ t, artNet.size() == 1 ? artNet[0] : -1, bars.size() == 1 ? bars[0] : -1, feedback });
                EXPECT_EQ (artNet.size(), 1u) << "one Art-Net packet per frame";
            }

            return frames;
        }
    };
}

TEST_F (BeatOutputStepTest, EachBeatGivesOneOnFrameAndOffFramesUntilTheNext)
{
    mapTap();
    ASSERT_TRUE (manager->openOutput ("pad"));
    state->takeSent();

    const auto frames = run (0.0, 10.0);
    std::vector<int> offRun;
    int ons = 0, offsSinceOn = -1;

    for (const auto& f : frames)
    {
        const auto beat = (int) beatClock.beatsAt (f.time);

        if (f.artNet == 255)
        {
            EXPECT_EQ (f.feedback, (Bytes { 0x90, 36, 127 })) << f.time;

            if (offsSinceOn >= 0)
                offRun.push_back (offsSinceOn);

            ++ons;
            offsSinceOn = 0;
            EXPECT_LT (f.time - beat * 0.5, 0.033) << "the first frame of beat " << beat;
            EXPECT_EQ (f.bar, beat % 4 == 0 ? 255 : 0) << "beat " << beat << " of a bar of four";
        }
        else
        {
            EXPECT_EQ (f.artNet, 0);
            EXPECT_EQ (f.bar, 0) << f.time;
            EXPECT_EQ (f.feedback, (Bytes { 0x90, 36, 0 })) << f.time;

            if (offsSinceOn >= 0)
                ++offsSinceOn;
        }
    }

    // Beats 1 to 19 start within 10 s (beat 0 is where the step starts).
    EXPECT_EQ (ons, 19);

    for (auto n : offRun)
        EXPECT_TRUE (n == 14 || n == 15) << n;
}

TEST_F (BeatOutputStepTest, SettingOffStopsTheLightButNotArtNetOrTheClock)
{
    mapTap();
    ASSERT_TRUE (manager->openOutput ("pad"));
    ASSERT_TRUE (manager->openClockOutput ("clock"));
    state->takeSent();

    exchange.broadcast (ValueNames::sendBeatOverMidi, "0"); // as the store replays it
    EXPECT_FALSE (step->getSendBeatOverMidi());
    beatClock.setTempo (150.0, 0.0);

    int ons = 0;

    for (const auto& f : run (0.0, 2.0))
    {
        EXPECT_TRUE (f.feedback.empty()) << f.time;
        ons += f.artNet == 255;
    }

    EXPECT_EQ (ons, 4);
    EXPECT_NEAR (manager->clock()->getTickIntervalMs(), 60.0 / 150.0 * 1000.0 / 24.0, 1e-9);

    exchange.broadcast (ValueNames::sendBeatOverMidi, true);
    EXPECT_FALSE (run (2.0, 0.1).front().feedback.empty());
}

TEST_F (BeatOutputStepTest, NoMidiWithoutATapMappingOrAnOutput)
{
    // An output but no TAP mapping.
    exchange.broadcast (ValueNames::midiMapping, MappingDocument::write ({ { "RESYNC", { true, 1, 37, 127, 0 } } }));
    ASSERT_TRUE (manager->openOutput ("pad"));
    state->takeSent();

    for (const auto& f : run (0.0, 1.5))
        EXPECT_TRUE (f.feedback.empty());

    // A TAP mapping but no output.
    mapTap();
    manager->closeOutput();

    for (const auto& f : run (1.5, 1.5))
        EXPECT_TRUE (f.feedback.empty());
}

TEST_F (BeatOutputStepTest, TheClockTakesANewTempoOnlyAtTheNextBeat)
{
    ASSERT_TRUE (manager->openClockOutput ("clock"));
    auto* clock = manager->clock();
    const auto initial = clock->getTickIntervalMs();

    run (0.0, 0.4); // within beat 0: no new beat, the clock keeps 110 BPM
    EXPECT_EQ (clock->getTickIntervalMs(), initial);

    run (0.4, 0.2); // beat 1 starts at 0.5 s
    EXPECT_NEAR (clock->getTickIntervalMs(), 60.0 / 120.0 * 1000.0 / 24.0, 1e-9);

    beatClock.setTempo (90.0, 0.6);
    run (0.6, 0.2); // the rest of beat 1
    EXPECT_NEAR (clock->getTickIntervalMs(), 60.0 / 120.0 * 1000.0 / 24.0, 1e-9);

    run (0.8, 0.5); // beat 2 starts at 0.6 + (2 − 1.2) × 60 / 90 ≈ 1.133 s
    EXPECT_NEAR (clock->getTickIntervalMs(), 60.0 / 90.0 * 1000.0 / 24.0, 1e-9);
}

TEST_F (BeatOutputStepTest, CrossingBeatZeroFromBelowIsNoNewBeat)
{
    beatClock.set ({ 120.0, 10.0, 0.0 }); // beat 0 at 10 s

    int ons = 0;
    double firstOn = 0;

    for (const auto& f : run (9.55, 1.5)) // beats −0.9 to 2.1
    {
        if (f.artNet == 255 && ons++ == 0)
            firstOn = f.time;
    }

    EXPECT_EQ (ons, 2); // beats 1 and 2 only
    EXPECT_GE (firstOn, 10.5);
    EXPECT_LT (firstOn, 10.5 + 0.033);
}

TEST_F (BeatOutputStepTest, BarsStartAtEveryFourthBeatOnBothSidesOfBeatZero)
{
    EXPECT_EQ (step->getBeatsPerBar(), 4);

    const std::pair<int, int> cases[] = { { -9, 3 }, { -5, 3 }, { -4, 0 }, { -1, 3 }, { 0, 0 }, { 1, 1 }, { 3, 3 }, { 4, 0 }, { 7, 3 }, { 400001, 1 } };

    for (auto [beat, inBar] : cases)
        EXPECT_EQ (step->beatInBar (beat), inBar) << "beat " << beat;
}

// The Art-Net bar channel and the OSC bar follow the clock's bar length.
TEST_F (BeatOutputStepTest, BarsOfThreeFollowTheClocksBeatsPerBar)
{
    beatClock.setBeatsPerBar (3);
    EXPECT_EQ (step->getBeatsPerBar(), 3);

    const std::pair<int, int> cases[] = { { -4, 2 }, { -3, 0 }, { -1, 2 }, { 0, 0 }, { 2, 2 }, { 3, 0 }, { 7, 1 } };

    for (auto [beat, inBar] : cases)
        EXPECT_EQ (step->beatInBar (beat), inBar) << "beat " << beat;
}

namespace
{
    struct Packet
    {
        double time;
        int beat, bar;
        bool operator== (const Packet& o) const { return beat == o.beat && bar == o.bar; }
    };

    struct Light
    {
        double time;
        Bytes bytes;
    };

    struct Timeline
    {
        std::vector<Packet> packets;
        std::vector<Light> lights;
    };
}

// As the beat thread runs it, in simulated time: the scheduler is processed
// at each time it asks for, the frames every 33 ms, whichever comes first.
TEST_F (BeatOutputStepTest, FromTheBeatThreadEachBeatLeavesAtItsTimeWithTheSamePacketsAsTheFrames)
{
    mapTap();
    ASSERT_TRUE (manager->openOutput ("pad"));
    state->takeSent();
    beatClock.setTempo (137.0, 0.0); // beats that fall anywhere between frames

    const auto runTimeline = [&] (bool fromThread, double dmxOffsetMs) {
        exchange.broadcast (ValueNames::dmxOffset, dmxOffsetMs);
        step->setStepFiresBeats (! fromThread);

        Timeline out;
        auto nextDue = step->getScheduler().process (0.0);
        int frame = 0;

        const auto record = [&] (double t) {
            for (size_t i = 0; i < artNet.size(); ++i)
                out.packets.push_back ({ t, artNet[i], bars[i] });

            for (auto& s : state->takeSent())
                if (s.device == "pad")
                    out.lights.push_back ({ t, s.bytes });

            artNet.clear();
            bars.clear();
        };

        while (frame * 0.033 < 8.0)
        {
            if (fromThread && nextDue < frame * 0.033)
            {
                const auto t = nextDue;
                nextDue = step->getScheduler().process (t);
                record (t);
                continue;
            }

            const auto t = frame++ * 0.033;
            step->step (t, manager);
            record (t);
        }

        return out;
    };

    // Frame by frame, as before the thread: 255 in the first frame of each beat.
    const auto frames = runTimeline (false, 0.0);
    makeStep();
    const auto threaded = runTimeline (true, 0.0);

    // One packet per frame either way, with the same values in the same order.
    ASSERT_EQ (frames.packets.size(), 243u);
    ASSERT_EQ (threaded.packets.size(), frames.packets.size());
    EXPECT_TRUE (threaded.packets == frames.packets);
    ASSERT_EQ (threaded.lights.size(), frames.lights.size());

    int beats = 0;
    const auto beatLength = 60.0 / 137.0;

    for (size_t i = 0; i < threaded.packets.size(); ++i)
    {
        const auto& p = threaded.packets[i];
        EXPECT_EQ (threaded.lights[i].bytes, frames.lights[i].bytes) << i;

        if (p.beat != 255)
            continue;

        // The beat's packet (and light) at its beat, not at the next frame.
        ++beats;
        const auto beat = std::lround (p.time / beatLength);
        EXPECT_NEAR (p.time, (double) beat * beatLength, 1.0e-5) << "packet " << i;
        EXPECT_NEAR (threaded.lights[i].time, (double) beat * beatLength, 1.0e-5);
        EXPECT_EQ (p.bar, beat % 4 == 0 ? 255 : 0);
        EXPECT_GE (frames.packets[i].time, p.time);
        EXPECT_LT (frames.packets[i].time - p.time, 0.033);
    }

    EXPECT_EQ (beats, 18); // beats 1 to 18 in 8 s at 137 BPM

    // With a DMX offset of 25 ms only the beat packets move; the light stays on the beat.
    makeStep();
    const auto moved = runTimeline (true, 25.0);
    int movedBeats = 0;

    for (const auto& p : moved.packets)
    {
        if (p.beat == 255)
        {
            ++movedBeats;
            const auto beat = std::lround ((p.time - 0.025) / beatLength);
            EXPECT_NEAR (p.time, (double) beat * beatLength + 0.025, 1.0e-5);
        }
    }

    EXPECT_EQ (movedBeats, 18);
    EXPECT_EQ (moved.packets.size(), frames.packets.size());

    for (const auto& l : moved.lights)
    {
        if (l.bytes == Bytes { 0x90, 36, 127 })
        {
            EXPECT_NEAR (l.time, (double) std::lround (l.time / beatLength) * beatLength, 1.0e-5);
        }
    }
}

// The real thread on the real clock: every beat's packet leaves once, in order, and none waits for a frame.
TEST_F (BeatOutputStepTest, TheBeatThreadSendsEachBeatOnceWithoutFrames)
{
    std::mutex lock;
    std::vector<std::pair<double, int>> sent;

    step = std::make_unique<BeatOutputStep> (beatClock, &exchange, [&] (juce::uint8 beat, juce::uint8) {
        const std::lock_guard<std::mutex> guard (lock);
        sent.push_back ({ MonotonicClock::instance().exactSeconds(), beat });
    });

    const auto start = MonotonicClock::instance().exactSeconds();
    beatClock.set ({ 240.0, start + 0.05, 0.0 }); // a beat every 250 ms from 50 ms on
    step->startBeatThread (MonotonicClock::instance());
    juce::Thread::sleep (1100);
    step->stopBeatThread();

    const std::lock_guard<std::mutex> guard (lock);
    ASSERT_GE (sent.size(), 2u);
    ASSERT_LE (sent.size(), 5u);
    double lastBeat = 0.0;

    // Only beats (no frame ran), never before its beat and none twice; how
    // soon after it is for the measurement, not for a test on a busy machine.
    for (const auto& [time, value] : sent)
    {
        EXPECT_EQ (value, 255);
        const auto beat = std::floor ((time - start - 0.05) / 0.25 + 1.0e-5);
        EXPECT_GE (beat, lastBeat + 1.0);
        lastBeat = beat;
    }
}

// The program's frames read a clock that counts whole milliseconds, so the
// frame right after a beat can read a time just before it: it must still see
// the beat as sent and leave it on until the next frame, with or without a
// DMX offset, for the Art-Net packet and for the TAP light.
TEST_F (BeatOutputStepTest, AFrameReadingATimeJustBeforeASentBeatLeavesTheBeatOn)
{
    mapTap();
    ASSERT_TRUE (manager->openOutput ("pad"));
    beatClock.setTempo (137.0, 0.0); // beats that fall anywhere within a millisecond
    const Bytes lightOn { 0x90, 36, 127 }, lightOff { 0x90, 36, 0 };

    for (const auto dmxOffsetMs : { 0.0, 25.0, -40.0 })
    {
        makeStep();
        step->setStepFiresBeats (false);
        exchange.broadcast (ValueNames::dmxOffset, dmxOffsetMs);
        auto due = step->getScheduler().process (0.0);
        step->step (0.0, manager); // the light's message and port, for the thread
        state->takeSent();
        int framesBeforeASentBeat = 0;

        while (due < 8.0)
        {
            // The beat thread fires what is due at its exact time ...
            const auto fired = due;
            artNet.clear();
            due = step->getScheduler().process (fired);
            const auto dmxFired = artNet == std::vector<int> { 255 };
            const auto sent = state->takeSent();
            const auto lightFired = sent.size() == 1 && sent[0].bytes == lightOn;

            // ... and a frame half a millisecond later reads its time rounded down to the millisecond.
            const auto frameTime = std::floor ((fired + 0.0005) * 1000.0) / 1000.0;
            framesBeforeASentBeat += frameTime < fired && (dmxFired || lightFired);
            artNet.clear();
            step->step (frameTime, manager);

            const auto where = "DMX offset " + std::to_string (dmxOffsetMs) + " ms, fired at "
                               + std::to_string (fired) + " s, frame at " + std::to_string (frameTime) + " s";
            EXPECT_EQ (artNet, dmxFired ? std::vector<int> {} : std::vector<int> { 0 }) << where;

            Bytes light;

            for (const auto& s : state->takeSent())
                if (s.device == "pad")
                    light.insert (light.end(), s.bytes.begin(), s.bytes.end());

            EXPECT_EQ (light, lightFired ? Bytes {} : lightOff) << where;
        }

        // Beats whose frame read a time before them: the case this is about.
        EXPECT_GE (framesBeforeASentBeat, 5) << "DMX offset " << dmxOffsetMs;
    }
}

// A JACK port places what it is sent a period later, so the light leaves that
// much ahead of its beat plus "MIDI Feedback Offset" and sits in the output at
// that time; the offset as set, and the other outputs, stay as they were.
TEST_F (BeatOutputStepTest, TheLightLeavesAheadByItsPortsPlacementDelay)
{
    mapTap();
    state->placementDelaySeconds = 0.00533;
    ASSERT_TRUE (manager->openOutput ("pad"));
    beatClock.setTempo (137.0, 0.0);
    const auto beatLength = 60.0 / 137.0;

    for (const auto offsetMs : { 0.0, 25.0, -40.0 })
    {
        makeStep();
        step->setStepFiresBeats (false);
        exchange.broadcast (ValueNames::midiFeedbackOffset, offsetMs);
        step->step (0.0, manager); // finds the port and its delay
        EXPECT_EQ (step->getOffsetMs (ValueNames::midiFeedbackOffset), offsetMs);
        state->takeSent();
        artNet.clear();

        std::vector<double> lights, beats;

        for (auto due = step->getScheduler().process (0.0); due < 4.7;)
        {
            const auto t = due;
            due = step->getScheduler().process (t);

            for (const auto& s : state->takeSent())
                if (s.bytes == Bytes { 0x90, 36, 127 })
                    lights.push_back (t);

            if (std::count (artNet.begin(), artNet.end(), 255) > 0)
                beats.push_back (t);

            artNet.clear();
        }

        ASSERT_EQ (lights.size(), 10u) << offsetMs;
        ASSERT_EQ (beats.size(), 10u) << offsetMs;

        for (size_t i = 0; i < lights.size(); ++i)
        {
            const auto beat = (double) (i + 1) * beatLength;
            EXPECT_NEAR (lights[i], beat + offsetMs / 1000.0 - 0.00533, 1.0e-5) << "offset " << offsetMs << ", beat " << i + 1;
            EXPECT_NEAR (beats[i], beat, 1.0e-5) << "the DMX beat stays on its beat";
        }
    }
}
