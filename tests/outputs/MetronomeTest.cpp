#include "Metronome.h"
#include "RealtimeProbe.h"

#include <OstraAssets.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    /** A metronome driven block by block in simulated time, recording what it plays. */
    struct MetronomeRig
    {
        MetronomeRig (double rate, int samplesPerBlock, BeatClockState beat, double startSeconds,
                      int numChannels = 2, float volume = 1.0f, int latencySamples = 0)
            : sampleRate (rate), blockSize (samplesPerBlock), start (startSeconds), beatClock (beat), block (numChannels, samplesPerBlock)
        {
            metronome.setVolume (volume);
            metronome.setOutputLatency (latencySamples);
            metronome.prepareToPlay (blockSize, sampleRate);
        }

        double timeOfBlock (long index) const { return start + (double) (index * blockSize) / sampleRate; }

        void renderBlocks (long count)
        {
            for (long i = 0; i < count; ++i)
            {
                clock.setSeconds (timeOfBlock (blocksRendered));

                // Stale contents the metronome must overwrite, as a device buffer would hold.
                for (int channel = 0; channel < block.getNumChannels(); ++channel)
                    juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.3f, blockSize);

                metronome.getNextAudioBlock (juce::AudioSourceChannelInfo (block));

                for (int channel = 1; channel < block.getNumChannels(); ++channel)
                    for (int s = 0; s < blockSize; ++s)
                        if (block.getSample (channel, s) != block.getSample (0, s))
                            ++channelMismatches;

                recording.insert (recording.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
                ++blocksRendered;
            }
        }

        void renderUntil (double endSeconds)
        {
            while (timeOfBlock (blocksRendered) < endSeconds)
                renderBlocks (1);
        }

        float blockPeak (long index) const
        {
            float peak = 0.0f;
            for (int s = 0; s < blockSize; ++s)
                peak = std::max (peak, std::abs (recording[(size_t) (index * blockSize + s)]));
            return peak;
        }

        /** Blocks in which a click starts: loud, and far louder than the block before. */
        std::vector<long> onsetBlocks() const
        {
            std::vector<long> onsets;
            for (long i = 0; i < blocksRendered; ++i)
                if (blockPeak (i) > 0.05f && (i == 0 || blockPeak (i) > 3.0f * blockPeak (i - 1)))
                    onsets.push_back (i);
            return onsets;
        }

        std::vector<float> blockSamples (long index) const
        {
            const auto first = recording.begin() + index * blockSize;
            return { first, first + blockSize };
        }

        double sampleRate;
        int blockSize;
        double start;
        BeatClock beatClock;
        ManualClock clock;
        Metronome metronome { beatClock, clock };
        juce::AudioBuffer<float> block;
        std::vector<float> recording;
        long blocksRendered = 0;
        long channelMismatches = 0;
    };

    constexpr BeatClockState at120Bpm { 120.0, 0.0, 0.0 };
}

TEST (ClickAsset, IsAShortMono44kRecordingCentredNear1100Hz)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
        new juce::MemoryInputStream (OstraAssets::Click_wav, (size_t) OstraAssets::Click_wavSize, false), true));

    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 44100.0);
    ASSERT_EQ (reader->lengthInSamples, 5090);

    juce::AudioBuffer<float> click (1, 5090);
    ASSERT_TRUE (reader->read (&click, 0, 5090, 0, true, false));

    const auto magnitudeAt = [&] (double hz) {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < click.getNumSamples(); ++n)
        {
            const auto w = juce::MathConstants<double>::twoPi * hz * n / 44100.0;
            re += click.getSample (0, n) * std::cos (w);
            im += click.getSample (0, n) * std::sin (w);
        }
        return std::hypot (re, im);
    };

    const auto main = magnitudeAt (1100.0);
    for (auto other : { 200.0, 550.0, 800.0, 1400.0, 2200.0, 3300.0, 5000.0 })
        EXPECT_GT (main, 5.0 * magnitudeAt (other)) << other << " Hz";

    // Percussive: loud at once, gone well before the end.
    EXPECT_GT (click.getMagnitude (0, 0, 441), 0.3f);
    EXPECT_LT (click.getMagnitude (0, 4410, 680), 0.01f);
}

struct OnsetCase
{
    double sampleRate;
    int blockSize;
    int latencySamples;
    int numChannels;
    double offsetMs;
};

void PrintTo (const OnsetCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << c.blockSize << "-sample blocks, latency " << c.latencySamples << ", "
        << c.numChannels << " channels, offset " << c.offsetMs << " ms";
}

class MetronomeOnsets : public ::testing::TestWithParam<OnsetCase>
{};

// At 120 BPM from time 0 beats fall at 0, 0.5 and 1.0 s. Sample i is heard at
// i / rate + latency, so the click for beat T (moved by the offset) starts at
// sample (T + offset - latency) * rate, whatever the block size, and nowhere else.
TEST_P (MetronomeOnsets, ClickStartsOnItsBeatsOwnSample)
{
    const auto& c = GetParam();
    MetronomeRig rig (c.sampleRate, c.blockSize, at120Bpm, 0.0, c.numChannels, 1.0f, c.latencySamples);
    rig.metronome.setOffsetMs (c.offsetMs);

    rig.renderUntil (1.3);
    EXPECT_EQ (rig.channelMismatches, 0) << "every output channel carries the click";

    // The click as it sounds from its start: a metronome without latency or
    // offset plays its first beat's from sample 0.
    MetronomeRig reference (c.sampleRate, 64, at120Bpm, 0.0, 1);
    reference.renderUntil (0.1);
    const std::vector<float> click (reference.recording.begin(), reference.recording.begin() + 2000);
    const auto& x = rig.recording;

    for (const auto beat : { 0.5, 1.0 })
    {
        const auto expected = (long) std::lround ((beat + c.offsetMs / 1000.0) * c.sampleRate) - c.latencySamples;
        ASSERT_LT (expected + 2000, (long) x.size());

        // Within a sample of exact: clock time is a double sum of block lengths.
        auto found = -1L;

        for (long s = expected - 1; s <= expected + 1 && found < 0; ++s)
            if (std::equal (click.begin(), click.end(), x.begin() + s))
                found = s;

        EXPECT_NE (found, -1L) << "no click at sample " << expected << " for the beat at " << beat << " s";
        EXPECT_EQ (*std::max_element (x.begin() + expected - 400, x.begin() + expected - 1,
                                      [] (float a, float b) { return std::abs (a) < std::abs (b); }),
                   0.0f)
            << "silence before the beat at " << beat << " s";
    }
}

INSTANTIATE_TEST_SUITE_P (LatencyRatesAndOffsets, MetronomeOnsets,
                          ::testing::Values (OnsetCase { 48000.0, 64, 480, 2, 0.0 }, OnsetCase { 48000.0, 512, 0, 2, 0.0 },
                                             OnsetCase { 44100.0, 128, 441, 4, 0.0 }, OnsetCase { 44100.0, 1024, 0, 1, 0.0 },
                                             OnsetCase { 48000.0, 512, 0, 2, 120.0 }, OnsetCase { 48000.0, 256, 480, 2, -60.0 }));

TEST (Metronome, AClickOnTheFirstSampleOfABlockStartsThere)
{
    MetronomeRig rig (48000.0, 256, at120Bpm, 0.0);
    rig.renderBlocks (2);

    const auto click = rig.blockSamples (0);
    const auto firstSound = std::find_if (click.begin(), click.end(), [] (float x) { return x != 0.0f; });
    EXPECT_LT (firstSound - click.begin(), 4);
    EXPECT_GT (rig.blockPeak (0), 0.3f);
}

class MetronomeRates : public ::testing::TestWithParam<double>
{};

// The recording is 5090 frames of a 1.1 kHz tone at 44.1 kHz; played at the
// device rate it must keep both its length in time and its pitch.
TEST_P (MetronomeRates, ClickIsResampledToTheDeviceRate)
{
    const auto rate = GetParam();
    MetronomeRig rig (rate, 256, at120Bpm, 0.0);
    rig.renderUntil (0.3);

    const auto& x = rig.recording;
    const auto lastSound = std::find_if (x.rbegin(), x.rend(), [] (float v) { return v != 0.0f; });
    const auto soundingSamples = (double) (x.rend() - lastSound);
    const auto expectedSamples = 5090.0 * rate / 44100.0;

    EXPECT_NEAR (soundingSamples, expectedSamples, expectedSamples * 0.01);

    // Pitch from zero crossings over the loud first 40 ms.
    const auto window = (size_t) (0.04 * rate);
    int crossings = 0;
    for (size_t i = 1; i < window; ++i)
        if ((x[i - 1] < 0.0f) != (x[i] < 0.0f))
            ++crossings;

    EXPECT_NEAR (crossings / 2.0 / 0.04, 1100.0, 30.0);
}

INSTANTIATE_TEST_SUITE_P (DeviceRates, MetronomeRates, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0));

class MetronomeVolume : public ::testing::TestWithParam<float>
{};

TEST_P (MetronomeVolume, VolumeScalesTheClickLinearly)
{
    const auto volume = GetParam();
    MetronomeRig reference (48000.0, 256, at120Bpm, 0.0);
    MetronomeRig scaled (48000.0, 256, at120Bpm, 0.0, 2, volume);
    reference.renderUntil (1.2);
    scaled.renderUntil (1.2);

    ASSERT_EQ (scaled.recording.size(), reference.recording.size());
    ASSERT_GT (reference.blockPeak (0), 0.3f);

    long wrong = 0;
    for (size_t i = 0; i < reference.recording.size(); ++i)
        if (std::abs (scaled.recording[i] - volume * reference.recording[i]) > 1.0e-6f)
            ++wrong;

    EXPECT_EQ (wrong, 0);
}

INSTANTIATE_TEST_SUITE_P (Volumes, MetronomeVolume, ::testing::Values (0.0f, 0.25f, 0.5f, 1.0f));

TEST (Metronome, SilentWithoutAVolumeAndBeforeBeingPrepared)
{
    BeatClock beatClock;
    ManualClock clock;
    Metronome metronome (beatClock, clock);
    juce::AudioBuffer<float> block (2, 128);

    block.applyGain (0.0f);
    block.setSample (0, 0, 0.5f);
    metronome.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    EXPECT_EQ (block.getMagnitude (0, 128), 0.0f) << "unprepared";

    metronome.prepareToPlay (128, 48000.0);
    metronome.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    EXPECT_EQ (block.getMagnitude (0, 128), 0.0f) << "volume 0 at construction";
}

struct NegativeCase
{
    double startSeconds; // the clock's reference time is 10 s
    long expectedSecondOnset;
};

void PrintTo (const NegativeCase& c, std::ostream* os) { *os << "start at " << c.startSeconds << " s"; }

class MetronomeBeforeReference : public ::testing::TestWithParam<NegativeCase>
{};

// Before the reference time the beat count is negative and its remainder keeps
// the sign, so the phase is negative: the first block clicks wherever it falls,
// and beat 0 gives no click because the phase never passed 0.5 before it. Beat
// 1 (10.5 s) clicks in the 10 ms block that holds it.
TEST_P (MetronomeBeforeReference, NegativePhaseCountsAsFirstHalf)
{
    const auto& c = GetParam();
    MetronomeRig rig (48000.0, 480, { 120.0, 10.0, 0.0 }, c.startSeconds);
    rig.renderUntil (10.9);

    EXPECT_EQ (rig.onsetBlocks(), (std::vector<long> { 0, c.expectedSecondOnset }));
}

INSTANTIATE_TEST_SUITE_P (StartPositions, MetronomeBeforeReference, ::testing::Values (NegativeCase { 9.603, 89 },    // beat -0.794
                                                                                       NegativeCase { 9.853, 64 },    // beat -0.294, late in its beat, still clicks
                                                                                       NegativeCase { 8.703, 179 })); // beat -2.594: silent through beats -2, -1 and 0

struct ResyncCase
{
    double beatsAfterResync;
    std::vector<long> expectedOnsets;
};

void PrintTo (const ResyncCase& c, std::ostream* os) { *os << "resync to beat " << c.beatsAfterResync; }

class MetronomeResync : public ::testing::TestWithParam<ResyncCase>
{};

// Blocks of 10 ms from 3 ms; the click of beat 0 is latched when, before block
// 10 (at 0.103 s), the clock jumps to a new beat position. A click starts in
// the block that holds its beat.
TEST_P (MetronomeResync, OnlyABlockInTheSecondHalfReArmsTheClick)
{
    const auto& c = GetParam();
    MetronomeRig rig (48000.0, 480, at120Bpm, 0.003);

    rig.renderBlocks (10);
    rig.beatClock.setBeatAt (c.beatsAfterResync, rig.timeOfBlock (10));
    rig.renderBlocks (50);

    EXPECT_EQ (rig.onsetBlocks(), c.expectedOnsets);
}

INSTANTIATE_TEST_SUITE_P (Jumps, MetronomeResync, ::testing::Values (ResyncCase { 1.21, { 0, 49 } },   // first half to first half: beat 1 stays silent, beat 2 at 0.498 s
                                                                     ResyncCase { 0.05, { 0, 57 } },   // back into beat 0: no second click for it; beat 1 at 0.578 s
                                                                     ResyncCase { 1.71, { 0, 24 } })); // into a second half: re-armed, beat 2 at 0.248 s

struct TempoCase
{
    double bpm;
    size_t expectedClicks;
    bool cutsTheClick;
};

void PrintTo (const TempoCase& c, std::ostream* os) { *os << c.bpm << " BPM"; }

class MetronomeFastTempo : public ::testing::TestWithParam<TempoCase>
{};

// Above about 520 BPM a beat is shorter than the 115 ms click: each beat cuts
// the click still sounding and starts it again from its beginning.
TEST_P (MetronomeFastTempo, EveryBeatRestartsTheClickFromItsStart)
{
    const auto& c = GetParam();
    MetronomeRig rig (48000.0, 256, { c.bpm, 0.0, 0.0 }, 0.001);
    rig.renderUntil (0.951);

    // Beat k falls at k beat lengths, 48 samples (1 ms) before the recording
    // starts for beat 0, whose click therefore starts at once; it sounds
    // alone until beat 1's starts.
    const auto beatSamples = 60.0 / c.bpm * 48000.0;
    const auto& x = rig.recording;
    const std::vector<float> click (x.begin(), x.begin() + (long) beatSamples - 100);
    size_t clicks = 1;

    for (int k = 1;; ++k)
    {
        const auto start = (long) std::lround (k * beatSamples) - 48;

        if (start + 2 >= (long) x.size())
            break;

        ++clicks;

        // Within a sample of exact: clock time is a double sum of block lengths.
        auto found = -1L;

        for (auto at = start - 1; at <= start + 1 && found < 0; ++at)
        {
            const auto length = std::min ((long) click.size(), (long) x.size() - at);

            if (std::equal (click.begin(), click.begin() + length, x.begin() + at))
                found = at;
        }

        ASSERT_NE (found, -1L) << "click " << k << " not at sample " << start;
        EXPECT_EQ (x[(size_t) found - 1] != 0.0f, c.cutsTheClick) << "click " << k;
    }

    EXPECT_EQ (clicks, c.expectedClicks);
}

INSTANTIATE_TEST_SUITE_P (Tempos, MetronomeFastTempo, ::testing::Values (TempoCase { 600.0, 10, true },   // 100 ms beats
                                                                         TempoCase { 400.0, 7, false })); // 150 ms beats: the click ends first

TEST (MetronomeRealtime, RenderingAllocatesNothingLocksNothingAndMakesNoSystemCall)
{
    // Ten seconds of blocks: clicks start, play out, get cut at 600 BPM, and a
    // volume change and a tempo change arrive in between.
    MetronomeRig rig (48000.0, 256, { 600.0, 0.0, 0.0 }, 0.0);
    rig.recording.reserve (48000 * 11);

    const auto result = probeRealtime ([] {}, [&] {
        rig.renderBlocks (900);
        rig.metronome.setVolume (0.5f);
        rig.renderBlocks (900);
    });

    EXPECT_EQ (result.allocations, 0);
    EXPECT_EQ (result.locks, 0);
    EXPECT_EQ (result.systemCalls, 0);
    EXPECT_GE (rig.onsetBlocks().size(), 40u) << "the probe must have seen clicks start";
}

TEST (MetronomeRealtime, TheRealClockIsReadWithoutASystemCall)
{
    BeatClock beatClock;
    Metronome metronome (beatClock, MonotonicClock::instance());
    metronome.setVolume (1.0f);
    metronome.prepareToPlay (256, 48000.0);
    juce::AudioBuffer<float> block (2, 256);

    const auto result = probeRealtime ([] {}, [&] {
        for (int i = 0; i < 100; ++i)
            metronome.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    });

    EXPECT_EQ (result.allocations, 0);
    EXPECT_EQ (result.locks, 0);
    EXPECT_EQ (result.systemCalls, 0);
}
