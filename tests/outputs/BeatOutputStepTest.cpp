#include "MappingDocument.h"
#include "FakeMidiDevices.h"

#include "BeatOutputStep.h"
#include "MidiManager.h"

#include <gtest/gtest.h>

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
