/*
 * Tests how TempoTracker and OnsetTracker size their analysis windows and what they report for
 * synthetic bursts. RawBand feeds a BandChannel with rectangular bursts at a fixed period and then
 * publishes its write position; each test then builds a tracker from the built-in settings and
 * calls analyse on that band. The WindowGeometry tests call windowFor directly and compare its
 * fields with tables of expected counts.
 */
#include "OnsetTracker.h"
#include "TempoTracker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Built once and shared by every test; each case reads its tracker settings from it.
    const auto settings = TrackerSettings::createBuiltIn();

    // A band whose ring holds the input itself: unit gain, no filtering.
    struct RawBand
    {
        BandChannel band;

        explicit RawBand (double rate)
        {
            band.setCoefficients (1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            band.prepare (rate);
        }

        // numSamples samples of bursts (burstLength samples at `level`) that
        // start at every offset in `offsets` plus every multiple of `period`.
        void feedBursts (int numSamples, double period, std::initializer_list<double> offsets, int burstLength, float level = 1.0f)
        {
            std::vector<float> x ((size_t) numSamples, 0.0f);

            // Each burst start is rounded on its own, so a fractional period drifts by no more
            // than one sample. For example, 44100 * 60 / 115 is about 23008.7 samples. Indexes
            // past the end are dropped. An empty offsets list or a zero burstLength leaves all
            // zeros, which is how the silence tests are built.
            for (double start = 0.0; start < numSamples; start += period)
                for (auto offset : offsets)
                    for (int i = 0; i < burstLength; ++i)
                        if (const auto index = (size_t) std::lround (start + offset) + (size_t) i; index < x.size())
                            x[index] = level;

            for (auto v : x)
                band.processSample (v);

            // Called once, after the whole signal has been processed.
            band.publishWritePosition();
        }
    };
}

TEST (TempoTracker, WindowGeometry)
{
    struct Case
    {
        const TempoTrackerSettings* s;
        double rate, tempo;
        int n, M, centre, L, first;
    };

    // In every row first is centre minus half of L, rounded down; for example 440 − 165 / 2 = 440
    // − 82 = 358. At 44100 Hz and 120 BPM a beat is 22050 samples, so n = 176400 spans eight
    // beats.
    const Case cases[] = {
        { settings->lowTempoTracker.get(), 44100.0, 120.0, 176400, 1760, 880, 264, 748 },
        { settings->lowTempoTracker2.get(), 44100.0, 120.0, 352800, 3520, 1760, 264, 1628 },
        { settings->midTempoTracker.get(), 44100.0, 120.0, 176400, 1760, 880, 352, 704 },
        { settings->highTempoTracker.get(), 44100.0, 120.0, 88200, 880, 440, 165, 358 },
        // 412.5 rounds to even: the centre is 412.
        { settings->highTempoTracker.get(), 48000.0, 128.0, 90000, 825, 412, 155, 335 },
    };

    for (const auto& c : cases)
    {
        const auto w = TempoTracker::windowFor (*c.s, c.rate, c.tempo);
        EXPECT_EQ (w.n, c.n);
        EXPECT_EQ (w.M, c.M);
        EXPECT_EQ (w.centre, c.centre);
        EXPECT_EQ (w.L, c.L);
        EXPECT_EQ (w.first, c.first);
    }
}

TEST (TempoTracker, FindsAPulseTrainNearTheClockTempo)
{
    struct Case
    {
        double trueTempo;
        double clockTempo;
    };

    for (auto c : { Case { 120.0, 120.0 }, Case { 126.0, 120.0 }, Case { 115.0, 120.0 } })
    {
        RawBand raw (44100.0);
        // Twenty seconds of 200-sample bursts, one per true beat. The clock tempo sits up to 6 BPM
        // away, and the estimate must still land within 0.6 BPM of the true tempo.
        raw.feedBursts (44100 * 20, 44100.0 * 60.0 / c.trueTempo, { 0.0 }, 200);

        TempoTracker tracker (settings->lowTempoTracker);
        const auto estimate = tracker.analyse (raw.band, 44100.0, c.clockTempo);

        EXPECT_NEAR (estimate.tempo, c.trueTempo, 0.6) << c.trueTempo;
        EXPECT_GT (estimate.confidence, 0.3) << c.trueTempo;
        // 264 is the L that WindowGeometry expects for these settings at 44100 Hz and 120 BPM.
        EXPECT_EQ (tracker.getSimilarity().size(), 264u);
    }
}

TEST (TempoTracker, SilenceAndOverlongWindowsGiveNothingUsable)
{
    RawBand raw (44100.0);
    raw.feedBursts (44100, 1.0e9, {}, 0);

    TempoTracker tracker (settings->lowTempoTracker);
    // Silence may give zero or negative confidence, so only an upper bound is checked.
    EXPECT_LE (tracker.analyse (raw.band, 44100.0, 120.0).confidence, 0.0);

    // 16 beats at 25 BPM is 38.4 s, longer than the 32-second ring.
    TempoTracker slow (settings->lowTempoTracker2);
    const auto e = slow.analyse (raw.band, 44100.0, 25.0);
    // Here exactly zero is expected, unlike the silence check above.
    EXPECT_EQ (e.confidence, 0.0);
}

TEST (OnsetTracker, WindowGeometry)
{
    struct Case
    {
        const OnsetTrackerSettings* s;
        float multiplier;
        int latency;
        int n, m, P, E;
    };

    // At 44100 Hz and 120 BPM, n = 88200 is two seconds (four beats). A multiplier of 0.5 halves
    // n, m and P. A latency of −441 samples is 10 ms.
    const Case cases[] = {
        { settings->lowOnsetTracker.get(), 1.0f, 0, 88200, 3520, 880, 0 },
        { settings->highOnsetTracker.get(), 0.5f, 0, 44100, 1760, 440, 0 },
        { settings->midOnsetTracker.get(), 1.0f, -441, 88200, 3520, 880, -17 },
    };

    for (const auto& c : cases)
    {
        const auto w = OnsetTracker::windowFor (*c.s, 44100.0, 120.0, c.latency, c.multiplier);
        EXPECT_EQ (w.n, c.n);
        EXPECT_EQ (w.m, c.m);
        EXPECT_EQ (w.P, c.P);
        EXPECT_EQ (w.E, c.E);
    }
}

// At 1760 Hz the resampler runs at ratio 1, so onset positions are sample
// positions: bursts every 880 samples are one beat apart at 120 BPM.
TEST (OnsetTracker, PhaseFollowsTheOnsetsAndTheBarPosition)
{
    const auto analyse = [] (double burstOffset, double barPosition, float multiplier) {
        RawBand raw (1760.0);
        raw.feedBursts (880 * 16, 880.0, { burstOffset }, 30);
        // A multiplier of 1 selects the low settings and any other value the high ones, matching
        // the geometry table.
        OnsetTracker tracker (multiplier == 1.0f ? settings->lowOnsetTracker : settings->highOnsetTracker);
        return tracker.analyse (raw.band, 1760.0, 120.0, barPosition, 0, multiplier);
    };

    const auto base = analyse (100.0, 0.0, 1.0f);
    EXPECT_EQ (base.confidence, 1.0);
    // The burst starts 100 of 880 samples into the beat, about 0.114 beat.
    EXPECT_GT (base.phase, 100.0 / 880.0);
    EXPECT_LT (base.phase, 0.25);

    const auto later = analyse (320.0, 0.0, 1.0f);
    EXPECT_EQ (later.confidence, 1.0);
    EXPECT_NEAR (later.phase - base.phase, 0.25, 1.0e-12) << "220 samples later is a quarter beat";

    const auto shiftedClock = analyse (100.0, 0.25, 1.0f);
    EXPECT_NEAR (shiftedClock.phase, later.phase, 1.0e-12) << "the clock a quarter beat on reads the same";

    // 760 / 880 is past half a beat. It is 0.75 beat after the base, so it wraps to −0.25.
    const auto wrapped = analyse (760.0, 0.0, 1.0f);
    EXPECT_LT (wrapped.phase, 0.0) << "past half a beat reads as early";
    EXPECT_NEAR (wrapped.phase - base.phase, -0.25, 1.0e-12) << "660 samples later reads a quarter beat early";

    const auto high = analyse (100.0, 0.0, 0.5f);
    EXPECT_NEAR (high.phase, base.phase, 1.0e-12) << "the half-beat fold keeps the phase in beats";
}

TEST (OnsetTracker, MoreClustersLowerTheConfidence)
{
    struct Case
    {
        std::initializer_list<double> offsets;
        double confidence;
    };

    // Up to three positions keep full confidence. Beyond that the expected value is 3 divided by
    // the count: 3 / 4 = 0.75 and 3 / 6 = 0.5.
    const Case cases[] = {
        { { 50.0 }, 1.0 },
        { { 50.0, 250.0, 450.0 }, 1.0 },
        { { 50.0, 250.0, 450.0, 650.0 }, 0.75 },
        { { 50.0, 196.0, 342.0, 488.0, 634.0, 780.0 }, 0.5 },
    };

    for (const auto& c : cases)
    {
        RawBand raw (1760.0);
        raw.feedBursts (880 * 16, 880.0, c.offsets, 30);
        OnsetTracker tracker (settings->lowOnsetTracker);
        const auto e = tracker.analyse (raw.band, 1760.0, 120.0, 0.0, 0, 1.0f);

        EXPECT_EQ (tracker.getClusters().size(), c.offsets.size());
        EXPECT_NEAR (e.confidence, c.confidence, 1.0e-6) << c.offsets.size() << " positions";
    }
}

TEST (OnsetTracker, LongSilenceHasNoOnsets)
{
    RawBand raw (44100.0);
    raw.feedBursts (44100 * 4, 1.0e9, {}, 0);
    OnsetTracker tracker (settings->lowOnsetTracker);
    const auto e = tracker.analyse (raw.band, 44100.0, 120.0, 0.0, 0, 1.0f);

    // With no onsets the phase is positive infinity rather than a number within a beat.
    EXPECT_TRUE (std::isinf (e.phase) && e.phase > 0.0);
    EXPECT_EQ (e.confidence, 0.0);
}
