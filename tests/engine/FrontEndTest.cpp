/*
 * Checks the tracker's audio front end. It covers band rings sized from the sample rate,
 * wrap-around of the write position, what each band keeps of DC and of cancelling stereo, that
 * input blocks stay unchanged and that unprepared blocks are ignored. It also checks that
 * resampling straight from the ring equals JUCE's interpolator on a copied window, and uses
 * probeRealtime on the audio path. FrontEnd feeds a whole buffer through one tracker in blocks and
 * reads the bands' newest samples back.
 */
#include "Resampling.h"
#include "TrackerBase.h"

#include "RealtimeProbe.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    struct FrontEnd
    {
        TrackerBase tracker { TrackerSettings::createBuiltIn() };

        void feed (const juce::AudioBuffer<float>& buffer, int blockSize = 512)
        {
            // Each slice is copied into its own block so the tracker sees block-sized calls. The
            // last call passes only the n samples left.
            juce::AudioBuffer<float> block (buffer.getNumChannels(), blockSize);

            for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
            {
                const auto n = std::min (blockSize, buffer.getNumSamples() - start);

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    block.copyFrom (c, 0, buffer, c, start, n);

                tracker.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
            }
        }

        // The sample written i samples before the newest (0 = newest).
        float newest (int band, int i) const
        {
            const auto& b = tracker.bands[(size_t) band];
            const auto length = b.getRingLength();
            // The double modulo keeps the index in range when the position minus i is negative.
            // For example, at position 0, i 0 and length 32000, -1 % 32000 is -1, and adding 32000
            // gives 31999.
            return b.sampleAt (((b.getWritePosition() - 1 - i) % length + length) % length);
        }
    };

    juce::AudioBuffer<float> constant (int numChannels, int numSamples, std::initializer_list<float> values)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        auto c = 0;

        // Channel c is filled with the c-th value, so the values are taken one per channel, in
        // order.
        for (auto v : values)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c++), v, numSamples);

        return buffer;
    }
}

TEST (FrontEnd, RingLengthFollowsTheRateAndKeepsContentAtTheSameRate)
{
    struct Case
    {
        double rate;
        int length;
    };

    // The ring holds 32 seconds: 44100 × 32 = 1411200 and 48000 × 32 = 1536000.
    for (auto c : { Case { 44100.0, 1411200 }, Case { 48000.0, 1536000 } })
    {
        FrontEnd f;
        f.tracker.prepareToPlay (512, c.rate);

        for (const auto& band : f.tracker.bands)
            EXPECT_EQ (band.getRingLength(), c.length);

        f.feed (constant (1, 512, { 0.001f }));
        EXPECT_EQ (f.tracker.bands[0].getWritePosition(), 512);
        const auto written = f.tracker.bands[0].sampleAt (100);
        EXPECT_GT (written, 0.0f);

        // Preparing again at the same rate resets the write position to 0 but keeps the samples
        // written.
        f.tracker.prepareToPlay (512, c.rate);
        EXPECT_EQ (f.tracker.bands[0].getWritePosition(), 0);
        EXPECT_EQ (f.tracker.bands[0].sampleAt (100), written) << "same rate keeps the ring";

        f.tracker.prepareToPlay (512, c.rate == 44100.0 ? 48000.0 : 44100.0);
        EXPECT_EQ (f.tracker.bands[0].sampleAt (100), 0.0f) << "a new rate starts a zeroed ring";
    }
}

TEST (FrontEnd, WritePositionWrapsAroundTheRing)
{
    FrontEnd f;
    f.tracker.prepareToPlay (512, 1000.0); // a 32000-sample ring
    // 32700 samples into a 32000-sample ring leave the write position at 700.
    f.feed (constant (2, 32000 + 700, { 0.01f, 0.0f }), 512);
    EXPECT_EQ (f.tracker.bands[0].getWritePosition(), 700);
}

TEST (FrontEnd, SmallDcSettlesInTheLowBandAndVanishesElsewhere)
{
    for (auto dc : { 0.001f, -0.001f })
    {
        FrontEnd f;
        f.tracker.prepareToPlay (512, 44100.0);
        f.feed (constant (1, 44100 * 3, { dc }));

        // The low band settles to the magnitude of the DC, so a negative offset gives the same
        // positive value.
        EXPECT_NEAR (f.newest (TrackerBase::low, 0), std::abs (dc), 1.0e-6f);
        EXPECT_EQ (f.newest (TrackerBase::mid, 0), 0.0f);
        EXPECT_EQ (f.newest (TrackerBase::high, 0), 0.0f);
    }
}

TEST (FrontEnd, OppositeChannelsCancel)
{
    FrontEnd f;
    f.tracker.prepareToPlay (512, 48000.0);

    // Channel 1 is the negation of channel 0, so every band must hold exact zeros for the whole
    // second.
    juce::AudioBuffer<float> buffer (2, 48000);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = noise (random);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, -v);
    }

    f.feed (buffer);

    for (int band = 0; band < 3; ++band)
        for (int i = 0; i < 48000; ++i)
            ASSERT_EQ (f.newest (band, i), 0.0f) << "band " << band << " sample " << i;
}

TEST (FrontEnd, TheBlockIsLeftUnchanged)
{
    FrontEnd f;
    f.tracker.prepareToPlay (512, 48000.0);
    auto buffer = constant (2, 512, { 0.25f, -0.5f });
    f.tracker.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
    EXPECT_EQ (buffer.getSample (0, 511), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 0), -0.5f);
}

TEST (FrontEnd, BlocksBeforePreparingAreIgnored)
{
    FrontEnd f;
    auto buffer = constant (2, 512, { 0.25f, 0.25f });
    f.tracker.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
    // Without prepareToPlay the ring stays empty, and the block is not written anywhere.
    EXPECT_EQ (f.tracker.bands[0].getRingLength(), 0);
}

// Reading the ring in place must give the resampler exactly what a window
// copied out of the ring would, also across the ring's end and when the
// resampler asks for more than the window holds (it then gets silence).
TEST (FrontEnd, InPlaceResamplingMatchesACopiedWindow)
{
    BandChannel band;
    band.setCoefficients (1.0f, 0.0f, 0.0f, 0.0f, 0.0f); // passes |x| through
    band.prepare (1000.0);                               // 32000 samples

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (0.1f, 1.0f);

    LagrangeResampler inPlace;
    juce::LagrangeInterpolator copied;
    std::vector<float> outA, outB, window;

    // (samples to write first, window n, output m): wrapping windows, a full
    // ring, and ratios that shrink so the resampler overreaches the window.
    struct Case
    {
        int write;
        int n;
        int m;
    };
    // The band is never reset, so writes add up across cases. For example, after 31000 + 2000 =
    // 33000 writes the position is 1000, and a 3000-sample window crosses the ring's end.
    const Case cases[] = { { 31000, 4000, 160 }, { 2000, 3000, 120 }, { 32000, 32000, 1280 }, { 500, 2000, 100 }, { 700, 1990, 100 }, { 900, 1000, 100 }, { 100, 2500, 99 } };

    for (const auto& c : cases)
    {
        for (int i = 0; i < c.write; ++i)
            band.processSample (noise (random));

        // Publishes the write position after the writes, so the window below and resampleNewest
        // start from the same newest sample.
        band.publishWritePosition();

        window.clear();
        const auto length = band.getRingLength();

        // The window is built oldest first, from position − n up to position − 1.
        for (int i = c.n; i > 0; --i)
            window.push_back (band.sampleAt (((band.getWritePosition() - i) % length + length) % length));

        window.resize ((size_t) c.n + 64, 0.0f); // what the resampler gets past the window: silence

        // The outputs start with different values, so any output one side leaves unwritten makes
        // the comparison fail.
        outA.assign ((size_t) c.m, -1.0f);
        outB.assign ((size_t) c.m, -2.0f);
        resampleNewest (inPlace, band, c.n, outA.data(), c.m);
        // Both resamplers keep their state from case to case, so the comparison also covers state
        // carried between calls.
        copied.process ((double) c.n / c.m, window.data(), outB.data(), c.m);

        ASSERT_EQ (outA, outB) << "write " << c.write << " n " << c.n << " m " << c.m;
    }
}

TEST (FrontEnd, AudioPathAllocatesNothingLocksNothingAndMakesNoSystemCall)
{
    FrontEnd f;
    f.tracker.prepareToPlay (512, 48000.0);
    juce::AudioBuffer<float> block;

    // The first callable sets up the block and its noise; only the second, the 2000 audio blocks,
    // is expected to be free of allocations, locks and system calls.
    const auto result = probeRealtime ([&] {
        block.setSize (2, 512);
        std::mt19937 random (11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, noise (random));
    }, [&] {
        for (int i = 0; i < 2000; ++i)
            f.tracker.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    });

    EXPECT_EQ (result.allocations, 0);
    EXPECT_EQ (result.locks, 0);
    EXPECT_EQ (result.systemCalls, 0);
    // 2000 × 512 = 1024000 samples is less than the 1536000-sample ring, so no wrap occurs.
    EXPECT_EQ (f.tracker.bands[0].getWritePosition(), (2000 * 512) % 1536000);
}

TEST (FrontEnd, ProbeSeesAllocationsLocksAndSystemCalls)
{
    // The probe itself must be able to fail.
    std::mutex m;
    // The vector allocates, the lock_guard takes the mutex and getppid is a system call, so each
    // count must reach at least one.
    const auto result = probeRealtime ([] {}, [&] {
        std::vector<int> v (100);
        const std::lock_guard<std::mutex> lock (m);
        (void) getppid();
        v[0] = 1;
    });

    EXPECT_GE (result.allocations, 1);
    EXPECT_GE (result.locks, 1);
    EXPECT_GE (result.systemCalls, 1);
}
